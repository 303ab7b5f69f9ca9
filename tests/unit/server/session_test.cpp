// The protocol handling without sockets: a fake connection whose output is a
// list of packets, fed bytes directly, as the fuzzer does.
#include "server/offlineserver.h"
#include "server/serverlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace {

// Stands in for a socket: each packet the session sends is kept in `sent` in order, and the last
// close reason is kept in `closedWhy`, so tests read the output directly instead of parsing bytes.
class FakeLink : public PlayerLink {
public:
    void send(const WorldPacket& p) override { sent.push_back(p); }
    // Only records the reason; `sent` is kept. An empty `closedWhy` therefore means the link was
    // never closed, which is what the tests compare against.
    void close(const std::string& why) override { closedWhy = why; }
    const std::string& peerAddress() const override { return address; }

    std::vector<WorldPacket> sent;
    std::string closedWhy;
    std::string address = "fake:1";
};

// The offline server with the test's settings, checked to have started.
struct Harness : OfflineServer {
    // Uses EXPECT rather than ASSERT, so a server that fails to start is reported along with its
    // error text and the test body still runs.
    Harness() : OfflineServer("Data") { EXPECT_TRUE(ok()) << error(); }
    std::shared_ptr<ServerSession> session(PlayerLink& link) { return connect(link); }
};

// Builds the wire frame the session reads. It has a 4-byte big-endian size that counts the opcode
// plus the payload, then a 4-byte big-endian opcode, then the payload. For example, opcode 3 with
// 6 payload bytes gives 0,0,0,10, 0,0,0,3, then the 6 bytes, 14 bytes in all.
std::vector<uint8_t> frameOf(const WorldPacket& p) {
    std::vector<uint8_t> f(8 + p.size());
    uint32_t size = static_cast<uint32_t>(p.size() + 4), op = p.getOpcode();
    for (int i = 0; i < 4; ++i) {
        f[i] = uint8_t(size >> (24 - 8 * i));
        f[4 + i] = uint8_t(op >> (24 - 8 * i));
    }
    // Skipped for an empty payload, so the contents of an empty packet are never read.
    if (p.size())
        std::memcpy(f.data() + 8, p.contents(), p.size());
    return f;
}

TEST(ServerSession, FramesCutAnywhereLogInAndPlay) {
    Harness h;
    FakeLink link;
    auto session = h.connect(link);
    std::vector<uint8_t> bytes = frameOf(CmsgAuth(AuthRequest{"Ann", "pw"}).encode());
    auto more = frameOf(CmsgPlayersList().encode());
    bytes.insert(bytes.end(), more.begin(), more.end());
    // Three bytes at a time, across the frame boundary.
    for (size_t i = 0; i < bytes.size(); i += 3)
        session->receive(bytes.data() + i, std::min<size_t>(3, bytes.size() - i));
    // Exactly three packets: the auth response, the extensions offer and the players list. Feeding
    // the input in 3-byte pieces that straddle the frame boundary must not add, lose or reorder
    // any of them.
    ASSERT_EQ(link.sent.size(), 3u);
    SmsgAuthResponse r;
    ASSERT_TRUE(SmsgAuthResponse::decode(link.sent[0], r));
    EXPECT_EQ(r.name, "Ann");
    EXPECT_EQ(link.sent[1].getOpcode(), uint32_t(SMSG_EXTENSIONS)) << "the offer follows the response";
    SmsgPlayersList list;
    ASSERT_TRUE(SmsgPlayersList::decode(link.sent[2], list));
    ASSERT_EQ(list.players.size(), 1u);
    EXPECT_EQ(list.players[0].id, r.id);
    EXPECT_TRUE(link.closedWhy.empty());
    EXPECT_EQ(h.lobby().playerCount(), 1u);
    // Dropping the session takes its player out of the lobby; the count returns to zero.
    session->disconnected();
    EXPECT_EQ(h.lobby().playerCount(), 0u);
}

TEST(ServerSession, RefusalsThatNeedNoPasswordComeBeforeAnyHashing) {
    ServerConfig config;
    config.maxConnections = 2;
    config.backoffSeconds = 30;
    OfflineServer h("Data", config);
    ASSERT_TRUE(h.ok()) << h.error();
    // Clears the link's output, feeds one auth frame, then classifies only the first packet that
    // comes back: a login, a refusal reason, or no answer.
    auto say = [&](ServerSession& s, FakeLink& link, const std::string& name, const std::string& password) {
        link.sent.clear();
        std::vector<uint8_t> f = frameOf(CmsgAuth(AuthRequest{name, password}).encode());
        s.receive(f.data(), f.size());
        SmsgAuthRefuse no;
        SmsgAuthResponse ok;
        if (link.sent.empty())
            return std::string("no answer");
        if (SmsgAuthResponse::decode(link.sent.front(), ok))
            return std::string("in as ") + ok.name;
        return SmsgAuthRefuse::decode(link.sent.front(), no) ? no.reason : std::string("unexpected answer");
    };
    FakeLink annLink, link;
    auto ann = h.connect(annLink);
    auto s = h.connect(link);
    EXPECT_EQ(say(*ann, annLink, "Ann", "right"), "in as Ann");
    EXPECT_EQ(say(*s, link, "Ann", "wrong"), "Wrong login name or password");
    // Two hashes so far, one for Ann's right password and one for the wrong one.
    EXPECT_EQ(h.passwordChecks(), 2u);
    struct Case {
        const char *login, *password, *answer;
    };
    // Two malformed login names and a login during the 30 s backoff. The same session `s` answers
    // each in turn, so a refusal does not close it.
    const Case cases[] = {
        {"", "pw", "Login names are 1-24 letters, digits, '_', '-' or '.'; passwords 1-128 bytes"},
        {"bad name", "pw", "Login names are 1-24 letters, digits, '_', '-' or '.'; passwords 1-128 bytes"},
        {"Ann", "right", "Too many failed logins; try again in 30 s"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(say(*s, link, k.login, k.password), k.answer) << k.login;
    EXPECT_EQ(h.passwordChecks(), 2u) << "none of them was hashed";
    // The second and last place taken: the next one is full before its password is looked at.
    FakeLink cidLink;
    auto cid = h.connect(cidLink);
    EXPECT_EQ(say(*cid, cidLink, "Cid", "pw"), "in as Cid");
    FakeLink late;
    auto dee = h.connect(late);
    // Refused as full before any hashing: the check count stays at 3.
    EXPECT_EQ(say(*dee, late, "Dee", "pw"), "Server full");
    EXPECT_EQ(h.passwordChecks(), 3u);
}

TEST(ServerSession, AfterAViolationNothingMoreIsHandled) {
    Harness h;
    FakeLink link;
    auto session = h.connect(link);
    // A hand-built frame with size 4, meaning an opcode and no payload. The auth frame after it
    // arrives in the same receive call but must be ignored: nothing is sent and no player joins.
    std::vector<uint8_t> bytes = {0, 0, 0, 4, 0, 0, 0, 3}; // SMSG_AUTH_RESPONSE: not for the server
    auto auth = frameOf(CmsgAuth(AuthRequest{"Ann", "pw"}).encode());
    bytes.insert(bytes.end(), auth.begin(), auth.end());
    session->receive(bytes.data(), bytes.size());
    EXPECT_EQ(link.closedWhy, "protocol violation");
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(h.lobby().playerCount(), 0u);
    EXPECT_EQ(h.counters().violations.load(), 1u);
}

// A guest's messages come over the bus from its home instance: one the
// server never receives, or of no opcode at all, is a violation like on a
// socket, never a call through an empty slot.
TEST(ServerSession, AGuestsMessageFromTheBusThatIsNotForTheServerIsAViolation) {
    struct Case {
        const char* what;
        uint32_t opcode;
        bool violation;
    } cases[] = {
        {"what only the server sends", SMSG_AUTH_RESPONSE, true},
        {"an opcode of no row", 0x1234, true},
        {"the empty opcode", MSG_NULL_ACTION, true},
        {"a ping", CMSG_PING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server for each case, so the violation counter and the link start empty every
        // time.
        Harness h;
        FakeLink link;
        auto session = h.connect(link);
        Account guest;
        guest.id = 7;
        guest.name = "Ann";
        session->adoptGuest(guest, 0);
        WorldPacket packet = c.opcode == CMSG_PING ? CmsgPing(PingRequest{}).encode() : WorldPacket(c.opcode);
        // `deliver` takes an already decoded packet, skipping the framing that `receive` does. The
        // opcode checks must therefore hold on this path as well.
        session->deliver(packet);
        EXPECT_EQ(link.closedWhy, c.violation ? "protocol violation" : "");
        EXPECT_EQ(h.counters().violations.load(), c.violation ? 1u : 0u);
        // A ping gets exactly one answer; a violation gets none.
        EXPECT_EQ(link.sent.size(), c.violation ? 0u : 1u) << "a ping is answered";
    }
}

TEST(ServerSession, DeadlinesFollowTheSteadyClock) {
    Harness h;
    h.config.frameSeconds = 10;
    h.config.loginSeconds = 30;
    h.config.idleSeconds = 60;
    FakeLink link;
    auto session = h.connect(link);
    uint8_t half[3] = {0, 0, 0};
    // Three bytes are only part of the 4-byte size header, so a frame has been started and the
    // frame deadline (10 s here) runs.
    session->receive(half, 3);
    h.clock.mono += 10.5;
    ASSERT_NE(session->overdue(h.clock.mono), nullptr);
    EXPECT_STREQ(session->overdue(h.clock.mono), "frame not completed in time");

    FakeLink link2;
    // Opened at the already advanced clock. The login deadline of 30 s runs from then, so +29 is
    // fine and +31 is overdue.
    auto s2 = h.session(link2);
    EXPECT_EQ(s2->overdue(h.clock.mono + 29), nullptr);
    EXPECT_STREQ(s2->overdue(h.clock.mono + 31), "no login in time");
    auto auth = frameOf(CmsgAuth(AuthRequest{"Bea", "pw"}).encode());
    s2->receive(auth.data(), auth.size());
    ASSERT_TRUE(s2->authenticated());
    // After login the idle limit of 60 s replaces the login deadline.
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
    // The host's pieces get ids 0–4 and the guest's ids 5–9, mirrored by y' = 1200 − y; for
    // example {450, 75} becomes {450, 1125}.
    const double pos[5][2] = {{450, 75}, {600, 470}, {250, 230}, {650, 230}, {450, 400}};
    for (uint32_t i = 0; i < 5; ++i) {
        ha.pieces.push_back(PiecePosition{i, Vec2d(pos[i][0], pos[i][1])});
        gb.pieces.push_back(PiecePosition{i + 5, Vec2d(pos[i][0], 1200 - pos[i][1])});
    }
    // 1800000000.1234 s is cut to 1800000000123 ms, dropping 0.4 ms.
    h.clock.wall = 1800000000.1234; // the start instant is cut to whole milliseconds
    feed(*a, CmsgReady(ha).encode());
    feed(*b, CmsgReady(gb).encode());
    SmsgStart start;
    ASSERT_TRUE(SmsgStart::decode(lb.sent.back(), start));
    EXPECT_EQ(start.startMs, 1800000000123u);
    h.clock.wall += 2.5;
    h.clock.mono += 2.5;
    // Piece 6 is one of the guest's pieces, and the kick is relayed to the host's link.
    feed(*b, CmsgKick(KickRequest{6, Vec2d(1, 2)}).encode());
    SmsgKick k;
    ASSERT_TRUE(SmsgKick::decode(la.sent.back(), k));
    // The kick is at wall time 1800000002.6234, and the start instant after the cut is
    // 1800000000.123. The difference is 2.5004, so the lost 0.4 ms shows up in the kick time.
    EXPECT_NEAR(k.kickTime, 2.5004, 1e-6);
    // The match ends at its time: both get SMSG_END, then the notice.
    h.clock.wall += 1200;
    // Advancing the wall clock alone does nothing; the match ends only when `tick()` runs.
    h.lobby().tick();
    SmsgEnd end;
    ASSERT_GE(la.sent.size(), 2u);
    EXPECT_TRUE(SmsgEnd::decode(la.sent[la.sent.size() - 2], end));
    EXPECT_EQ(h.lobby().matchCount(), 0u);
}

} // namespace

namespace {

// Random messages from logged-in players, most of them well formed with odd
// values (counts, indices, NaN, infinity), some cut short or too long: nothing
// crashes, every violation closes its connection with a reason, matches keep
// being made and ended, and the lobby's count of players stays right.
class RandomPlayers {
public:
    // A fixed seed, so every run sends the same message sequence.
    explicit RandomPlayers(Harness& h) : h_(h), rng_(12345) {}

    void feed(size_t i, const WorldPacket& p) {
        auto f = frameOf(p);
        sessions_[i]->receive(f.data(), f.size());
    }

    // A fresh logged-in player in slot i.
    void join(size_t i) {
        if (i == sessions_.size()) {
            links_.push_back(nullptr);
            sessions_.push_back(nullptr);
        }
        // Before a slot's link is replaced, its relayed kicks and collisions are counted, so
        // `relayed` covers links that are gone.
        if (links_[i])
            countRelays(*links_[i]);
        links_[i] = std::make_unique<FakeLink>();
        sessions_[i] = h_.session(*links_[i]);
        // A serial number makes each login name unique, including rejoins into the same slot.
        feed(i, CmsgAuth(AuthRequest{"p" + std::to_string(serial_++), "pw"}).encode());
        EXPECT_TRUE(sessions_[i]->authenticated());
    }

    // Players i and i+1 in a running match, when both are idle.
    void match(size_t i) {
        feed(i, CmsgInvite(InviteRequest{0, 1, sessions_[i + 1]->playerId()}).encode());
        feed(i + 1, CmsgAccept(AcceptRequest{sessions_[i]->playerId(), 1}).encode());
        ReadyRequest a, b;
        const double pos[5][2] = {{450, 75}, {600, 470}, {250, 230}, {650, 230}, {450, 400}};
        for (uint32_t k = 0; k < 5; ++k) {
            a.pieces.push_back(PiecePosition{k, Vec2d(pos[k][0], pos[k][1])});
            b.pieces.push_back(PiecePosition{k + 5, Vec2d(pos[k][0], 1200 - pos[k][1])});
        }
        feed(i, CmsgReady(a).encode());
        feed(i + 1, CmsgReady(b).encode());
    }

    double number() {
        // One in six each for NaN, ±infinity and 1e300; the other half are integers from −50 to
        // 1249 (0..1299 minus 50).
        switch (rng_() % 6) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return (rng_() % 2 ? 1 : -1) * std::numeric_limits<double>::infinity();
        case 2:
            return 1e300;
        default:
            return static_cast<double>(rng_() % 1300) - 50;
        }
    }
    uint32_t small(uint32_t n) { return rng_() % n; }
    uint32_t someId() {
        // Three times in four, the id of a live player; otherwise a random 32-bit value that most
        // likely matches nobody.
        return rng_() % 4 ? sessions_[rng_() % sessions_.size()]->playerId() : static_cast<uint32_t>(rng_());
    }

    WorldPacket message() {
        // CMSG_KICK appears three times and HMSG_COLLISION twice among the 20 entries, so they are
        // picked more often (3/20 and 2/20).
        static const uint32_t ops[] = {
            CMSG_AUTH,      CMSG_CHAT,   CMSG_PLAYERSLIST, CMSG_INVITE, CMSG_INVITE_ALL,
            CMSG_ACCEPT,    CMSG_PING,   CMSG_READY,       CMSG_CANCEL, HMSG_COLLISION_AFTER_CHANGE,
            HMSG_COLLISION, HMSG_GOAL,   CMSG_KICK,        HMSG_UPDATE, CMSG_CAPITULATE,
            HMSG_MAP,       HMSG_POLICY, CMSG_KICK,        CMSG_KICK,   HMSG_COLLISION};
        uint32_t op = ops[rng_() % (sizeof ops / sizeof ops[0])];
        WorldPacket p(op);
        switch (op) {
        case CMSG_AUTH:
            p << std::string("x") << std::string("y");
            break;
        case CMSG_CHAT:
            // Up to 209 copies of a single byte from 0 to 127.
            p << std::string(small(210), static_cast<char>(small(128)));
            break;
        case CMSG_INVITE:
            p << small(2) << (small(8) ? 1u : 2u) << someId();
            break;
        case CMSG_INVITE_ALL:
            p << (small(8) ? 0u : 1u);
            break;
        case CMSG_ACCEPT:
            p << someId() << static_cast<uint8_t>(small(8) ? small(2) : 7);
            break;
        case CMSG_PING:
            p << static_cast<uint64_t>(rng_()) << static_cast<uint32_t>(rng_());
            break;
        case CMSG_READY: {
            // Three times in four, exactly five pieces; otherwise 0 to 6. Piece indices run from 0
            // to 11.
            uint32_t n = small(4) ? 5 : small(7);
            p << n;
            for (uint32_t k = 0; k < n; ++k)
                p << small(12) << Vec2d(number(), number());
            break;
        }
        case CMSG_KICK:
            p << small(12) << Vec2d(number() / 3, number() / 3);
            break;
        case HMSG_COLLISION:
        case HMSG_COLLISION_AFTER_CHANGE: {
            int32_t n = static_cast<int32_t>(small(4));
            p << number() << n;
            for (int32_t k = 0; k < n; ++k)
                p << small(12) << Vec2d(number(), number()) << Vec2d(number(), number());
            break;
        }
        case HMSG_UPDATE: {
            uint32_t n = small(4);
            p << n;
            for (uint32_t k = 0; k < n; ++k)
                p << small(12) << Vec2d(number(), number()) << Vec2d(number(), number());
            break;
        }
        case HMSG_GOAL:
            p << small(4);
            break;
        // The remaining listed opcodes are sent with no payload.
        default:
            break;
        }
        // Now and then one byte short or one too many.
        if (small(10) == 0 && p.size() > 0) {
            // A new packet with the same opcode and all but the last byte, used in one case in ten
            // when there is a payload. Otherwise, one time in ten, a zero byte is appended.
            WorldPacket cut(op);
            cut.append(p.contents(), p.size() - 1);
            return cut;
        }
        if (small(10) == 0)
            p << static_cast<uint8_t>(0);
        return p;
    }

    // Counts the kicks and collisions the server relayed to this link.
    void countRelays(const FakeLink& l) {
        for (const WorldPacket& p : l.sent)
            relayed += p.getOpcode() == SMSG_KICK || p.getOpcode() == SMSG_COLLISION;
    }

    size_t relayed = 0;
    Harness& h_;
    std::mt19937 rng_;
    int serial_ = 0;
    std::vector<std::unique_ptr<FakeLink>> links_;
    std::vector<std::shared_ptr<ServerSession>> sessions_;
};

// Every 300 rounds, pairs (0,1), (2,3), … are asked to start matches. Each round, one random
// player sends one random message and the clock moves 3 ms, so 30000 rounds cover 90 s. The lobby
// ticks every 50 rounds.
TEST(ServerSession, RandomMessagesFromPlayersInMatches) {
    Harness h;
    h.config.messageRate = 1e9; // the limits are not what this test is about
    h.config.messageBurst = 1e9;
    RandomPlayers r(h);
    setServerLogQuiet(true); // thousands of violation lines
    const size_t players = 30;
    for (size_t i = 0; i < players; ++i)
        r.join(i);
    size_t violations = 0, matchesSeen = 0;
    for (int round = 0; round < 30000; ++round) {
        if (round % 300 == 0) {
            for (size_t i = 0; i + 1 < players; i += 2)
                r.match(i);
            matchesSeen = std::max(matchesSeen, h.lobby().matchCount());
        }
        size_t who = r.small(players);
        r.feed(who, r.message());
        h.clock.advance(0.003);
        if (round % 50 == 0)
            h.lobby().tick();
        // A closed session must have a reason. It is then disconnected and its slot refilled with
        // a new login, which keeps the lobby at 30 players.
        if (r.sessions_[who]->closed()) {
            EXPECT_FALSE(r.links_[who]->closedWhy.empty());
            ++violations;
            r.sessions_[who]->disconnected();
            r.join(who);
        }
    }
    EXPECT_EQ(h.lobby().playerCount(), players);
    EXPECT_GT(violations, 100u) << "the messages are too tame to test anything";
    EXPECT_GE(matchesSeen, 5u);
    // Counts the links still in place; links replaced earlier were already counted in `join`.
    for (auto& l : r.links_)
        r.countRelays(*l);
    size_t relayed = r.relayed;
    EXPECT_GT(relayed, 20u);
    setServerLogQuiet(false);
    RecordProperty("violations", static_cast<int>(violations));
    RecordProperty("relayed", static_cast<int>(relayed));
}

} // namespace
