// A match's record with its entries batched a loop turn at a time: the same
// file, byte for byte, as one written entry by entry for the same traffic;
// a turn's entries reach the file only when the turn ends, and the lobby asks
// for one flush a turn, not one per entry.
#include "server/offlineserver.h"
#include "testserver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class QuietLink : public PlayerLink {
public:
    void send(const WorldPacket&) override {}
    void close(const std::string&) override {}
    const std::string& peerAddress() const override { return address; }
    std::string address = "fake:1";
};

std::vector<uint8_t> frameOf(const WorldPacket& p) {
    std::vector<uint8_t> f;
    appendFrame(p, f);
    return f;
}

void feed(ServerSession& s, const WorldPacket& p) {
    auto f = frameOf(p);
    s.receive(f.data(), f.size());
}

// The one record in the folder (empty when there is none yet).
std::vector<uint8_t> recordIn(const std::string& dir) {
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return {};
}

struct Played {
    std::vector<size_t> atTurnEnd; // the file's size after each turn
    std::vector<uint8_t> file;     // the whole record at the end
    int flushesAsked = 0;
};

constexpr int kTurns = 24;

// A match of kicks from both sides, a few a turn, over more than one keyframe
// (the clock runs on between turns and the lobby ticks), ended by a capitulation.
Played play(bool batched) {
    Played out;
    OfflineServer h("Data");
    EXPECT_TRUE(h.ok()) << h.error();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("unit_recordbatch_" + std::to_string(::getpid()) + (batched ? "_batched" : "_single"));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    h.lobby().recordInto(dir.string());
    if (batched)
        h.lobby().batchRecords([&out] { ++out.flushesAsked; });
    QuietLink la, lb;
    auto a = h.connect(la);
    auto b = h.connect(lb);
    feed(*a, CmsgAuth(AuthRequest{"Host", "pw"}).encode());
    feed(*b, CmsgAuth(AuthRequest{"Guest", "pw"}).encode());
    feed(*a, CmsgInvite(InviteRequest{0, 1, b->playerId()}).encode());
    feed(*b, CmsgAccept(AcceptRequest{a->playerId(), 1}).encode());
    feed(*a, CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    feed(*b, CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    size_t flushed = recordIn(dir.string()).size();
    EXPECT_GT(flushed, 0u) << "the header is written at the start";
    for (int turn = 0; turn < kTurns; ++turn) {
        h.clock.advance(0.35);
        for (int k = 0; k < 3; ++k) {
            feed(*a,
                 CmsgKick(KickRequest{static_cast<uint32_t>(k), Vec2d(40.0 * k - 30, 210 + turn)}).encode());
            feed(*b,
                 CmsgKick(KickRequest{static_cast<uint32_t>(5 + k), Vec2d(25 - 10.0 * k, -190)}).encode());
        }
        h.lobby().tick();
        if (batched) {
            EXPECT_EQ(recordIn(dir.string()).size(), flushed)
                << "turn " << turn << ": written before its end";
            h.lobby().flushRecords();
        }
        flushed = recordIn(dir.string()).size();
        out.atTurnEnd.push_back(flushed);
    }
    feed(*a, CmsgCapitulate().encode());
    EXPECT_EQ(h.lobby().matchCount(), 0u);
    out.file = recordIn(dir.string());
    std::filesystem::remove_all(dir);
    return out;
}

TEST(RecordBatching, ATurnAtATimeWritesTheSameRecordAsEntryByEntry) {
    const Played single = play(false);
    const Played batched = play(true);
    ASSERT_EQ(single.atTurnEnd.size(), static_cast<size_t>(kTurns));
    EXPECT_EQ(batched.atTurnEnd, single.atTurnEnd) << "each turn's entries are all in the file at its end";
    EXPECT_EQ(batched.flushesAsked, kTurns) << "one flush asked a turn";
    EXPECT_EQ(single.flushesAsked, 0);
    // Keyframes came too: over 8 s of match time, past the first at 5 s.
    record::Record r;
    std::string error;
    ASSERT_TRUE(record::parse(batched.file.data(), batched.file.size(), r, error)) << error;
    EXPECT_TRUE(r.ended && r.indexed);
    size_t kicks = 0, keyframes = 0;
    for (const record::Entry& e : r.entries) {
        kicks += e.type == record::kick;
        keyframes += e.type == record::keyframe;
    }
    EXPECT_EQ(kicks, static_cast<size_t>(6 * kTurns));
    EXPECT_GE(keyframes, 1u);
    EXPECT_TRUE(batched.file == single.file) << "byte for byte";
}

} // namespace
