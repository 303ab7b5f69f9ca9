// The protocol handling without sockets: a fake connection whose output is a
// list of packets, fed bytes directly, as the fuzzer does.
#include "server/offlineserver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class FakeLink : public PlayerLink {
public:
    void send(const WorldPacket& p) override { sent.push_back(p); }
    void close(const std::string& why) override { closedWhy = why; }
    const std::string& peerAddress() const override { return address; }

    std::vector<WorldPacket> sent;
    std::string closedWhy;
    std::string address = "fake:1";
};

// The offline server with the test's settings, checked to have started.
struct Harness : OfflineServer {
    Harness() : OfflineServer("Data") { EXPECT_TRUE(ok()) << error(); }
    std::shared_ptr<ServerSession> session(PlayerLink& link) { return connect(link); }
};

std::vector<uint8_t> frameOf(const WorldPacket& p) {
    std::vector<uint8_t> f(8 + p.size());
    uint32_t size = static_cast<uint32_t>(p.size() + 4), op = p.GetOpcode();
    for (int i = 0; i < 4; ++i) {
        f[i] = uint8_t(size >> (24 - 8 * i));
        f[4 + i] = uint8_t(op >> (24 - 8 * i));
    }
    if (p.size()) std::memcpy(f.data() + 8, p.contents(), p.size());
    return f;
}

TEST(ServerSession, FramesCutAnywhereLogInAndPlay) {
    Harness h;
    FakeLink link;
    auto session = h.session(link);
    std::vector<uint8_t> bytes = frameOf(CmsgAuth(AuthRequest{"Ann", "pw"}).encode());
    auto more = frameOf(CmsgPlayersList().encode());
    bytes.insert(bytes.end(), more.begin(), more.end());
    // Three bytes at a time, across the frame boundary.
    for (size_t i = 0; i < bytes.size(); i += 3) session->receive(bytes.data() + i, std::min<size_t>(3, bytes.size() - i));
    ASSERT_EQ(link.sent.size(), 2u);
    SmsgAuthResponse r;
    ASSERT_TRUE(SmsgAuthResponse::decode(link.sent[0], r));
    EXPECT_EQ(r.name, "Ann");
    SmsgPlayersList list;
    ASSERT_TRUE(SmsgPlayersList::decode(link.sent[1], list));
    ASSERT_EQ(list.players.size(), 1u);
    EXPECT_EQ(list.players[0].id, r.id);
    EXPECT_TRUE(link.closedWhy.empty());
    EXPECT_EQ(h.lobby().playerCount(), 1u);
    session->disconnected();
    EXPECT_EQ(h.lobby().playerCount(), 0u);
}

TEST(ServerSession, AfterAViolationNothingMoreIsHandled) {
    Harness h;
    FakeLink link;
    auto session = h.session(link);
    std::vector<uint8_t> bytes = {0, 0, 0, 4, 0, 0, 0, 3}; // SMSG_AUTH_RESPONSE: not for the server
    auto auth = frameOf(CmsgAuth(AuthRequest{"Ann", "pw"}).encode());
    bytes.insert(bytes.end(), auth.begin(), auth.end());
    session->receive(bytes.data(), bytes.size());
    EXPECT_EQ(link.closedWhy, "protocol violation");
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(h.lobby().playerCount(), 0u);
    EXPECT_EQ(h.counters().violations.load(), 1u);
}

TEST(ServerSession, DeadlinesFollowTheSteadyClock) {
    Harness h;
    h.config.frameSeconds = 10;
    h.config.loginSeconds = 30;
    h.config.idleSeconds = 60;
    FakeLink link;
    auto session = h.session(link);
    uint8_t half[3] = {0, 0, 0};
    session->receive(half, 3);
    h.clock.mono += 10.5;
    ASSERT_NE(session->overdue(h.clock.mono), nullptr);
    EXPECT_STREQ(session->overdue(h.clock.mono), "frame not completed in time");

    FakeLink link2;
    auto s2 = h.session(link2);
    EXPECT_EQ(s2->overdue(h.clock.mono + 29), nullptr);
    EXPECT_STREQ(s2->overdue(h.clock.mono + 31), "no login in time");
    auto auth = frameOf(CmsgAuth(AuthRequest{"Bea", "pw"}).encode());
    s2->receive(auth.data(), auth.size());
    ASSERT_TRUE(s2->authenticated());
    EXPECT_EQ(s2->overdue(h.clock.mono + 59), nullptr);
    EXPECT_STREQ(s2->overdue(h.clock.mono + 61), "silent for too long");
}

TEST(ServerSession, MatchClockStampsKicksFromTheStartInstant) {
    Harness h;
    FakeLink la, lb;
    auto a = h.session(la);
    auto b = h.session(lb);
    auto feed = [](ServerSession& s, const WorldPacket& p) {
        auto f = frameOf(p);
        s.receive(f.data(), f.size());
    };
    feed(*a, CmsgAuth(AuthRequest{"Host", "pw"}).encode());
    feed(*b, CmsgAuth(AuthRequest{"Guest", "pw"}).encode());
    feed(*a, CmsgInvite(InviteRequest{0, 1, b->playerId()}).encode());
    feed(*b, CmsgAccept(AcceptRequest{a->playerId(), 1}).encode());
    ReadyRequest ha, gb;
    const double pos[5][2] = {{450, 75}, {600, 470}, {250, 230}, {650, 230}, {450, 400}};
    for (uint32_t i = 0; i < 5; ++i) {
        ha.pieces.push_back(PiecePosition{i, Vec2d(pos[i][0], pos[i][1])});
        gb.pieces.push_back(PiecePosition{i + 5, Vec2d(pos[i][0], 1200 - pos[i][1])});
    }
    h.clock.wall = 1800000000.1234; // the start instant is cut to whole milliseconds
    feed(*a, CmsgReady(ha).encode());
    feed(*b, CmsgReady(gb).encode());
    SmsgStart start;
    ASSERT_TRUE(SmsgStart::decode(lb.sent.back(), start));
    EXPECT_EQ(start.startMs, 1800000000123u);
    h.clock.wall += 2.5;
    h.clock.mono += 2.5;
    feed(*b, CmsgKick(KickRequest{6, Vec2d(1, 2)}).encode());
    SmsgKick k;
    ASSERT_TRUE(SmsgKick::decode(la.sent.back(), k));
    EXPECT_NEAR(k.kickTime, 2.5004, 1e-6);
    // The match ends at its time: both get SMSG_END, then the notice.
    h.clock.wall += 1200;
    h.lobby().tick();
    SmsgEnd end;
    ASSERT_GE(la.sent.size(), 2u);
    EXPECT_TRUE(SmsgEnd::decode(la.sent[la.sent.size() - 2], end));
    EXPECT_EQ(h.lobby().matchCount(), 0u);
}

} // namespace
