// The replay viewer's player: any moment it is moved to, in any order, is the
// match a straight run reaches at that moment, to the last bit; records it
// cannot play are refused with a reason a player can read.
#include "play/replayplayer.h"

#include "sim/fieldcatalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace {

// The default field and formation: their hashes go into the written record, and every
// ReplayPlayer::open in this file is given these paths.
const std::string form = "Data/playgrounds/default.form";
const std::string arr = "Data/arrangements/default.arr";

// One scripted kick at match time t on a piece index with velocity (vx, vy), fed with the same
// numbers both to the recording Match and to straight().
struct ScriptedKick {
    double t;
    int piece;
    double vx, vy;
};
// The goalkeeper of side 2 steps aside and side 1 scores, as in the bots' match.
const ScriptedKick kicks[] = {
    {1.0, 5, 100, 0}, {2.0, 0, 0, 500}, {5.5, 8, 50, -200}, {6.0, 3, 0, 300}, {13.25, 2, -200, 120}};
// The record runs to this time. write() puts keyframes at 5, 10 and 15 because its loop stops
// before 17.5, and the first test expects duration() to equal it.
constexpr double endTime = 17.5;

// SetUp writes one record per test to a temporary path; the tests read it back and compare it with
// straight() runs.
class Replays : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(kickOff.loadForm(form.c_str()));
        ASSERT_TRUE(kickOff.loadArrangement(arr.c_str()));
        ASSERT_EQ(kickOff.dibs.size(), 11u);
        // The process id keeps parallel runs of this binary from writing to the same file.
        path = "/tmp/unit_replayplayer_" + std::to_string(::getpid()) + ".zfr";
        write(path, record::kPhysicsVersion, false);
    }
    void TearDown() override { ::unlink(path.c_str()); }

    // The match as the server records it: kicks as stamped, a keyframe every 5 s.
    void write(const std::string& to, uint32_t physics, bool otherField) {
        record::Header h;
        ASSERT_TRUE(record::hashFile(form, h.formHash));
        ASSERT_TRUE(record::hashFile(arr, h.arrangementHash));
        // Flipping one bit of the form hash makes the record name a different field while its
        // entries stay the same, which is the "another field" case.
        if (otherField)
            h.formHash[0] ^= 1;
        h.physicsVersion = physics;
        h.hostName = "ann";
        h.guestName = "bob";
        // Only indices 0 to 9 go into the header; index 10, which the chosen-field test calls the
        // ball, is left to the kick-off loaded from the files.
        for (uint32_t i = 0; i < 10; ++i)
            h.pieces.push_back({i, kickOff.dibs[i].mpos.x, kickOff.dibs[i].mpos.y});
        record::Writer w;
        std::string error;
        ASSERT_TRUE(w.open(to, h, error)) << error;
        Match m(kickOff, networkSetup());
        ASSERT_TRUE(m.ok());
        m.start();
        // Every kick is queued on the Match and written to the record before any advance, so the
        // recorded run and the record hold the same kicks.
        for (const ScriptedKick& k : kicks) {
            m.kickAt(k.t, k.piece, MyVector3<double>(k.vx, k.vy, 0));
            w.kick(k.t, static_cast<uint32_t>(k.piece), k.vx, k.vy);
        }
        // Each keyframe holds the pieces of the recording run at exactly t, so a seek that starts
        // from one must give the same bits as a run from zero.
        for (double t = 5; t < endTime; t += 5) {
            m.advanceTo(t);
            m.takeEvents();
            w.keyframe(t, record::piecesOf(m.world()));
        }
        m.advanceTo(endTime);
        m.takeEvents();
        ASSERT_GE(m.goals().size(), 1u) << "the script should score";
        // A running score: each goal entry carries the score after it. For example, one goal by
        // side 1 is written as goal(t, 1, 1, 0).
        uint32_t hs = 0, gs = 0;
        goals.clear();
        for (const Match::Goal& g : m.goals()) {
            ++(g.side == 1 ? hs : gs);
            w.goal(g.time, static_cast<uint32_t>(g.side), hs, gs);
            goals.push_back(g);
        }
        w.end(endTime, 1, "time", hs, gs);
    }

    // A straight run of the same match to t.
    std::vector<Piece> straight(double t) {
        // This is the reference run: a fresh Match from the kick-off, all kicks queued, and one
        // advance straight to t with no keyframes.
        Match m(kickOff, networkSetup());
        m.start();
        for (const ScriptedKick& k : kicks)
            m.kickAt(k.t, k.piece, MyVector3<double>(k.vx, k.vy, 0));
        m.advanceTo(t);
        m.takeEvents();
        return m.world().dibs;
    }

    World kickOff;
    std::string path;
    std::vector<Match::Goal> goals;
};

TEST_F(Replays, EveryMomentIsTheStraightRunsToTheLastBitWhateverTheOrderOfSeeks) {
    ReplayPlayer p;
    std::string error;
    ASSERT_TRUE(p.open(path, form, arr, error)) << error;
    EXPECT_EQ(p.warning(), "");
    EXPECT_EQ(p.duration(), endTime);
    EXPECT_EQ(p.header().hostName, "ann");
    // Forward in small steps, back across keyframes, forward past several, the end, the start.
    const double times[] = {0.0, 0.25, 1.5, 2.75, 4.9, 7.3, 3.1, 12.0, 5.0, 16.9, 0.5, 17.5, 14.0, 9.99};
    for (double t : times) {
        SCOPED_TRACE(t);
        p.seek(t);
        EXPECT_EQ(p.time(), t);
        const std::vector<Piece> want = straight(t);
        ASSERT_EQ(p.world().dibs.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            // memcmp requires the same bits, which is stricter than ==: for example, 0.0 and -0.0
            // compare equal with == but differ here.
            EXPECT_EQ(std::memcmp(&p.world().dibs[i].mpos, &want[i].mpos, sizeof want[i].mpos), 0)
                << "piece " << i;
            EXPECT_EQ(std::memcmp(&p.world().dibs[i].vel, &want[i].vel, sizeof want[i].vel), 0)
                << "piece " << i;
        }
    }
    // The score follows the goals of the record.
    p.seek(std::nextafter(goals.front().time, 0.0));
    EXPECT_EQ(p.hostScore() + p.guestScore(), 0u);
    p.seek(goals.front().time);
    EXPECT_EQ(goals.front().side == 1 ? p.hostScore() : p.guestScore(), 1u);
}

TEST_F(Replays, RecordsThatCannotBePlayedAreRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(Replays&, const std::string&)> make;
        const char* says; // part of the message
    };
    const Case cases[] = {
        {"not a record",
         [](Replays&, const std::string& p) { std::ofstream(p) << "hello, this is no record at all\n"; },
         "not a ZelvikFootball match record"},
        {"a later physics version",
         [](Replays& r, const std::string& p) { r.write(p, record::kPhysicsVersion + 1, false); },
         "physics version 3; this game plays version 2"},
        {"the physics before the own sin and cos",
         [](Replays& r, const std::string& p) { r.write(p, 1, false); },
         "physics version 1; this game plays version 2"},
        {"another field", [](Replays& r, const std::string& p) { r.write(p, record::kPhysicsVersion, true); },
         "played on another field"},
        {"a flipped byte",
         [](Replays& r, const std::string& p) {
             // The good record with bit 0x40 of its middle byte flipped. Its expected text is
             // empty, and find("") matches any message, so only the refusal and a non-empty error
             // are checked.
             std::ifstream in(r.path, std::ios::binary);
             std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             b[b.size() / 2] ^= 0x40;
             std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
         },
         ""},
        {"no such file", [](Replays&, const std::string& p) { ::unlink(p.c_str()); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = path + ".bad";
        c.make(*this, bad);
        ReplayPlayer p;
        std::string error;
        EXPECT_FALSE(p.open(bad, form, arr, error));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        ::unlink(bad.c_str());
    }
}

TEST_F(Replays, ARecordCutShortPlaysUpToItsLastWholeEntryWithAWarning) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Dropping the last 40 bytes cuts into the end entry, so the record no longer ends on a whole
    // entry.
    b.resize(b.size() - 40); // into the end entry's trailer
    ReplayPlayer p;
    std::string error;
    ASSERT_TRUE(p.openBytes(b, "cut.zfr", form, arr, error)) << error;
    EXPECT_NE(p.warning(), "");
    // Seeking to the shortened duration must still work on the cut record.
    p.seek(p.duration());
    EXPECT_LE(p.duration(), endTime);
}

} // namespace

namespace {

// A record of a chosen field and formation plays on the files it names,
// beside the default ones, with the formation on that field's centre spot.
TEST(ChosenFieldReplays, PlayOnTheNamedFiles) {
    // The player is opened below with the default paths. The width of 1100 and the ball at x 550
    // that it then shows can only come from the field and formation the header names.
    const std::string wideForm = "Data/playgrounds/wide.form", attackArr = "Data/arrangements/attack.arr";
    World kickOff;
    ASSERT_TRUE(kickOff.loadForm(wideForm.c_str()));
    ASSERT_TRUE(kickOff.loadArrangement(attackArr.c_str()));
    // The formation is moved onto the wide field's centre spot, so the ball lands at x 550, half
    // the width of 1100.
    centreOnField(kickOff);
    record::Header h;
    ASSERT_TRUE(record::hashFile(wideForm, h.formHash));
    ASSERT_TRUE(record::hashFile(attackArr, h.arrangementHash));
    h.fieldName = "wide";
    h.formationName = "attack";
    h.hostName = "ann";
    h.guestName = "bob";
    for (uint32_t i = 0; i < 10; ++i)
        h.pieces.push_back({i, kickOff.dibs[i].mpos.x, kickOff.dibs[i].mpos.y});
    const std::string path = "/tmp/unit_replayplayer_wide_" + std::to_string(::getpid()) + ".zfr";
    Match m(kickOff, networkSetup());
    ASSERT_TRUE(m.ok());
    m.start();
    {
        record::Writer w;
        std::string error;
        ASSERT_TRUE(w.open(path, h, error)) << error;
        m.kickAt(1.0, 1, MyVector3<double>(40, 300, 0));
        w.kick(1.0, 1, 40, 300);
        m.advanceTo(5.0);
        m.takeEvents();
        w.keyframe(5.0, record::piecesOf(m.world()));
        w.end(6.0, 1, "time", 0, 0);
    }
    ReplayPlayer p;
    std::string error;
    ASSERT_TRUE(p.open(path, form, arr, error)) << error;
    EXPECT_EQ(p.kickOff().table.width, 1100);
    EXPECT_EQ(p.kickOff().dibs[10].mpos.x, 550.0) << "the ball on the wide field's centre spot";
    // The record has one keyframe at 5.0, taken from m at 5.0, so the seek must reproduce m's
    // positions there for all 11 pieces.
    p.seek(5.0);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(p.world().dibs[i].mpos.x, m.world().dibs[i].mpos.x) << i;
        EXPECT_EQ(p.world().dibs[i].mpos.y, m.world().dibs[i].mpos.y) << i;
    }
    ::unlink(path.c_str());
}

} // namespace
