/*
 * Tests the match core's pieces: the command-line parser and its error texts, the seeded action
 * script and its ranges, and the state writer whose lines print each double as its raw bits and
 * feed a running digest. The parser is driven through a helper that supplies the program name, the
 * script through makeScript with a small table, and the writer by writing once to a file and once
 * without one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "script.h"
#include "statewriter.h"

namespace {

// Puts the program name in front as argv[0], so each case lists only the arguments after it.
bool parse(std::vector<const char*> args, CoreOptions& o, std::string& error) {
    args.insert(args.begin(), "zelvikfootball-matchcore");
    return parseCoreArgs(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(MatchCoreOptions, AFullCommandLineAndBadArguments) {
    CoreOptions o;
    std::string error;
    ASSERT_TRUE(parse(
        {"--data", "/d", "--until", "1200", "--digest", "--seed", "7", "--seed", "18446744073709551615"}, o,
        error))
        << error;
    EXPECT_EQ(o.data, "/d");
    EXPECT_EQ(o.until, 1200.0);
    EXPECT_TRUE(o.digest);
    // Repeated --seed values pile up in order, and the largest 64-bit value is still accepted.
    EXPECT_EQ(o.seeds, (std::vector<uint64_t>{7, UINT64_MAX}));
    CoreOptions replay;
    ASSERT_TRUE(parse({"--record", "a.zfr", "--digest"}, replay, error)) << error;
    EXPECT_EQ(replay.record, "a.zfr");
    EXPECT_TRUE(replay.seeds.empty());

    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    // Each case must fail and its message must contain the given text. 18446744073709551616 is one
    // past the 64-bit limit, 1x has trailing junk, 1e400 overflows to infinity, and 36000.5 is
    // just past what --until accepts.
    const std::vector<Case> cases = {
        {{}, "give at least one --seed"},
        {{"--seed"}, "--seed needs a value"},
        {{"--seed", "-1"}, "--seed wants a whole number"},
        {{"--seed", "18446744073709551616"}, "--seed wants a whole number"},
        {{"--seed", "1x"}, "--seed wants a whole number"},
        {{"--seed", "1", "--until", "0"}, "--until wants seconds"},
        {{"--seed", "1", "--until", "nan"}, "--until wants seconds"},
        {{"--seed", "1", "--until", "1e400"}, "--until wants seconds"},
        {{"--seed", "1", "--until", "36000.5"}, "--until wants seconds"},
        {{"--seed", "1", "--data", ""}, "--data needs a folder"},
        {{"--seed", "1", "--fast"}, "unknown argument '--fast'"},
        {{"--record"}, "--record needs a value"},
        {{"--record", ""}, "--record needs a file"},
        {{"--record", "a.zfr", "--seed", "1"}, "--record replays a record: no --seed"},
        {{"--record", "a.zfr", "--write-record", "b.zfr"}, "--record replays a record"},
        {{"--seed", "1", "--seed", "2", "--write-record", "b.zfr"}, "--write-record writes one match"},
    };
    for (const Case& c : cases) {
        CoreOptions bad;
        std::string why;
        EXPECT_FALSE(parse(c.args, bad, why)) << c.says;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

// Every action is one the match can take as it is meant: stamps in order
// within the match, arrivals at most 1/4 s late, pieces, sides, casters and
// mine points in range; and all three kinds come.
TEST(MatchCoreScript, ActionsAreInRangeInOrderAndOfEveryKind) {
    ScriptTable table;
    table.width = 900;
    table.height = 1200;
    table.pieces = 11;
    table.spells = 4;
    table.minesSpell = 3;
    // The all-ones seed is included to run the script maker at the top of the seed range.
    for (uint64_t seed : {0ull, 1ull, 2ull, 0xffffffffffffffffull}) {
        SCOPED_TRACE(seed);
        const std::vector<ScriptAction> script = makeScript(seed, table, 600.0);
        ASSERT_GT(script.size(), 100u);
        int kinds[3] = {0, 0, 0};
        double last = 0.0;
        for (const ScriptAction& a : script) {
            ++kinds[a.kind];
            // Because last starts at 0, the first stamp must also be above zero, and no two
            // actions may share a stamp.
            EXPECT_GT(a.t, last);
            EXPECT_LE(a.t, 600.0);
            EXPECT_GE(a.arrival, a.t);
            EXPECT_LE(a.arrival, a.t + 0.25);
            last = a.t;
            if (a.kind == ScriptAction::mine) {
                EXPECT_EQ(a.spell, table.minesSpell);
                EXPECT_TRUE(a.x >= 0 && a.x <= table.width && a.y >= 0 && a.y <= table.height);
            } else {
                EXPECT_TRUE(a.piece >= 0 && a.piece < table.pieces);
            }
            if (a.kind == ScriptAction::cast) {
                EXPECT_TRUE(a.side == 1 || a.side == 2);
                EXPECT_TRUE(a.spell >= 0 && a.spell < table.spells);
                // Integer division truncates toward zero, so this holds when the caster minus the
                // side's offset lies within -4 to 4. For side 2 the offset is 5: caster 7 gives
                // 2/5 = 0 and passes, caster 10 gives 5/5 = 1 and fails.
                EXPECT_EQ((a.caster - (a.side - 1) * 5) / 5, 0) << "the caster is of its own side";
            }
        }
        EXPECT_GT(kinds[ScriptAction::kick], 0);
        EXPECT_GT(kinds[ScriptAction::cast], 0);
        EXPECT_GT(kinds[ScriptAction::mine], 0);
    }
    // Without spells, kicks alone.
    table.spells = 0;
    // With no spells, -1 marks that the table has no mine spell either.
    table.minesSpell = -1;
    for (const ScriptAction& a : makeScript(1, table, 100.0))
        EXPECT_EQ(a.kind, ScriptAction::kick);
}

// The lines show the bits: -0 is not 0, and the digest follows every line.
TEST(MatchCoreLines, StatesAreWrittenAsTheirBits) {
    World world;
    world.dibs.resize(1);
    world.dibs[0].mpos = MyVector3<double>(1.0, -0.0, 0.1);
    const std::string path = std::string(ZELVIK_BINARY_DIR) + "/matchcore_lines.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    StateWriter out(f);
    StateWriter digestOnly(nullptr);
    for (StateWriter* w : {&out, &digestOnly})
        w->states("every", 0.5, world);
    std::fclose(f);
    char line[512] = {};
    f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    std::remove(path.c_str());
    // The 75 characters are "every ", "0 " and four 16-digit hex words with three spaces between
    // them: 0.5, 1.0, -0.0 and 0.1 as IEEE 754 bits. The -0.0 shows its sign bit as
    // 8000000000000000, not as zero.
    EXPECT_EQ(std::string(line).substr(0, 75), "every 0 3fe0000000000000 3ff0000000000000 8000000000000000 "
                                               "3fb999999999999a");
    EXPECT_EQ(out.lines(), 1u);
    // A writer with no file still counts toward the same digest, so the digest does not depend on
    // whether lines are written.
    EXPECT_EQ(out.digest(), digestOnly.digest());

    world.dibs[0].mpos.y = 0.0;
    StateWriter other(nullptr);
    other.states("every", 0.5, world);
    // Going from -0.0 to 0.0 flips only the sign bit, and that alone must change the digest.
    EXPECT_NE(other.digest(), digestOnly.digest()) << "one bit of one number changes the digest";
}

} // namespace
