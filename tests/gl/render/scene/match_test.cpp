// A small match drawn as the game draws it, then read back: team colours, the
// hovered and selected marks, the kick arrow, picking and the mouse ray.
#include "glfixture.h"

#include <png.h>

#include <algorithm>
#include <array>

#include "game/force.h"
#include "render/picking.h"
#include "sim/mines.h"
#include "sim/odib.h"
#include "sim/spells/clallspell.h"
#include "sim/world.h"

using namespace glfix;

namespace {

// The side number shared by pieces 0 to 4 (group 1). Pieces 5 to 9 are group 2, and piece 10 is
// group 0, which the tests treat as the ball.
constexpr int kOwn = 1;      // the player's side in these frames
constexpr int kHovered = 2;  // own piece under the mouse
constexpr int kSelected = 3; // own piece with the ring and the arrow
constexpr double kRadius = 20;

// The whole window is written as an 8-bit RGB PNG. It returns false when the file cannot be opened
// or libpng reports an error.
bool savePng(const std::string& path) {
    std::vector<unsigned char> rgb(W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng long-jumps back here on any error after this point, and the write struct and the file
    // are released before returning false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG rows run top-down and GL rows run bottom-up, so the rows are written from H - 1 down to
    // 0.
    for (int y = H - 1; y >= 0; --y)
        png_write_row(png, &rgb[static_cast<size_t>(y) * W * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

class MatchFrame : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOW();
        // The models have unit radius. The piece tops are probed at 0.5 * kRadius, which assumes
        // the drawer scales the body height of 0.5 by the piece radius.
        const std::string body = folder.write("dib.fp5", cylinderFp5(24, 1.0f, 0.5f));
        const std::string figure = folder.write("figure.fp5", cylinderFp5(6, 0.1f, 0.1f));
        const std::string column = folder.write("column.fp5", cylinderFp5(12, 1.0f, 1.0f));
        models["dib.fp5"] = std::make_unique<FP5Model>(body);
        for (const char* n : {"1.fp5", "2.fp5", "3.fp5", "4.fp5", "5.fp5"})
            models[n] = std::make_unique<FP5Model>(figure);
        models["column.fp5"] = std::make_unique<FP5Model>(column);
        // column and cylinder share the same file.
        models["cylinder.fp5"] = std::make_unique<FP5Model>(column);

        // A 1000 x 600 field closed by four walls, green felt.
        const double corners[4][2] = {{0, 0}, {1000, 0}, {1000, 600}, {0, 600}};
        table.width = 1000;
        table.height = 600;
        for (auto& c : corners) {
            Point p;
            p.x = c[0];
            p.y = c[1];
            table.points.push_back(p);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            Wall w;
            w.A = i;
            // The walls join corner i to corner i + 1 modulo 4, so the fourth wall runs from
            // corner 3 back to corner 0 and closes the field.
            w.B = (i + 1) % 4;
            computeWall(w, table.points[w.A], table.points[w.B]);
            table.walls.push_back(w);
        }
        tableDrawer.column = models["column.fp5"].get();
        const unsigned char green[3] = {40, 160, 60};
        glGenTextures(1, &felt);
        glBindTexture(GL_TEXTURE_2D, felt);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // A 1 x 1 RGB texel is three bytes, so unpack alignment 1 keeps GL from expecting a row
        // padded to four.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, green);
        tableDrawer.fieldTexture = felt;

        const double places[11][2] = {{200, 150}, {200, 300}, {200, 450}, {350, 300}, {350, 150}, {800, 150},
                                      {800, 300}, {800, 450}, {650, 300}, {650, 450}, {500, 300}};
        dibs.resize(11);
        for (int i = 0; i < 11; ++i) {
            Piece& d = dibs[i];
            d.index = i;
            d.r = kRadius;
            d.group = i < 5 ? 1 : (i < 10 ? 2 : 0);
            d.mpos.set(places[i][0], places[i][1], 0);
            // Each piece gets a different spin (0.3 * i), so the drawers do not all see the same
            // state.
            d.setSpin(0, 0.3 * i);
            drawers[i].init(i, models, textures);
        }
        forceDrawer.init(models, textures);
    }

    void TearDown() override {
        if (felt)
            glDeleteTextures(1, &felt);
    }

    // Draws the match under the camera; the matrices stay applied until endFrame.
    void beginFrame(int hovered = kHovered, int selected = kSelected) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // This push must be paired with endFrame's pop. The camera at (500, -300, 700) looks along
        // (0, 600, -700) and reaches the field centre (500, 300, 0) after one step.
        matrixTransformation.pushMatrix();
        MyVector3<float> dir(0, 600, -700);
        dir.normalize();
        matrixTransformation.lookAt(MyVector3<float>(500, -300, 700), dir, MyVector3<float>(0, 0, 1));
        matrixTransformation.setLightPosition(500, 300, 1000, 1);
        glEnable(GL_DEPTH_TEST);
        tableDrawer.draw(table);
        for (int i = 0; i < 11; ++i)
            drawers[i].draw(dibs[i], 30.0f * i, kOwn, i == hovered, i == selected);
        // With no selection the force drawer gets null, and no arrow can be drawn.
        forceDrawer.draw(selected >= 0 ? &dibs[selected] : nullptr, kick);
        glDisable(GL_DEPTH_TEST);
    }
    void endFrame() { matrixTransformation.popMatrix(); }

    // Window point of the top centre of a piece.
    bool topOf(int i, double& x, double& y) {
        // The probe height is 0.5 * kRadius = 10, the top face of a scaled body.
        return project(dibs[i].mpos.x, dibs[i].mpos.y, 0.5 * kRadius, x, y);
    }
    Rgb topColour(int i) {
        double x, y;
        EXPECT_TRUE(topOf(i, x, y));
        return pixelAt(static_cast<int>(x), static_cast<int>(y));
    }
    // Whether any pixel within d of the point passes the test.
    template <class Test> bool near(double x, double y, int d, Test test) {
        // This scans a (2d + 1) square, for example 9 pixels for d = 1 or 25 for d = 2. It stops
        // at the first pixel that passes.
        for (int dy = -d; dy <= d; ++dy)
            for (int dx = -d; dx <= d; ++dx)
                if (test(pixelAt(static_cast<int>(x) + dx, static_cast<int>(y) + dy)))
                    return true;
        return false;
    }

    TempFolder folder;
    ModelMap models;
    TextureMap textures;
    Table table;
    std::vector<Piece> dibs;
    std::array<DibDrawer, 11> drawers;
    TableDrawer tableDrawer;
    ForceDrawer forceDrawer;
    MyVector3<double> kick{150, 150, 0};
    GLuint felt = 0;
};

} // namespace

TEST_F(MatchFrame, PiecesShowTeamHoverAndBallColours) {
    beginFrame();
    struct Case {
        int piece;
        bool (*test)(const Rgb&);
        const char* expected;
    } cases[] = {
        {0, isBlue, "own piece blue"},
        {4, isBlue, "own piece blue"},
        {kSelected, isBlue, "selected own piece stays blue"},
        {5, isRed, "rival red"},
        {9, isRed, "rival red"},
        {10, isWhite, "ball white"},
        {kHovered, isYellow, "hovered own piece yellow"},
    };
    for (const Case& c : cases) {
        Rgb colour = topColour(c.piece);
        EXPECT_TRUE(c.test(colour)) << c.expected << " (piece " << c.piece << "): " << describe(colour);
    }
    double x, y;
    // (500, 480) is bare felt: no entry in places lies there.
    ASSERT_TRUE(project(500, 480, 0, x, y));
    Rgb floor = pixelAt(static_cast<int>(x), static_cast<int>(y));
    EXPECT_TRUE(isGreen(floor)) << describe(floor);
    endFrame();
}

TEST_F(MatchFrame, HoveringARivalKeepsItRed) {
    // A rival (group 2) is hovered with nothing selected, so no selection ring or arrow appears.
    beginFrame(6, -1);
    Rgb colour = topColour(6);
    EXPECT_TRUE(isRed(colour)) << describe(colour);
    endFrame();
}

TEST_F(MatchFrame, SelectedPieceHasAYellowRingAndOthersNone) {
    beginFrame();
    // The ring lies at 1.1 radii around the piece, just above the table; look
    // at its front, which the body does not hide from the camera.
    auto ringAt = [&](int piece, double angleDeg) {
        // The angles -150 to -30 degrees lie on the side facing the camera, which sits at y =
        // -300. Four of the five probes must hit, allowing for one point hidden by edge aliasing.
        const double a = angleDeg * 3.14159265358979 / 180;
        double x, y;
        EXPECT_TRUE(project(dibs[piece].mpos.x + 1.1 * kRadius * std::cos(a),
                            dibs[piece].mpos.y + 1.1 * kRadius * std::sin(a), 1, x, y));
        return near(x, y, 1, isYellow);
    };
    int yellow = 0;
    for (double a : {-150.0, -120.0, -90.0, -60.0, -30.0})
        yellow += ringAt(kSelected, a) ? 1 : 0;
    EXPECT_GE(yellow, 4);
    for (int other : {0, 1, 4}) {
        int found = 0;
        for (double a : {-150.0, -120.0, -90.0, -60.0, -30.0})
            found += ringAt(other, a) ? 1 : 0;
        EXPECT_EQ(found, 0) << "piece " << other;
    }
    endFrame();
}

TEST_F(MatchFrame, KickArrowPointsFromSelectedPieceAlongTheKick) {
    beginFrame();
    const Piece& d = dibs[kSelected];
    // kick (150, 150, 0) has length about 212.1, and dir is about (0.707, 0.707). The arrow is
    // probed at height kRadius / 4 = 5.
    const MyVector3<double> dir = kick / kick.length();
    auto yellowAt = [&](double along) {
        double x, y;
        EXPECT_TRUE(project(d.mpos.x + dir.x * along, d.mpos.y + dir.y * along, kRadius / 4, x, y));
        return near(x, y, 2, isYellow);
    };
    // Along the shaft, and on the head, which starts two radii short of the
    // kick's length and is 32 units long.
    EXPECT_TRUE(yellowAt(0.5 * kick.length()));
    EXPECT_TRUE(yellowAt(0.8 * kick.length()));
    // This is 8 units into the head: 212.1 - 40 + 8 = 180.1.
    EXPECT_TRUE(yellowAt(kick.length() - 2 * kRadius + 8));
    // Nothing on the opposite side.
    EXPECT_FALSE(yellowAt(-0.5 * kick.length()));
    endFrame();

    // A kick shorter than the radius draws no arrow.
    kick.set(10, 10, 0);
    beginFrame();
    double x, y;
    ASSERT_TRUE(project(d.mpos.x + 75, d.mpos.y + 75, kRadius / 4, x, y));
    EXPECT_FALSE(near(x, y, 2, isYellow));
    endFrame();
}

TEST_F(MatchFrame, ScreenshotOfTheMatchFrame) {
    beginFrame();
    endFrame();
    // Speed 0 runs the screen pass with no speed effect. The check after the save shows the pass
    // leaves a scene that can be redrawn normally.
    screenTexture.speed = 0;
    screenTexture.draw();
    const std::string path = std::string(ZELVIK_BINARY_DIR) + "/rscene-match.png";
    ASSERT_TRUE(savePng(path)) << path;
    // The pass keeps the picture: the ball is still white after it.
    beginFrame();
    double x, y;
    ASSERT_TRUE(topOf(10, x, y));
    endFrame();
    EXPECT_TRUE(isWhite(pixelAt(static_cast<int>(x), static_cast<int>(y))));
}

TEST_F(MatchFrame, PickAtMouseFindsThePieceUnderTheMouse) {
    beginFrame();
    std::vector<std::array<double, 2>> tops(11);
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(topOf(i, tops[i][0], tops[i][1]));
    double ex, ey;
    ASSERT_TRUE(project(500, 480, 0, ex, ey));
    endFrame();

    auto ownProxies = [&]() {
        beginPickNames();
        for (int i = 0; i < 11; ++i)
            if (dibs[i].group == kOwn)
                drawPickSphere(static_cast<unsigned>(i + 1), drawers[i].pickMatrix());
    };
    auto allProxies = [&]() {
        beginPickNames();
        for (int i = 0; i < 11; ++i)
            drawPickSphere(static_cast<unsigned>(i + 1), drawers[i].pickMatrix());
    };
    for (int i = 0; i < 11; ++i) {
        const int mx = static_cast<int>(tops[i][0]), my = static_cast<int>(tops[i][1]);
        EXPECT_EQ(pickAt(mx, my, W, H, allProxies), i);
        // Only group-1 proxies are drawn here, so rivals and the ball must give -1 at their own
        // tops.
        EXPECT_EQ(pickAt(mx, my, W, H, ownProxies), dibs[i].group == kOwn ? i : -1) << i;
    }
    EXPECT_EQ(pickAt(static_cast<int>(ex), static_cast<int>(ey), W, H, allProxies), -1);
    // The globals route: the mouse of the input state.
    inputState.mouseX = static_cast<int>(tops[7][0]);
    inputState.mouseY = static_cast<int>(tops[7][1]);
    EXPECT_EQ(pickAtMouse(allProxies), 7);
}

TEST_F(MatchFrame, MouseRayRunsThroughWhatIsUnderTheMouse) {
    beginFrame();
    // This is the same view product that project uses, but without the projection.
    const MyMatrix4<float> view = matrixTransformation.viewOffset() * matrixTransformation.modelview();
    for (int i : {0, 5, 10}) {
        double x, y;
        ASSERT_TRUE(project(dibs[i].mpos.x, dibs[i].mpos.y, 0, x, y));
        inputState.mouseX = static_cast<int>(std::lround(x));
        inputState.mouseY = static_cast<int>(std::lround(y));
        MyVector3<double> n, f;
        unprojectMouse(n, f);
        // The ray meets the table within about a pixel's width of the piece centre.
        const MyVector3<double> d = n - f;
        // The near point must lie above the far point in z, otherwise the division below would not
        // find the table plane.
        ASSERT_GT(d.z, 1e-8);
        // Stepping back along d by n.z / d.z brings z to exactly 0, the table surface.
        const MyVector3<double> hit = n - d * (n.z / d.z);
        EXPECT_NEAR(hit.x, dibs[i].mpos.x, 3.0) << i;
        EXPECT_NEAR(hit.y, dibs[i].mpos.y, 3.0) << i;
        // Near and far project back onto the mouse position.
        double nx, ny, fx, fy;
        ASSERT_TRUE(project(n.x, n.y, n.z, nx, ny));
        ASSERT_TRUE(project(f.x, f.y, f.z, fx, fy));
        EXPECT_NEAR(nx, inputState.mouseX, 1.5);
        EXPECT_NEAR(ny, inputState.mouseY, 1.5);
        EXPECT_NEAR(fx, inputState.mouseX, 1.5);
        EXPECT_NEAR(fy, inputState.mouseY, 1.5);
    }
    // Through the window centre the ray runs along the view direction.
    MyVector3<double> n, f;
    ASSERT_TRUE(unprojectAt(W / 2, H / 2 - 1, H, view, n, f));
    MyVector3<double> ray = f - n;
    ray.normalize();
    MyVector3<double> dir(0, 600, -700);
    dir.normalize();
    EXPECT_NEAR(ray.x, dir.x, 2e-3);
    EXPECT_NEAR(ray.y, dir.y, 2e-3);
    EXPECT_NEAR(ray.z, dir.z, 2e-3);
    endFrame();
}

TEST_F(MatchFrame, MinesAndSpellCirclesAreDrawn) {
    // The mine model has height 0.3 and is scaled by the mine radius 25, so its top is projected
    // at 0.3 * 25 = 7.5.
    models["mine.fp5"] = std::make_unique<FP5Model>(folder.write("mine.fp5", cylinderFp5(12, 1.0f, 0.3f)));
    MinesDrawer minesDrawer;
    minesDrawer.init(models, textures);
    ClAllMines mines;
    ClMine mine;
    mine.x = 500;
    mine.y = 480;
    mine.radius = 25;
    mines.add(mine);

    World world;
    world.dibs = dibs;
    world.dibs[kSelected].selected = true;
    ClAllSpell spells(world);
    // The spell list must not be empty. Otherwise the message names the data file the spells are
    // read from.
    ASSERT_FALSE(spells.spells().empty()) << "Data/Magic/Magic.txt";
    spells.update(0);
    ClSpell& spell = *spells.spells()[0];
    ASSERT_TRUE(spell.levelValid());
    // Piece 5 becomes an affected target, so a circle is drawn around it at about 1.2 radii.
    spell.effects.push_back(StInfo{&world.dibs[5], 0, 5.0f});
    spell.armed = true;
    const double range = spell.levels[spell.currentLevel].radial;
    // The cast range must exceed 2 * kRadius = 40 so that its probe point lies clear of the
    // selected piece.
    ASSERT_GT(range, 2 * kRadius);

    double mx, my, sx, sy, px, py;
    auto blueNear = [&](double x, double y, int d) { return near(x, y, d, isBlue); };
    // The first pass, without mines and spells, is a baseline: the same probes must show felt and
    // no blue. This proves the marks come from those drawers.
    for (bool withObjects : {false, true}) {
        beginFrame(-1, -1);
        if (withObjects) {
            minesDrawer.draw(mines);
            drawSpells(spells);
        }
        ASSERT_TRUE(project(500, 480, 0.3 * 25, mx, my));
        // Front of the circle around the affected piece, and of the cast range
        // around the selected one.
        ASSERT_TRUE(project(dibs[5].mpos.x, dibs[5].mpos.y - 1.2 * kRadius, 0, sx, sy));
        ASSERT_TRUE(project(dibs[kSelected].mpos.x, dibs[kSelected].mpos.y - range, 0, px, py));
        endFrame();
        const Rgb mineTop = pixelAt(static_cast<int>(mx), static_cast<int>(my));
        EXPECT_EQ(isGreen(mineTop), !withObjects) << describe(mineTop);
        EXPECT_EQ(blueNear(sx, sy, 2), withObjects);
        EXPECT_EQ(blueNear(px, py, 2), withObjects);
    }
}

TEST_F(MatchFrame, ForceIndicatorAimsWhereTheMousePoints) {
    ODib selected(dibs[kSelected]);
    Force force;
    force.select(kSelected, &selected);
    struct Case {
        double x, y;
    } aims[] = {{500, 450}, {100, 500}, {350, 50}};
    for (const Case& aim : aims) {
        beginFrame();
        double px, py, qx, qy;
        ASSERT_TRUE(project(aim.x, aim.y, 0, px, py));
        // The ray runs through a corner of the mouse pixel: allow for a pixel
        // and a half of table, which grows with the distance from the camera.
        ASSERT_TRUE(project(aim.x + 10, aim.y + 10, 0, qx, qy));
        // This is 1.5 pixels measured in table units, plus 0.5. The smaller pixel span of a
        // 10-unit step is used. For example, if 10 units cover 5 pixels, the tolerance is 1.5 * 10
        // / 5 + 0.5 = 3.5.
        const double tolerance = 1.5 * 10 / std::min(std::fabs(qx - px), std::fabs(qy - py)) + 0.5;
        inputState.mouseX = static_cast<int>(std::lround(px));
        inputState.mouseY = static_cast<int>(std::lround(py));
        computeForceAtMouse(force);
        endFrame();
        EXPECT_NEAR(force.aimPoint.x, aim.x, tolerance);
        EXPECT_NEAR(force.aimPoint.y, aim.y, tolerance);
        EXPECT_NEAR(force.kickVector.x, aim.x - dibs[kSelected].mpos.x, tolerance);
        EXPECT_NEAR(force.kickVector.y, aim.y - dibs[kSelected].mpos.y, tolerance);
        EXPECT_LT(tolerance, 10.0);
        // The kick stays on the table plane: its z must be exactly 0.
        EXPECT_EQ(force.kickVector.z, 0.0);
    }
}
