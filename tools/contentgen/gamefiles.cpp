// Scene folders, the field, the arrangement, the spells and the computer-player tuning.
#include <cstdio>
#include <string>
#include <vector>

#include "output.h"
#include "pitch.h"

namespace contentgen {

namespace {

// Formats one double with a single-conversion format such as "%g"; anything over 63 characters is
// cut off.
std::string fmt(const char* f, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, a);
    return buf;
}

// "%g" drops trailing zeros, so 150.0 is written as 150 and 0.5 as 0.5.
std::string vec3(double x, double y, double z) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%g %g %g", x, y, z);
    return buf;
}

// One visible <Model> element, indented to sit inside an <Object> block.
std::string placedModel(const std::string& name, const std::string& translate, const std::string& rotate,
                        const std::string& scale) {
    return "    <Model>\n"
           "      <NameModel>" +
           name +
           "</NameModel>\n"
           "      <Translate>" +
           translate +
           "</Translate>\n"
           "      <Rotate>" +
           rotate +
           "</Rotate>\n"
           "      <Scale>" +
           scale +
           "</Scale>\n"
           "      <Visible>1</Visible>\n"
           "    </Model>\n";
}

} // namespace

// The sun stands 300 left of and 500 before the field centre, 1400 up.
void generateScenes(Output& out) {
    const double cx = kFieldWidth / 2, cy = kFieldHeight / 2;
    std::string scene;
    scene += "<Light>\n"
             "  <NameLight>sun</NameLight>\n"
             "  <TypeLight>sun</TypeLight>\n"
             "  <Translate>" +
             vec3(cx - 300, cy - 500, 1400) +
             "</Translate>\n"
             "  <Ambient>0.35 0.35 0.38</Ambient>\n"
             "  <Diffuse>1.0 0.96 0.88</Diffuse>\n"
             "</Light>\n";
    // The sky model sits under the field centre, 400 below the table, and is scaled to 5200 by
    // 5200 by 2600.
    scene += "<Object>\n"
             "  <TypeObject>sky</TypeObject>\n"
             "  <Translate>0 0 0</Translate>\n"
             "  <Rotate>0 0 0</Rotate>\n"
             "  <Scale>1 1 1</Scale>\n"
             "  <Visible>1</Visible>\n" +
             placedModel("sky.fp5", vec3(cx, cy, -400), "0 0 0", "5200 5200 2600") + "</Object>\n";
    // One goal sits at each end on the centre line; the one at y = kFieldHeight is turned by 180
    // so that it faces the other.
    scene += "<Object>\n"
             "  <TypeObject>decoration</TypeObject>\n"
             "  <RecvLight>sun</RecvLight>\n" +
             placedModel("ground.fp5", "0 0 0", "0 0 0", "1 1 1") +
             placedModel("stands.fp5", vec3(cx, cy, 0), "0 0 0", "1 1 1") +
             placedModel("tablebase.fp5", "0 0 0", "0 0 0", "1 1 1") +
             placedModel("goal.fp5", vec3(cx, 0, 0), "0 0 0", "1 1 1") +
             placedModel("goal.fp5", vec3(cx, kFieldHeight, 0), "0 0 180", "1 1 1") + "</Object>\n";
    out.writeText("Data/scenes/game/scene.txt", scene);

    // Each entry becomes a line "number path", in the order listed here.
    const std::vector<std::pair<int, std::string>> gameTextures = {
        {1, "table/table.bmp"},    {1, "table/table_NRM.bmp"}, {2, "table/wall.jpg"},
        {2, "table/wall_NRM.jpg"}, {1, "sky/sky.png"},         {2, "models/grass.png"},
        {2, "models/crowd.png"},   {2, "models/wood.png"},     {2, "models/felt.tga"},
        {1, "models/net.tga"},     {1, "models/dib.png"},      {1, "models/dib_NRM.png"},
        {1, "models/metal.tga"},   {1, "models/gold.tga"},     {1, "models/column.tga"},
        {1, "models/mine.tga"},
    };
    std::string textures;
    for (auto& t : gameTextures)
        textures += std::to_string(t.first) + " " + t.second + "\n";
    out.writeText("Data/scenes/game/textures.txt", textures);
    out.writeText("Data/scenes/game/models.txt",
                  "dib.fp5\n1.fp5\n2.fp5\n3.fp5\n4.fp5\n5.fp5\ncolumn.fp5\ncylinder.fp5\nmine.fp5\nsky.fp5\n"
                  "ground.fp5\nstands.fp5\ntablebase.fp5\ngoal.fp5\n");

    // The menu backdrop draws nothing itself; it keeps the sky ready for the match.
    out.writeText("Data/scenes/menu/textures.txt", "1 sky/sky.png\n");
    out.writeText("Data/scenes/menu/models.txt", "sky.fp5\n");

    std::string cursorTextures;
    // Nine cursor textures, each written as "1 cursors/<name>.tga"; the model list below names the
    // same cursors in the same order.
    for (const char* n : {"standart", "slow", "fast", "dispel", "reverse", "timeout", "mines", "box", "heal"})
        cursorTextures += std::string("1 cursors/") + n + ".tga\n";
    out.writeText("Data/cursors/textures.txt", cursorTextures);
    out.writeText(
        "Data/cursors/models.txt",
        "cursors/standart.fp5\ncursors/slow.fp5\ncursors/fast.fp5\ncursors/dispel.fp5\n"
        "cursors/reverse.fp5\ncursors/timeout.fp5\ncursors/mines.fp5\ncursors/Box.fp5\ncursors/heal.fp5\n");
}

namespace {

// The flag is written as the third column of a point line; every point built below uses 0.
struct FieldPoint {
    double x, y;
    unsigned flag;
};

// One field: its size, its goal mouth, columns standing free in midfield.
struct FieldShape {
    const char* file;
    const char* comment;
    double width, height, goalLeft, goalRight;
    std::vector<std::pair<double, double>> columns;
};

// Points 0 to 9 go round the boundary in order: corner (0,0), the two goal posts at y = 0, corner
// (w,0), the side midpoint, corner (w,h), the far posts in reverse, corner (0,h) and the other
// side midpoint. The wall list joins them 0-1 through 9-0 and so closes the loop, while columns
// appended from index 10 on get no walls.
std::string fieldFile(const FieldShape& f) {
    const double w = f.width, h = f.height;
    // Corners, goal posts and the two halfway columns; all of them are drawn.
    std::vector<FieldPoint> points = {
        {0, 0, 0}, {f.goalLeft, 0, 0},  {f.goalRight, 0, 0}, {w, 0, 0}, {w, h / 2, 0},
        {w, h, 0}, {f.goalRight, h, 0}, {f.goalLeft, h, 0},  {0, h, 0}, {0, h / 2, 0},
    };
    // Columns without walls: every piece bounces off them.
    for (const auto& c : f.columns)
        points.push_back({c.first, c.second, 0});
    struct Wall {
        unsigned a, b, flag;
    };
    // Flag 1: the goal mouths, which only the ball passes.
    const std::vector<Wall> walls = {{0, 1, 0}, {1, 2, 1}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0},
                                     {5, 6, 0}, {6, 7, 1}, {7, 8, 0}, {8, 9, 0}, {9, 0, 0}};
    std::string s;
    s += std::string("; ZelvikFootball field: ") + f.comment + "\n";
    s += "; Points: x y flag (0 = a visible column). Walls: first point, second point, flag\n";
    s += "; (1 = the ball passes through, as in a goal mouth).\n";
    // Width and height are cast to unsigned, so any fraction is cut off.
    s += "width=" + std::to_string(static_cast<unsigned>(w)) + "\n";
    s += "height=" + std::to_string(static_cast<unsigned>(h)) + "\n";
    s += "count=" + std::to_string(points.size()) + "\n";
    for (auto& p : points)
        s += fmt("%g", p.x) + " " + fmt("%g", p.y) + " " + std::to_string(p.flag) + "\n";
    s += "; walls\n";
    s += "count=" + std::to_string(walls.size()) + "\n";
    for (auto& wl : walls)
        s += std::to_string(wl.a) + " " + std::to_string(wl.b) + " " + std::to_string(wl.flag) + "\n";
    return s;
}

// The wide field is 200 wider, and its goal mouth runs from kGoalLeft + 50 to kGoalRight + 150:
// 100 wider, with its centre moved by 100, matching the field centre moving from w/2 to (w +
// 200)/2. The four columns stand 150 from a side wall and 480 from an end, mirrored across both
// centre lines.
std::vector<FieldShape> fieldShapes() {
    const double w = kFieldWidth, h = kFieldHeight;
    return {
        {"default", "a table football pitch with a goal mouth at each end.", w, h, kGoalLeft, kGoalRight, {}},
        // Off the kick-off places of every formation, at least two piece widths clear.
        {"columns",
         "four columns stand in midfield, one in each quarter around the centre circle.",
         w,
         h,
         kGoalLeft,
         kGoalRight,
         {{150, 480}, {w - 150, 480}, {150, h - 480}, {w - 150, h - 480}}},
        {"wide", "a wider table with a wider goal mouth.", w + 200, h, kGoalLeft + 50, kGoalRight + 150, {}},
    };
}

// Written out as the group, r, m, mpos and cdist entries of one piece; role only names it in a
// comment line.
struct Piece {
    int group;
    double r, m, x, y, cdist;
    const char* role;
};

// One side's kick-off places by piece index (goalkeeper, attacker, two
// defenders, captain), defending y = 0 on the standard table; the game puts a
// formation's centre spot on the field's own.
struct Formation {
    const char* file;
    const char* comment;
    double place[5][2]; // offsets from the centre line (x) and the own end (y)
};

// Place x is added to the field's centre x and place y is the distance from the own end; the
// default attacker at {150, h/2 - 130} starts 150 right of centre and 130 short of halfway.
std::vector<Formation> formations() {
    const double h = kFieldHeight;
    return {
        {"default",
         "the goalkeeper, two defenders, the captain behind an attacker.",
         {{0, 75}, {150, h / 2 - 130}, {-200, 230}, {200, 230}, {-70, 330}}},
        {"attack",
         "attacker and captain up at the half-way line, defenders wide.",
         {{0, 75}, {120, h / 2 - 90}, {-230, 260}, {230, 260}, {-120, h / 2 - 110}}},
        {"defence",
         "a wall of three before the goalkeeper, the attacker alone in front.",
         {{0, 75}, {0, h / 2 - 160}, {-140, 190}, {140, 190}, {0, 300}}},
    };
}

// Side 1 comes straight from the place table; side 2 is side 1 reflected through the field centre,
// (x, y) to (w - x, h - y), so left and right swap as well. For example, the goalkeeper at (cx,
// 75) faces one at (cx, h - 75). Every piece has radius 30, mass 2 and cdist 1.5, and the ball,
// index 10, has radius 20 and mass 1 on the centre spot.
std::string arrangementFile(const Formation& f) {
    const double w = kFieldWidth, h = kFieldHeight, cx = w / 2;
    static const char* const roles[5] = {"goalkeeper", "attacker", "defender", "defender", "captain"};
    std::vector<Piece> pieces;
    for (int i = 0; i < 5; ++i)
        pieces.push_back({1, 30, 2.0, cx + f.place[i][0], f.place[i][1], 1.5, roles[i]});
    for (int i = 0; i < 5; ++i) {
        // Copied by value because push_back may reallocate and would leave a reference into pieces
        // dangling.
        Piece q = pieces[static_cast<size_t>(i)];
        q.group = 2;
        q.y = h - q.y;
        q.x = w - q.x;
        pieces.push_back(q);
    }
    pieces.push_back({0, 20, 1.0, cx, h / 2, 0.0, "ball"});

    std::string s;
    // Only formations other than the default get a descriptive first line.
    if (std::string(f.file) != "default")
        s += std::string("; Formation \"") + f.file + "\": " + f.comment + "\n";
    s += "; ZelvikFootball kick-off: pieces 0-4 defend y = 0, pieces 5-9 defend y = height,\n";
    s += "; piece 10 is the ball on the centre spot.\n";
    s += "count=" + std::to_string(pieces.size()) + "\n";
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        s += "; piece " + std::to_string(i) + ": " + p.role + "\n";
        s += "group=" + std::to_string(p.group) + "\n";
        s += "r=" + fmt("%g", p.r) + "\n";
        s += "m=" + fmt("%g", p.m) + "\n";
        s += "mpos=(" + fmt("%g", p.x) + ", " + fmt("%g", p.y) + ", 0)\n";
        s += "vel=(0, 0, 0)\n";
        s += "cdist=" + fmt("%g", p.cdist) + "\n";
        s += "fi=0\n";
        s += "w=0\n";
    }
    return s;
}

struct SpellLevel {
    int begin, cost;
    double cooldown, velocity, mass, radial, time;
};

// Levels are written in the order given. With freeze set, the velocity and w lines are left out,
// so a freeze level's velocity field is never written; otherwise velocity is written twice
// followed by 1.
std::string spellBlock(const char* name, char key, const char* types, const char* teams,
                       const std::vector<SpellLevel>& levels, bool freeze) {
    std::string s = "spell " + std::string(name) + "\n";
    s += std::string("  Key ") + key + "\n";
    s += std::string("  Type ") + types + " ;\n";
    s += std::string("  Team ") + teams + " ;\n";
    for (const SpellLevel& l : levels) {
        s += "  begin " + std::to_string(l.begin) + "\n";
        s += "    cost_mana " + std::to_string(l.cost) + "\n";
        s += "    cooldown " + fmt("%g", l.cooldown) + "\n";
        if (!freeze) {
            std::string v = fmt("%g", l.velocity);
            s += "    velocity " + v + " " + v + " 1\n";
            s += "    w 1 1 1\n";
        }
        s += "    mass " + fmt("%g", l.mass) + "\n";
        s += "    radial " + fmt("%g", l.radial) + "\n";
        s += "    time_action " + fmt("%g", l.time) + "\n";
        s += "  end\n";
    }
    s += "EndSpell\n\n";
    return s;
}

// As the file itself says, levels must ascend in begin. A level-5 player casting Fast therefore
// gets its begin-4 level: cost 20, cooldown 7, velocity 1.8.
std::string magicFile() {
    std::string s;
    s += "// ZelvikFootball spells. Levels are listed in ascending 'begin' (the player level that\n";
    s += "// unlocks them); the highest unlocked level is the one cast.\n\n";
    s += spellBlock("Fast", 'X', "goalkeeper attacker defender captain", "team_my team_ball",
                    {{1, 15, 8, 1.5, 0.8, 260, 4},
                     {4, 20, 7, 1.8, 0.7, 300, 5},
                     {7, 25, 6, 2.0, 0.6, 340, 6},
                     {10, 30, 5, 2.4, 0.5, 380, 7}},
                    false);
    // Slow mirrors Fast, with velocity below 1 and mass above 1, and it targets the rival team
    // instead of the own.
    s += spellBlock("Slow", 'Z', "goalkeeper attacker defender captain", "team_rival team_ball",
                    {{1, 15, 8, 0.6, 1.5, 260, 4},
                     {5, 20, 7, 0.5, 1.8, 300, 5},
                     {7, 25, 6, 0.4, 2.0, 340, 6},
                     {12, 30, 5, 0.3, 2.5, 380, 7}},
                    false);
    // Freeze leaves attackers out of its types, and its zero velocities are not written.
    s += spellBlock("Freeze", 'V', "goalkeeper defender captain", "team_rival team_ball",
                    {{3, 30, 12, 0, 4.0, 240, 2}, {7, 40, 11, 0, 5.0, 280, 3}, {11, 50, 10, 0, 6.0, 320, 4}},
                    true);
    s += "// Mines: armed with the button, a click on the own half lays one. radial is the mine's\n";
    s += "// radius, time_action how long it lies, max how many a side may have down at once.\n";
    s += "spell Mines\n  Key M\n  Team team_rival ;\n";
    // Mines have their own level layout, with damage and max and no velocity or mass, so they do
    // not go through spellBlock.
    const struct {
        int begin, cost;
        double cooldown, radial, time, damage;
        int max;
    } mines[] = {{1, 20, 6, 20, 20, 100, 3}, {6, 20, 5, 22, 25, 100, 3}};
    for (const auto& l : mines) {
        s += "  begin " + std::to_string(l.begin) + "\n";
        s += "    cost_mana " + std::to_string(l.cost) + "\n";
        s += "    cooldown " + fmt("%g", l.cooldown) + "\n";
        s += "    radial " + fmt("%g", l.radial) + "\n";
        s += "    time_action " + fmt("%g", l.time) + "\n";
        s += "    damage " + fmt("%g", l.damage) + "\n";
        s += "    max " + std::to_string(l.max) + "\n";
        s += "  end\n";
    }
    s += "EndSpell\n\n";
    s += "// Healing is not cast yet; its button shows the slot.\n";
    s += "spell Heal\n  Key B\n  begin 9\n    cost_mana 35\n    cooldown 15\n    radial 250\n"
         "    time_action 1\n  end\nEndSpell\n";
    return s;
}

// Fixed tuning values, written with the explanatory header that the output file carries.
std::string intellectFile() {
    std::string s;
    s += "// Computer players, tuned to the 900 x 1200 table: boxes are half-sizes around the\n";
    s += "// goalkeeper's start, shifted into the field by center_add_goal.\n";
    s += "size_lose_goal = 110 60\n";
    s += "size_min_goal = 220 150\n";
    s += "size_max_goal = 420 330\n";
    s += "center_add_goal = 0 40\n";
    s += "radial_defender = 180\n";
    return s;
}

} // namespace

// One .form per field shape and one .arr per formation, each named after its file field, so
// "default" yields default.form and default.arr.
void generateGameFiles(Output& out) {
    for (const FieldShape& f : fieldShapes())
        out.writeText(std::string("Data/playgrounds/") + f.file + ".form", fieldFile(f));
    for (const Formation& f : formations())
        out.writeText(std::string("Data/arrangements/") + f.file + ".arr", arrangementFile(f));
    out.writeText("Data/Magic/Magic.txt", magicFile());
    out.writeText("Data/playgrounds/default.intellect", intellectFile());
}

} // namespace contentgen
