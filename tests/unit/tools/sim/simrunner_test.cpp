// The headless runner as a process: its arguments, its output and its exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One folder per process: ctest runs the cases of this file side by side.
const std::string dir = std::string(ZELVIK_BINARY_DIR) + "/simrunner_fixtures/" + std::to_string(::getpid());
const std::string program = std::string(ZELVIK_BINARY_DIR) + "/bin/zelvikfootball-sim";

// Outcome of one run: code is the exit status, or -1 when popen failed or the process did not exit
// normally; lines is standard output split at newlines; err is everything written to standard
// error.
struct Result {
    int code = -1;
    std::vector<std::string> lines;
    std::string err;
};

// Makes the per-process folder through the shell on each call and overwrites any file of the same
// name, so the fixtures can be rebuilt freely. The paths are wrapped in single quotes in shell
// commands, so the build folder must not contain one.
std::string write(const std::string& name, const std::string& text) {
    std::system(("mkdir -p '" + dir + "'").c_str());
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A 1000 x 600 box; the ends y = 0 and y = 600 let the ball through when open.
std::string field(bool openEnds) {
    // The third number on each edge line is the end flag. Only edges 0-1 (y = 0) and 2-3 (y = 600)
    // take it; the side edges 1-2 and 3-0 are always 0.
    const char* endFlag = openEnds ? "1" : "0";
    std::string text =
        "; test field\nwidth=1000\nheight=600\ncount=4\n0 0 0\n1000 0 0\n1000 600 0\n0 600 0\ncount=4\n";
    text += std::string("0 1 ") + endFlag + "\n1 2 0\n2 3 " + endFlag + "\n3 0 0\n";
    // Open and closed fields get different names, so both files can exist at once.
    return write(openEnds ? "open.form" : "closed.form", text);
}

// Eleven pieces of radius 20: side 1 at y 150, side 2 at y 450, ball at (500, 300).
std::string arrangement() {
    std::ostringstream s;
    s << "count=11\n";
    for (int i = 0; i < 11; ++i) {
        // Example: i = 7 gives group 2, x = 100 + 150 * 2 = 400, y = 450; i = 10 is the ball,
        // group 0 at (500, 300).
        const int group = i < 5 ? 1 : (i < 10 ? 2 : 0);
        const int x = i == 10 ? 500 : 100 + 150 * (i % 5);
        const int y = i < 5 ? 150 : (i < 10 ? 450 : 300);
        s << "group=" << group << "\nr=20\nm=1\nmpos=(" << x << ", " << y
          << ", 0)\nvel=(0, 0, 0)\ncdist=0\nfi=0\nw=0\n";
    }
    return write("test.arr", s.str());
}

// Standard error goes to a file in the fixture folder and each run overwrites it. Standard output
// is read to the end before pclose, so a long output cannot stall the child. getline leaves no
// empty last entry for a trailing newline.
Result run(const std::string& args) {
    const std::string errPath = dir + "/stderr.txt";
    const std::string cmd = "'" + program + "' " + args + " 2>'" + errPath + "'";
    Result r;
    // The folder must exist before the shell opens the redirect target, even when no fixture has
    // been written yet.
    std::system(("mkdir -p '" + dir + "'").c_str());
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        all.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line))
        r.lines.push_back(line);
    std::ifstream e(errPath);
    std::ostringstream es;
    es << e.rdbuf();
    r.err = es.str();
    return r;
}

// Friction and computer players are switched off and /dev/null stands for the spell and tuning
// files, so kicked pieces keep their velocity and no others move.
std::string base(bool openEnds = false) {
    return "--form '" + field(openEnds) + "' --arr '" + arrangement() +
           "' --magic /dev/null --intellect /dev/null --friction 0 --ai 0";
}

// The number after "key": in a JSON line (the first one from pos on).
double number(const std::string& line, const std::string& key, size_t pos = 0) {
    // The +3 skips the two quotes and the colon around the key. NaN on a missing key makes any
    // EXPECT_NEAR on the result fail; that also covers an empty string from piece().
    const size_t at = line.find("\"" + key + "\":", pos);
    if (at == std::string::npos)
        return NAN;
    return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

// The state object of piece i in a states line.
std::string piece(const std::string& line, int i) {
    // The comma in the pattern keeps i = 1 from matching i = 10. The object ends at the first '}'
    // after it, which works because the expected state objects hold no nested braces.
    const size_t at = line.find("{\"i\":" + std::to_string(i) + ",");
    if (at == std::string::npos)
        return "";
    return line.substr(at, line.find('}', at) - at + 1);
}

bool isDigits(const std::string& s, size_t& pos) {
    const size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
        ++pos;
    return pos > start;
}

// pos moves only on a match, so a failed try can be followed by another prefix at the same place.
bool expect(const std::string& s, size_t& pos, const std::string& text) {
    if (s.compare(pos, text.size(), text) != 0)
        return false;
    pos += text.size();
    return true;
}

// One of the three line shapes: an event, a goal or the states.
bool wellFormed(const std::string& line) {
    size_t pos = 0;
    if (!expect(line, pos, "{\"t\":"))
        return false;
    char* end = nullptr;
    // Any number strtod accepts is taken as the time; no digits at all rejects the line.
    std::strtod(line.c_str() + pos, &end);
    if (end == line.c_str() + pos)
        return false;
    pos = static_cast<size_t>(end - line.c_str());
    if (expect(line, pos, ",\"event\":\"")) {
        bool kind = false;
        // The || short-circuits, so once one kind has matched, no further kind is tried at the
        // moved position.
        for (const char* k : {"piece\"", "wall\"", "column\"", "mine\""})
            kind = kind || expect(line, pos, k);
        return kind && expect(line, pos, ",\"a\":") && isDigits(line, pos) && expect(line, pos, ",\"b\":") &&
               isDigits(line, pos) && expect(line, pos, "}") && pos == line.size();
    }
    if (expect(line, pos, ",\"goal\":"))
        return (expect(line, pos, "1") || expect(line, pos, "2")) && expect(line, pos, ",\"score\":[") &&
               isDigits(line, pos) && expect(line, pos, ",") && isDigits(line, pos) &&
               expect(line, pos, "]}") && pos == line.size();
    // A states line is checked only at its start (piece 0 first) and its end; the objects between
    // are not parsed.
    return expect(line, pos, ",\"states\":[{\"i\":0,") && line.size() >= 3 &&
           line.compare(line.size() - 3, 3, "}]}") == 0;
}

// %.17g prints enough digits to round-trip a double, so the expected time can be compared as text.
std::string fmt17(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Each bad case must exit with 2, print nothing on standard output and name the problem on
// standard error. --kick 0:11 points past the last of the eleven pieces (0 to 10). An arrangement
// given as --form must be refused as a field file.
TEST(SimRunner, BadArgumentsAndFilesExitWith2AndSayWhy) {
    const std::string files = "--form '" + field(false) + "' --arr '" + arrangement() + "'";
    const std::string garbage = write("garbage.arr", std::string("count=4000000000\n\x01\x02\xff", 17));
    const std::string truncated = write("truncated.arr", "count=11\ngroup=1\nr=20\n");
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"--bogus", "unknown argument"},
        {files + " --dt 0", "--dt"},
        {files + " --dt -0.01", "--dt"},
        {files + " --dt 1e-50", "--dt"},
        {files + " --dt abc", "--dt"},
        {files + " --until nan", "--until"},
        {files + " --friction 2", "--friction"},
        {files + " --ai yes", "--ai"},
        {files + " --restitution -1", "--restitution"},
        {files + " --mu", "needs a value"},
        {files + " --kick 1:2:3", "--kick"},
        {files + " --kick a:1:0:0", "--kick"},
        {files + " --kick 0:-1:0:0", "--kick"},
        {files + " --kick 0:11:0:0", "piece 11"},
        {files + " --states-every 0", "--states-every"},
        {"--form /nonexistent.form --arr '" + arrangement() + "'", "field file"},
        {"--form '" + field(false) + "' --arr '" + garbage + "'", "arrangement file"},
        {"--form '" + field(false) + "' --arr '" + truncated + "'", "arrangement file"},
        {"--form '" + arrangement() + "' --arr '" + arrangement() + "'", "field file"},
        {files + " --magic /nonexistent/Magic.txt", "spell file"},
        {files + " --intellect /nonexistent/x.intellect", "tuning file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.lines.empty());
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // An option counts as explained when some line shows it indented by two spaces and followed by
    // a space.
    const Result help = run("--help");
    EXPECT_EQ(help.code, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_NE(help.lines[0].find("Usage: zelvikfootball-sim"), std::string::npos);
    // Every option the parser takes is explained.
    for (const char* option :
         {"--form", "--arr", "--magic", "--intellect", "--restitution", "--mu", "--friction", "--ai", "--dt",
          "--until", "--kick", "--events", "--states-every", "--version"}) {
        bool found = false;
        for (const std::string& line : help.lines)
            found = found || line.find(std::string("  ") + option + " ") != std::string::npos;
        EXPECT_TRUE(found) << option;
    }
    const Result version = run("--version");
    EXPECT_EQ(version.code, 0);
    ASSERT_EQ(version.lines.size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(version.lines[0].rfind("zelvikfootball-sim ", 0), 0u) << version.lines[0];
}

TEST(SimRunner, FinalStatesLineAtTheStopTimeWithExactNumbers) {
    const Result r = run(base() + " --dt 0.01 --until 0.05");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 1u);
    // Match time is the double sum of the float frame times.
    double t = 0.0;
    // 0.01f is slightly below 0.01, so five additions stay just under 0.05 and the loop runs a
    // sixth time, ending near 0.06; the stop line is the pass that first reaches the stop time.
    while (t < 0.05)
        t += static_cast<double>(0.01f);
    const std::string& line = r.lines[0];
    EXPECT_EQ(line.rfind("{\"t\":" + fmt17(t) + ",\"states\":[", 0), 0u) << line;
    EXPECT_EQ(piece(line, 0), "{\"i\":0,\"x\":100,\"y\":150,\"vx\":0,\"vy\":0,\"w\":0,\"group\":1}");
    EXPECT_EQ(piece(line, 10), "{\"i\":10,\"x\":500,\"y\":300,\"vx\":0,\"vy\":0,\"w\":0,\"group\":0}");
    EXPECT_EQ(line.substr(line.size() - 3), "}]}");
}

// Worked numbers: the ball starts at x = 500 and meets the wall at x = 1000 when its centre
// reaches 975, 475 away at 400 per second, so t = 1.1875. After the bounce its final vx is -400.
// The two lines are the event and the final states.
TEST(SimRunner, WallAndPieceEventsAtTheirMoments) {
    // The ball runs at the right wall: contact when its centre is 25 from it.
    Result r = run(base() + " --events --until 1.5 --kick 0:10:400:0");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 2u);
    const std::string& wall = r.lines[0];
    EXPECT_NE(wall.find("\"event\":\"wall\",\"a\":10,\"b\":1}"), std::string::npos) << wall;
    EXPECT_NEAR(number(wall, "t"), 475.0 / 400.0, 1e-6);
    EXPECT_NEAR(number(piece(r.lines[1], 10), "vx"), -400.0, 1e-9);

    // Piece 2 runs head-on into piece 7, 260 apart: they swap velocities.
    r = run(base() + " --events --until 1.3 --kick 0:2:0:260");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 2u);
    const std::string& hit = r.lines[0];
    EXPECT_NE(hit.find("\"event\":\"piece\""), std::string::npos) << hit;
    const double a = number(hit, "a"), b = number(hit, "b");
    EXPECT_TRUE((a == 2 && b == 7) || (a == 7 && b == 2)) << hit;
    EXPECT_NEAR(number(hit, "t"), 1.0, 1e-6);
    EXPECT_NEAR(number(piece(r.lines[1], 2), "vy"), 0.0, 1e-9);
    EXPECT_NEAR(number(piece(r.lines[1], 7), "vy"), 260.0, 1e-9);
}

TEST(SimRunner, GoalsAtBothEndsResetTheField) {
    struct Case {
        double vy;
        std::string goal;
    } cases[] = {{400.0, "\"goal\":1,\"score\":[1,0]}"}, {-400.0, "\"goal\":2,\"score\":[0,1]}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vy);
        const Result r = run(base(true) + " --until 1.2 --kick 0:10:0:" + std::to_string(c.vy));
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_NE(r.lines[0].find(c.goal), std::string::npos) << r.lines[0];
        // The ball's centre is past the end (300 away) on the first pass after 0.75 s.
        const double t = number(r.lines[0], "t");
        EXPECT_GT(t, 0.75);
        EXPECT_LT(t, 0.78);
        EXPECT_EQ(piece(r.lines[1], 10),
                  "{\"i\":10,\"x\":500,\"y\":300,\"vx\":0,\"vy\":0,\"w\":0,\"group\":0}");
    }
    // A closed end bounces the ball: no goal.
    const Result closed = run(base(false) + " --until 1.2 --kick 0:10:0:400");
    // Only the final states line: no goal line, and the bounce reverses vy.
    ASSERT_EQ(closed.lines.size(), 1u);
    EXPECT_NEAR(number(piece(closed.lines[0], 10), "vy"), -400.0, 1e-9);
}

TEST(SimRunner, StatesEveryPeriodAndKicksAfterTheirLine) {
    const Result r = run(base() + " --states-every 0.1 --until 0.35 --kick 0.1:4:50:0");
    ASSERT_EQ(r.code, 0) << r.err;
    // Each of the first four lines must lie in [0.1k, 0.1k + 0.01], and the times must increase
    // strictly.
    ASSERT_EQ(r.lines.size(), 5u); // 0, ~0.1, ~0.2, ~0.3 and the stop time
    double previous = -1.0;
    for (size_t k = 0; k < 4; ++k) {
        const double t = number(r.lines[k], "t");
        EXPECT_GE(t, 0.1 * k - 1e-12);
        EXPECT_LT(t, 0.1 * k + 0.0100001); // the first pass to reach the multiple
        EXPECT_GT(t, previous);
        previous = t;
    }
    // The kick at 0.1 comes after the states line of the pass that applies it.
    EXPECT_EQ(number(piece(r.lines[1], 4), "vx"), 0.0);
    EXPECT_EQ(number(piece(r.lines[2], 4), "vx"), 50.0);
    EXPECT_GT(number(r.lines[4], "t"), 0.35);

    // A period below the clock's resolution gives a line every pass and ends.
    const Result tiny = run(base() + " --states-every 1e-300 --until 0.05");
    ASSERT_EQ(tiny.code, 0) << tiny.err;
    EXPECT_EQ(tiny.lines.size(), 7u); // six passes and the stop
}

TEST(SimRunner, FrictionAndComputerPlayersFollowTheirSwitches) {
    std::string args = base() + " --until 2 --kick 0:10:100:0";
    Result r = run(args);
    // Without friction the ball keeps vx 100 for the whole 2 s.
    EXPECT_NEAR(number(piece(r.lines[0], 10), "vx"), 100.0, 1e-9);
    r = run(args + " --friction 1 --mu 15");
    EXPECT_EQ(number(piece(r.lines[0], 10), "vx"), 0.0); // stopped, not reversed

    // A ball heading at the goalkeeper of side 1: only the computer moves it.
    args = base() + " --until 0.5 --kick 0:10:-300:-100";
    r = run(args);
    const std::string still = piece(r.lines[0], 0);
    EXPECT_EQ(still, "{\"i\":0,\"x\":100,\"y\":150,\"vx\":0,\"vy\":0,\"w\":0,\"group\":1}");
    r = run(args + " --ai 1");
    // The states of piece 0 must differ once computer players are on.
    EXPECT_NE(piece(r.lines[0], 0), still);
}

// Two runs with computer players, friction, events and three kicks must print the same lines, more
// than nine of them, each in one of the three shapes.
TEST(SimRunner, SameArgumentsGiveTheSameOutput) {
    const std::string args = base() + " --ai 1 --friction 1 --events --states-every 0.5 --until 4"
                                      " --kick 0:10:-300:-140 --kick 0:2:200:380 --kick 1.5:8:-400:-300";
    const Result a = run(args);
    const Result b = run(args);
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_GT(a.lines.size(), 9u);
    EXPECT_EQ(a.lines, b.lines);
    for (const std::string& line : a.lines)
        EXPECT_TRUE(wellFormed(line)) << line;
}

} // namespace
