// The server through real loopback sockets: scripted clients play every row of
// the protocol, every limit and every refusal.
#include "testserver.h"

#include "net/sntp/sntpwire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

namespace {

// Used to build coordinates and times that are not finite, which the server must refuse.
const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf_ = std::numeric_limits<double>::infinity();

class ServerProtocol : public ::testing::Test {
protected:
    // fastHashArgs come first, so extra flags given by a test follow them on the command line. The
    // ASSERT here ends only this helper, so the calling test carries on after a failed start.
    void startServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.start(args)) << server.log();
    }

    // Each account's password is "secret-" followed by its name, which later logins in the same
    // test rely on. EXPECT rather than ASSERT lets the client be returned even when login fails.
    std::unique_ptr<TestClient> player(const std::string& name, AuthResponse* info = nullptr) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        AuthResponse r = c->login(name, "secret-" + name);
        EXPECT_EQ(r.name, name) << c->refusal;
        if (info)
            *info = r;
        return c;
    }

    // Everyone syncs, so that earlier broadcasts are out of the way.
    static void settle(std::initializer_list<TestClient*> clients) {
        for (TestClient* c : clients)
            c->sync();
    }

    // Two players in a match set-up: a hosts (invited b, b accepted).
    void setUp(TestClient& a, uint32_t aId, TestClient& b, uint32_t bId) {
        a.send(CmsgInvite(InviteRequest{0, 1, bId}).encode());
        SmsgInvited inv;
        ASSERT_TRUE(b.waitFor(inv));
        EXPECT_EQ(inv.id, aId);
        b.send(CmsgAccept(AcceptRequest{aId, 1}).encode());
        SmsgAccepted acc;
        ASSERT_TRUE(a.waitFor(acc));
        EXPECT_EQ(acc.opponentId, bId);
        EXPECT_EQ(acc.flag, 1);
        EXPECT_EQ(acc.hostFlag, 1);
        ASSERT_TRUE(b.waitFor(acc));
        EXPECT_EQ(acc.opponentId, aId);
        EXPECT_EQ(acc.hostFlag, 0);
    }

    // Each side places its own kick-off pieces, side 1 for the host and side 2 for the guest. Both
    // must receive one start message carrying the same start time.
    void start(TestClient& a, TestClient& b, SmsgStart* out = nullptr) {
        a.send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
        b.send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
        SmsgStart sa, sb;
        ASSERT_TRUE(a.waitFor(sa));
        ASSERT_TRUE(b.waitFor(sb));
        EXPECT_EQ(sa.startMs, sb.startMs);
        if (out)
            *out = sa;
    }

    ServerProcess server;
};

// The size field is caller-chosen so that tests can build frames whose size lies about the
// payload. bytesOf shows the honest value.
std::vector<uint8_t> frame(uint32_t size, uint32_t opcode, std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> f = {uint8_t(size >> 24),  uint8_t(size >> 16),   uint8_t(size >> 8),
                              uint8_t(size),        uint8_t(opcode >> 24), uint8_t(opcode >> 16),
                              uint8_t(opcode >> 8), uint8_t(opcode)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// The honest size counts the 4 opcode bytes plus the payload.
std::vector<uint8_t> bytesOf(const WorldPacket& p) {
    return frame(static_cast<uint32_t>(p.size() + 4), p.getOpcode(),
                 std::vector<uint8_t>(p.contents(), p.contents() + p.size()));
}

TEST_F(ServerProtocol, LoginRegistersOnFirstUseAndChecksThePasswordAfter) {
    startServer();
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    AuthResponse first = c.login("Alice", "pw1");
    ASSERT_EQ(first.name, "Alice") << c.refusal;
    EXPECT_NE(first.id, 0u);
    // A newly registered account starts with all four counters at zero.
    EXPECT_EQ(first.values, (std::array<uint32_t, 4>{0, 0, 0, 0}));
    c.close();

    TestClient d;
    ASSERT_TRUE(d.connect(server.port()));
    // A name in another case with a wrong password is refused with the same text used for unknown
    // names.
    EXPECT_EQ(d.login("alice", "wrong").name, "");
    EXPECT_EQ(d.refusal, "Wrong login name or password");
    // Wait out the back-off of the failed attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    AuthResponse again = d.login("ALICE", "pw1");
    EXPECT_EQ(again.name, "Alice") << d.refusal; // the name as registered
    EXPECT_EQ(again.id, first.id);
    EXPECT_TRUE(server.waitLog("login Alice"));
    // Neither the plain password nor any stored hash may appear in the server log.
    EXPECT_EQ(server.log().find("pw1"), std::string::npos) << "a password reached the log";
    EXPECT_EQ(server.log().find("$argon2id$"), std::string::npos) << "a hash reached the log";
}

TEST_F(ServerProtocol, BadLoginNamesAreRefusedAndFiveFailuresClose) {
    startServer();
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    // Refused in turn: an empty name, a 25-character name, quotes and SQL-like text, a control
    // byte, and a 129-byte password. The fifth failure must close the connection.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"", "pw"},
        {std::string(25, 'a'), "pw"},
        {"x'; DROP TABLE accounts;--", "pw"},
        {std::string("bell\x07", 5), "pw"},
        {"name", std::string(129, 'p')},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        AuthResponse r = c.login(bad[i].first, bad[i].second);
        EXPECT_EQ(r.name, "") << i;
        EXPECT_FALSE(c.refusal.empty()) << i;
    }
    EXPECT_TRUE(c.closedByServer());
    EXPECT_TRUE(server.waitLog("too many failed logins"));
    // Nothing was created and the server still serves others.
    auto ok = player("Bob");
    EXPECT_TRUE(ok->quiet());
}

TEST_F(ServerProtocol, RefusalsDoNotTellWhetherANameExists) {
    // Registration is off and there is no back-off, so an unknown name gets the same refusal as a
    // wrong password and reveals nothing.
    startServer({"--no-register", "--backoff", "0"});
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    EXPECT_EQ(c.login("Nobody", "pw").name, "");
    EXPECT_EQ(c.refusal, "Wrong login name or password");
}

TEST_F(ServerProtocol, AlreadyOnlineAndBackOffAreRefusedWithReasons) {
    // With a 30-second back-off, one wrong password blocks the name for the rest of the test. That
    // is why the next login is refused even with the right password.
    startServer({"--backoff", "30"});
    auto a = player("Carol");
    TestClient b;
    ASSERT_TRUE(b.connect(server.port()));
    EXPECT_EQ(b.login("carol", "secret-Carol").name, "");
    EXPECT_EQ(b.refusal, "Already online");
    EXPECT_EQ(b.login("carol", "bad").name, "");
    EXPECT_EQ(b.refusal, "Wrong login name or password");
    // Within the back-off even the right password is not checked.
    EXPECT_EQ(b.login("carol", "secret-Carol").name, "");
    EXPECT_NE(b.refusal.find("Too many failed logins"), std::string::npos) << b.refusal;
    // The connection stays open for another try.
    EXPECT_TRUE(b.quiet());
}

TEST_F(ServerProtocol, LoginsSentBackToBackAreEachAnswered) {
    // While the first login is being checked the others get a refusal with a
    // reason, in order, and the connection stays usable.
    struct Case {
        const char* what;
        const char* password; // for the account "Dana", which exists
        const char* first;    // the answer to the first login: a name, or a refusal
    };
    const Case cases[] = {
        {"the right password", "secret-Dana", "Dana"},
        {"a wrong password", "nope", "Wrong login name or password"},
    };
    // The 50-failure limit keeps six wrong passwords from closing the connection. Dana first logs
    // out so that the logins below are not refused as "Already online".
    startServer({"--backoff", "0", "--login-failures", "50"});
    auto dana = player("Dana");
    dana->send(CmsgExit().encode());
    ASSERT_TRUE(dana->closedByServer());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestClient c;
        ASSERT_TRUE(c.connect(server.port()));
        // Six identical logins go out in one write. The test expects the five later ones to be
        // refused before the first one's own answer arrives.
        std::vector<WorldPacket> six(6, CmsgAuth(AuthRequest{"Dana", k.password}).encode());
        ASSERT_TRUE(c.sendTogether(six));
        std::vector<std::string> answers;
        while (answers.size() < 6) {
            std::unique_ptr<WorldPacket> p = c.next(10.0);
            if (!p)
                break;
            SmsgAuthResponse ok;
            SmsgAuthRefuse no;
            if (SmsgAuthResponse::decode(*p, ok))
                answers.push_back(ok.name);
            else if (SmsgAuthRefuse::decode(*p, no))
                answers.push_back(no.reason);
        }
        ASSERT_EQ(answers.size(), 6u);
        for (size_t i = 0; i + 1 < answers.size(); ++i)
            EXPECT_EQ(answers[i], "A login is already in progress") << i;
        EXPECT_EQ(answers.back(), k.first);
        // At most one more message may follow, so no late answer to any of the six logins trails
        // behind.
        EXPECT_TRUE(c.sync().size() <= 1u) << "nothing but the extension offer follows";
        EXPECT_FALSE(c.syncFailed) << "the connection stays open";
        if (answers.back() == "Dana") {
            c.send(CmsgExit().encode());
            EXPECT_TRUE(c.closedByServer());
        }
    }
}

TEST_F(ServerProtocol, BeforeLoginOnlyPingAndAuthAreAnswered) {
    startServer();
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    c.send(CmsgPlayersList().encode());
    c.send(CmsgChat(ChatRequest{"hello"}).encode());
    PingRequest ping;
    ping.sendTime = 0x1122334455667788ull;
    // Before login, the list request and the chat line get no reply. The pong must be the first
    // message back, echoing the low 32 bits of the send time: 0x1122334455667788 gives 0x55667788.
    c.send(CmsgPing(ping).encode());
    SmsgPong pong;
    ASSERT_TRUE(c.expect(pong)) << c.lastOpcode;
    EXPECT_EQ(pong.sendTimeLow, 0x55667788u);
}

TEST_F(ServerProtocol, PlayersSeeEachOtherArriveListAndLeave) {
    startServer();
    AuthResponse ia, ib;
    auto a = player("Ann", &ia);
    auto b = player("Ben", &ib);
    SmsgAddPlayer add;
    ASSERT_TRUE(a->expect(add));
    EXPECT_EQ(add.id, ib.id);
    EXPECT_EQ(add.name, "Ben");
    EXPECT_TRUE(b->quiet()) << "the newcomer is not announced to itself";

    b->send(CmsgPlayersList().encode());
    SmsgPlayersList list;
    ASSERT_TRUE(b->expect(list));
    ASSERT_EQ(list.players.size(), 2u);
    // The list is ordered by ascending id, so the earlier login comes first.
    EXPECT_LT(list.players[0].id, list.players[1].id);
    EXPECT_EQ(list.players[0].name, "Ann");
    EXPECT_EQ(list.players[1].name, "Ben");

    a->send(CmsgInvite(InviteRequest{0, 1, ib.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(b->expect(inv));
    // Leaving with an open invitation: the invitee is first told the invitation is gone, then that
    // the player left.
    a->send(CmsgExit().encode());
    EXPECT_TRUE(a->closedByServer());
    SmsgUninvited un;
    ASSERT_TRUE(b->expect(un)) << b->lastOpcode;
    EXPECT_EQ(un.id, ia.id);
    SmsgRemovePlayer rem;
    ASSERT_TRUE(b->expect(rem)) << b->lastOpcode;
    EXPECT_EQ(rem.id, ia.id);
}

TEST_F(ServerProtocol, ChatReachesEveryoneAndBadLinesGetANotice) {
    startServer();
    auto a = player("Dan");
    auto b = player("Eve");
    settle({a.get(), b.get()});
    a->send(CmsgChat(ChatRequest{"hello all"}).encode());
    for (TestClient* c : {a.get(), b.get()}) {
        SmsgChat line;
        ASSERT_TRUE(c->expect(line));
        EXPECT_EQ(line.sender, "Dan");
        EXPECT_EQ(line.text, "hello all");
    }
    // Refused lines: empty, 201 characters, a newline and a DEL byte. Each one earns a notice from
    // "*" to the sender only.
    const std::vector<std::string> refused = {"", std::string(201, 'x'), std::string("a\nb"),
                                              std::string("\x7f")};
    for (const std::string& text : refused) {
        a->send(CmsgChat(ChatRequest{text}).encode());
        SmsgChat notice;
        ASSERT_TRUE(a->expect(notice)) << text.size();
        EXPECT_EQ(notice.sender, "*");
    }
    EXPECT_TRUE(b->quiet()) << "a refused line reached another player";
    // The rate: four more lines fit in the window (five in all), the next is refused.
    for (int i = 0; i < 4; ++i)
        a->send(CmsgChat(ChatRequest{"line " + std::to_string(i)}).encode());
    a->send(CmsgChat(ChatRequest{"one too many"}).encode());
    auto got = a->sync();
    // Four echoed lines plus one notice make five for the sender. The other player gets only the
    // four lines, so the fifth was refused.
    ASSERT_EQ(got.size(), 5u);
    SmsgChat last;
    ASSERT_TRUE(SmsgChat::decode(*got[4], last));
    EXPECT_EQ(last.sender, "*");
    EXPECT_EQ(b->sync().size(), 4u);
}

TEST_F(ServerProtocol, InvitationsWithdrawDeclineAndGoStale) {
    startServer();
    AuthResponse ia, ib;
    auto a = player("Fay", &ia);
    auto b = player("Gus", &ib);
    settle({a.get(), b.get()});
    a->send(CmsgInvite(InviteRequest{0, 1, ib.id}).encode());
    a->send(CmsgInvite(InviteRequest{0, 1, ib.id}).encode()); // a repeat changes nothing
    auto got = b->sync();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->getOpcode(), uint32_t(SMSG_INVITED));

    a->send(CmsgCancel().encode());
    SmsgUninvited un;
    ASSERT_TRUE(b->expect(un));
    EXPECT_EQ(un.id, ia.id);
    // The withdrawn invitation cannot be accepted.
    b->send(CmsgAccept(AcceptRequest{ia.id, 1}).encode());
    // Accepting a withdrawn invitation only brings the invitee a second removal notice, and the
    // inviter hears nothing.
    ASSERT_TRUE(b->expect(un));
    EXPECT_EQ(un.id, ia.id);
    EXPECT_TRUE(a->quiet());

    // Declining: the invitee's entry goes, the inviter gets a notice.
    a->send(CmsgInvite(InviteRequest{0, 1, ib.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(b->expect(inv));
    // Accepting with flag 0 declines. The invitee's entry goes away and the inviter is told by a
    // notice that names the decliner.
    b->send(CmsgAccept(AcceptRequest{ia.id, 0}).encode());
    ASSERT_TRUE(b->expect(un));
    SmsgChat notice;
    ASSERT_TRUE(a->expect(notice));
    EXPECT_EQ(notice.sender, "*");
    EXPECT_NE(notice.text.find("Gus"), std::string::npos);

    // Oneself and unknown ids cannot be invited.
    a->send(CmsgInvite(InviteRequest{0, 1, ia.id}).encode());
    ASSERT_TRUE(a->expect(notice));
    a->send(CmsgInvite(InviteRequest{0, 1, 999999}).encode());
    ASSERT_TRUE(a->expect(notice));
}

TEST_F(ServerProtocol, AcceptingMakesAMatchAndWithdrawsEveryOtherInvitation) {
    startServer();
    AuthResponse ia, ib, ic;
    auto a = player("Hal", &ia);
    auto b = player("Ida", &ib);
    auto c = player("Jon", &ic);
    settle({a.get(), b.get(), c.get()});
    // a invites everyone, and c separately invites b. b then holds two invitations when it accepts
    // a's.
    a->send(CmsgInviteAll(InviteAllRequest{0}).encode());
    c->send(CmsgInvite(InviteRequest{0, 1, ib.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(b->waitFor(inv));
    ASSERT_TRUE(c->waitFor(inv));
    settle({a.get(), b.get(), c.get()});
    b->send(CmsgAccept(AcceptRequest{ia.id, 1}).encode());
    SmsgAccepted acc;
    ASSERT_TRUE(a->waitFor(acc));
    EXPECT_EQ(acc.hostFlag, 1);
    // Ida's entry for Jon's invitation goes before the match is set up.
    SmsgUninvited un;
    ASSERT_TRUE(b->expect(un)) << b->lastOpcode;
    EXPECT_EQ(un.id, ic.id);
    ASSERT_TRUE(b->expect(acc)) << b->lastOpcode;
    EXPECT_EQ(acc.hostFlag, 0);
    EXPECT_EQ(acc.opponentId, ia.id);
    // Jon loses Hal's invitation.
    ASSERT_TRUE(c->expect(un));
    EXPECT_EQ(un.id, ia.id);
    // Busy players cannot be invited.
    c->send(CmsgInvite(InviteRequest{0, 1, ia.id}).encode());
    SmsgChat notice;
    ASSERT_TRUE(c->waitFor(notice));
    EXPECT_EQ(notice.sender, "*");
}

TEST_F(ServerProtocol, ReadyChecksEveryPlacementThenStartsBoth) {
    startServer();
    AuthResponse ia, ib;
    auto a = player("Kim", &ia);
    auto b = player("Lou", &ib);
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);

    std::vector<PiecePosition> good = kickOffPieces(1);
    ASSERT_EQ(good.size(), 5u);
    struct Case {
        const char* what;
        std::function<void(std::vector<PiecePosition>&)> spoil;
    };
    // Each case spoils one thing in a valid host placement. Every one must be refused with a
    // "Ready refused" notice, and the opponent hears nothing.
    const std::vector<Case> cases = {
        {"four pieces", [](auto& p) { p.pop_back(); }},
        {"opponent's piece", [](auto& p) { p[0].index = 5; }},
        {"a piece twice", [](auto& p) { p[1].index = p[0].index; }},
        {"off the table", [](auto& p) { p[0].position.x = -100; }},
        {"overhanging the edge", [](auto& p) { p[0].position.x = 10; }},
        {"on the other half", [](auto& p) { p[2].position.y = 1100; }},
        {"overlapping", [](auto& p) { p[3].position = p[2].position; }},
        {"NaN", [](auto& p) { p[4].position.x = nan_; }},
        {"infinity", [](auto& p) { p[4].position.y = inf_; }},
        {"index out of range", [](auto& p) { p[4].index = 4000000000u; }},
    };
    for (const Case& c : cases) {
        std::vector<PiecePosition> p = good;
        c.spoil(p);
        a->send(CmsgReady(ReadyRequest{p}).encode());
        SmsgChat notice;
        ASSERT_TRUE(a->expect(notice)) << c.what << " " << a->lastOpcode;
        EXPECT_EQ(notice.sender, "*") << c.what;
        EXPECT_NE(notice.text.find("Ready refused"), std::string::npos) << c.what;
    }
    EXPECT_TRUE(b->quiet());
    // The guest may not place on the host's half either.
    b->send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    SmsgChat notice;
    ASSERT_TRUE(b->expect(notice));

    // The start time must fall between wall-clock readings taken before and after, with one
    // millisecond of slack at the low end.
    auto before = std::chrono::system_clock::now();
    SmsgStart s;
    start(*a, *b, &s);
    auto after = std::chrono::system_clock::now();
    ASSERT_EQ(s.pieces.size(), 10u);
    std::vector<PiecePosition> guest = kickOffPieces(2);
    // The start lists all ten pieces by index: the host's 0 to 4 as placed, then the guest's at 5
    // to 9.
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(s.pieces[i].index, i);
        const PiecePosition& want = i < 5 ? good[i] : guest[i - 5];
        EXPECT_EQ(s.pieces[i].position.x, want.position.x);
        EXPECT_EQ(s.pieces[i].position.y, want.position.y);
    }
    auto ms = [](auto t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    EXPECT_GE(static_cast<int64_t>(s.startMs), ms(before) - 1);
    EXPECT_LE(static_cast<int64_t>(s.startMs), ms(after));
}

TEST_F(ServerProtocol, KicksAreCheckedStampedAndRelayedToBoth) {
    startServer();
    AuthResponse ia, ib;
    auto a = player("Max", &ia);
    auto b = player("Ned", &ib);
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);
    start(*a, *b);

    // The guest kicks piece 7, one of its own 5 to 9. Both players get the relay, with a kick time
    // inside the match's first minute.
    b->send(CmsgKick(KickRequest{7, Vec2d(30, -40)}).encode());
    for (TestClient* c : {a.get(), b.get()}) {
        SmsgKick k;
        ASSERT_TRUE(c->expect(k)) << c->lastOpcode;
        EXPECT_EQ(k.index, 7u);
        EXPECT_EQ(k.velocity.x, 30);
        EXPECT_EQ(k.velocity.y, -40);
        EXPECT_GE(k.kickTime, 0.0);
        EXPECT_LT(k.kickTime, 60.0);
    }
    struct Bad {
        uint32_t index;
        Vec2d v;
    };
    // All refused silently, with no notice and no close: a host piece, indices 10 and 11,
    // non-finite parts, and a velocity of length about 500.8 for (300, 401).
    const std::vector<Bad> refused = {
        {2, Vec2d(1, 1)},    {10, Vec2d(1, 1)},    {11, Vec2d(1, 1)},    {7, Vec2d(nan_, 0)},
        {7, Vec2d(0, inf_)}, {7, Vec2d(300, 401)}, {7, Vec2d(-inf_, 0)},
    };
    for (const Bad& k : refused)
        b->send(CmsgKick(KickRequest{k.index, k.v}).encode());
    EXPECT_TRUE(b->quiet());
    EXPECT_TRUE(a->quiet());
    // 500 long is allowed.
    b->send(CmsgKick(KickRequest{9, Vec2d(300, 400)}).encode());
    SmsgKick k;
    ASSERT_TRUE(a->expect(k));
    // At most 20 a second: of 40 at once, the burst of 20 passes, and one more
    // for every twentieth of a second that handling them took (a slow,
    // sanitized build takes longer).
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i)
        a->send(CmsgKick(KickRequest{1, Vec2d(1, 0)}).encode());
    a->sync(); // all of them handled
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto got = b->sync();
    EXPECT_GE(got.size(), 20u);
    // The upper bound allows 21 plus one per twentieth of a second taken, but never more than 40.
    // If handling took 0.3 s, that is 21 + 6 = 27.
    EXPECT_LE(got.size(), std::min<size_t>(40, 21 + static_cast<size_t>(took * 20)));
}

TEST_F(ServerProtocol, HostReportsAreRelayedAndTranslated) {
    // The goals here are made up: counted unchecked.
    startServer({"--goal-refusals", "0"});
    AuthResponse ia, ib;
    auto a = player("Oda", &ia);
    auto b = player("Pia", &ib);
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);
    start(*a, *b);

    CollisionPayload col;
    col.time = 1.25;
    // Index 10 is one past the ten pieces, and the collision is still relayed with both entries
    // intact.
    col.pieces = {CollisionPiece{3, Vec2d(1, 2), Vec2d(3, 4)}, CollisionPiece{10, Vec2d(5, 6), Vec2d(7, 8)}};
    a->send(HmsgCollision(col).encode());
    a->send(HmsgCollisionAfterChange(col).encode());
    HostUpdate up;
    up.pieces = {HostPieceUpdate{4, Vec2d(10, 20), Vec2d(-1, -2)}};
    a->send(HmsgUpdate(up).encode());
    a->send(HmsgGoal(GoalReport{2}).encode());
    a->send(HmsgGoal(GoalReport{1}).encode());
    a->send(HmsgGoal(GoalReport{2}).encode());
    for (TestClient* c : {a.get(), b.get()}) {
        SmsgCollision sc;
        ASSERT_TRUE(c->expect(sc)) << c->lastOpcode;
        EXPECT_EQ(sc.time, 1.25);
        ASSERT_EQ(sc.pieces.size(), 2u);
        EXPECT_EQ(sc.pieces[1].index, 10u);
        EXPECT_EQ(sc.pieces[1].second.y, 8);
        SmsgCollisionAfterChange sac;
        ASSERT_TRUE(c->expect(sac)) << c->lastOpcode;
        SmsgUpdate su;
        ASSERT_TRUE(c->expect(su)) << c->lastOpcode;
        ASSERT_EQ(su.pieces.size(), 1u);
        EXPECT_EQ(su.pieces[0].index, 4u);
        EXPECT_EQ(su.pieces[0].x, 10);
        EXPECT_EQ(su.pieces[0].y, 20);
        EXPECT_EQ(su.pieces[0].vx, -1);
        EXPECT_EQ(su.pieces[0].vy, -2);
        EXPECT_EQ(su.pieces[0].spin, 0);
        // Scores after each report: side 2 raises the guest score and side 1 the host's, so the
        // reports 2, 1, 2 give 0–1, 1–1, 1–2.
        const uint32_t scores[3][3] = {{2, 0, 1}, {1, 1, 1}, {2, 1, 2}};
        for (const auto& want : scores) {
            SmsgGoal g;
            ASSERT_TRUE(c->expect(g)) << c->lastOpcode;
            EXPECT_TRUE(g.present);
            EXPECT_EQ(g.side, want[0]);
            EXPECT_EQ(g.hostScore, want[1]);
            EXPECT_EQ(g.guestScore, want[2]);
        }
    }
}

TEST_F(ServerProtocol, BadHostReportsAndGuestHostMessagesClose) {
    struct Case {
        const char* what;
        bool fromGuest;
        std::function<WorldPacket()> packet;
    };
    // Each case must close the sender: a guest sending host messages, a collision with three
    // pieces, a NaN time, index 11, an infinite velocity, an empty update, and goal side 3.
    const std::vector<Case> cases = {
        {"guest collision", true, [] { return HmsgCollision(CollisionPayload{}).encode(); }},
        {"guest goal", true, [] { return HmsgGoal(GoalReport{2}).encode(); }},
        {"three pieces", false,
         [] {
             CollisionPayload c;
             c.pieces.resize(3);
             return HmsgCollision(c).encode();
         }},
        {"NaN time", false,
         [] {
             CollisionPayload c;
             c.time = nan_;
             return HmsgCollision(c).encode();
         }},
        {"index 11", false,
         [] {
             HostUpdate u;
             u.pieces = {HostPieceUpdate{11, Vec2d(), Vec2d()}};
             return HmsgUpdate(u).encode();
         }},
        {"infinite velocity", false,
         [] {
             HostUpdate u;
             u.pieces = {HostPieceUpdate{1, Vec2d(), Vec2d(inf_, 0)}};
             return HmsgUpdate(u).encode();
         }},
        {"no pieces", false, [] { return HmsgUpdate(HostUpdate{}).encode(); }},
        {"side 3", false, [] { return HmsgGoal(GoalReport{3}).encode(); }},
    };
    startServer();
    int n = 0;
    // A new pair of accounts for each case, since each case disconnects one of them.
    for (const Case& c : cases) {
        AuthResponse ia, ib;
        std::string suffix = std::to_string(n++);
        auto a = player("host" + suffix, &ia);
        auto b = player("guest" + suffix, &ib);
        settle({a.get(), b.get()});
        setUp(*a, ia.id, *b, ib.id);
        start(*a, *b);
        TestClient& sender = c.fromGuest ? *b : *a;
        TestClient& other = c.fromGuest ? *a : *b;
        sender.send(c.packet());
        EXPECT_TRUE(sender.closedByServer()) << c.what;
        // The one who stays wins the match that the violator left.
        SmsgEnd end;
        EXPECT_TRUE(other.waitFor(end)) << c.what;
    }
    // One protocol violation line is expected per case.
    EXPECT_TRUE(server.waitLog("protocol violation", 5, cases.size()));
}

TEST_F(ServerProtocol, CapitulationEndsTheMatchAndCountsForBoth) {
    // The goals here are made up: counted unchecked.
    startServer({"--goal-refusals", "0"});
    AuthResponse ia, ib;
    auto a = player("Quin", &ia);
    auto b = player("Rita", &ib);
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);
    start(*a, *b);
    // The host scores once first, so the end after the guest's capitulation reports 1–0.
    a->send(HmsgGoal(GoalReport{1}).encode());
    settle({a.get(), b.get()});
    b->send(CmsgCapitulate().encode());
    for (TestClient* c : {a.get(), b.get()}) {
        SmsgCapitulate cap;
        ASSERT_TRUE(c->expect(cap)) << c->lastOpcode;
        SmsgEnd end;
        ASSERT_TRUE(c->expect(end)) << c->lastOpcode;
        EXPECT_TRUE(end.present);
        EXPECT_EQ(end.hostScore, 1u);
        EXPECT_EQ(end.guestScore, 0u);
        SmsgChat notice;
        ASSERT_TRUE(c->expect(notice));
        EXPECT_EQ(notice.sender, "*");
        EXPECT_NE(notice.text.find("Quin wins"), std::string::npos) << notice.text;
    }
    // Host messages after the end are ignored, and both are idle again.
    a->send(HmsgGoal(GoalReport{1}).encode());
    EXPECT_TRUE(a->quiet());
    b->send(CmsgInvite(InviteRequest{0, 1, ia.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(a->expect(inv));

    a->close();
    b->close();
    // The test waits until both departures are logged, so the two accounts are offline again.
    // Otherwise the logins below would be refused as "Already online".
    ASSERT_TRUE(server.waitLog("left from", 5, 2));
    TestClient again;
    ASSERT_TRUE(again.connect(server.port()));
    AuthResponse r = again.login("Quin", "secret-Quin");
    // The stored counters now differ between the winner and the loser: {1, 1, 0, 0} against {1, 0,
    // 1, 0}.
    EXPECT_EQ(r.values, (std::array<uint32_t, 4>{1, 1, 0, 0}));
    TestClient other;
    ASSERT_TRUE(other.connect(server.port()));
    r = other.login("Rita", "secret-Rita");
    EXPECT_EQ(r.values, (std::array<uint32_t, 4>{1, 0, 1, 0}));
}

TEST_F(ServerProtocol, MatchEndsAtItsTimeAndLeavingCounts) {
    // A half-second match runs out with no goals and both players get its end. The log line below
    // records it as drawn by time.
    startServer({"--match-seconds", "0.5"});
    AuthResponse ia, ib, ic, id;
    auto a = player("Sam", &ia);
    auto b = player("Tia", &ib);
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);
    start(*a, *b);
    for (TestClient* c : {a.get(), b.get()}) {
        SmsgEnd end;
        ASSERT_TRUE(c->waitFor(end, 10));
        EXPECT_EQ(end.hostScore, 0u);
        EXPECT_EQ(end.guestScore, 0u);
    }
    // Leaving a set-up cancels it for the other; leaving a match loses it.
    setUp(*a, ia.id, *b, ib.id);
    b->close();
    SmsgCancel cancel;
    ASSERT_TRUE(a->waitFor(cancel));
    auto c = player("Uma", &ic);
    auto d = player("Vic", &id);
    settle({c.get(), d.get()});
    setUp(*c, ic.id, *d, id.id);
    start(*c, *d);
    c->close();
    SmsgEnd end;
    ASSERT_TRUE(d->waitFor(end));
    // c hosted and left during play, so the guest is credited with the win by disconnect.
    ASSERT_TRUE(server.waitLog("match result: Uma 0 - 0 Vic, won by the guest (disconnect)"));
    ASSERT_TRUE(server.waitLog("match result: Sam 0 - 0 Tia, drawn (time)"));
}

TEST_F(ServerProtocol, OpenInvitationsAreCapped) {
    startServer({"--max-invitations", "2"});
    AuthResponse ia, ib, ic, id;
    auto a = player("Abe", &ia);
    auto b = player("Bo", &ib);
    auto c = player("Cy", &ic);
    auto d = player("Di", &id);
    settle({a.get(), b.get(), c.get(), d.get()});
    // With a cap of two and three others online, inviting all sends two invitations and one notice
    // back to the inviter.
    a->send(CmsgInviteAll(InviteAllRequest{0}).encode());
    auto got = a->sync();
    ASSERT_EQ(got.size(), 1u);
    SmsgChat notice;
    ASSERT_TRUE(SmsgChat::decode(*got[0], notice));
    EXPECT_EQ(notice.text, "Too many open invitations");
    size_t invited = b->sync().size() + c->sync().size() + d->sync().size();
    EXPECT_EQ(invited, 2u);
    // A withdrawn invitation makes room again.
    a->send(CmsgCancel().encode());
    // After the cancel frees room, one more invitation goes out with no notice to the inviter.
    a->send(CmsgInvite(InviteRequest{0, 1, id.id}).encode());
    EXPECT_TRUE(a->quiet());
    SmsgInvited inv;
    ASSERT_TRUE(d->waitFor(inv));
}

TEST_F(ServerProtocol, SeveralLoopThreadsServeAMatch) {
    startServer({"--threads", "3"});
    AuthResponse ia, ib;
    auto a = player("Tom", &ia);
    auto b = player("Ulf", &ib);
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);
    start(*a, *b);
    for (int i = 0; i < 10; ++i)
        b->send(CmsgKick(KickRequest{5, Vec2d(i, 0)}).encode());
    // Syncing the sender first makes sure all ten kicks were handled before the receiver's
    // messages are read and checked for order.
    b->sync();
    auto got = a->sync();
    ASSERT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        SmsgKick k;
        ASSERT_TRUE(SmsgKick::decode(*got[i], k));
        EXPECT_EQ(k.velocity.x, i) << "kicks relayed out of order";
    }
}

TEST_F(ServerProtocol, CancelDuringSetUpReturnsBothToTheLobby) {
    startServer();
    AuthResponse ia, ib;
    auto a = player("Wes", &ia);
    auto b = player("Xia", &ib);
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);
    b->send(CmsgCancel().encode());
    SmsgCancel cancel;
    ASSERT_TRUE(a->expect(cancel));
    ASSERT_TRUE(b->expect(cancel));
    // Idle again: a new invitation works.
    a->send(CmsgInvite(InviteRequest{0, 1, ib.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(b->expect(inv));
}

TEST_F(ServerProtocol, MalformedFramesCloseTheConnectionAndOthersGoOn) {
    startServer();
    auto watcher = player("Yan");
    PingRequest ping;
    std::vector<uint8_t> auth = bytesOf(CmsgAuth(AuthRequest{"a", "b"}).encode());
    // Raising the size's low byte and adding one zero byte keeps the frame complete. The payload
    // then holds one byte that the login decoder does not consume.
    auth[3] += 1; // one byte left over
    auth.push_back(0);
    // The payload holds only a 4-byte string length of 9, so reading the string would run past the
    // end.
    std::vector<uint8_t> shortChat = frame(4 + 4, CMSG_CHAT, {0, 0, 0, 9}); // string longer than the payload
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"opcode 0", frame(4, 0)},
        {"unknown opcode", frame(4, 99)},
        {"opcode 42", frame(4, 42)},
        {"a server message", frame(4, SMSG_AUTH_RESPONSE)},
        {"size below 4", frame(3, CMSG_PING)},
        {"4 GB payload", frame(0xFFFFFFFFu, CMSG_CHAT)},
        {"over the cap", frame(4 + 4097, CMSG_CHAT)},
        {"leftover bytes", auth},
        {"ends early", shortChat},
        {"ping too short", frame(4 + 3, CMSG_PING, {1, 2, 3})},
    };
    for (const auto& c : cases) {
        TestClient t;
        ASSERT_TRUE(t.connect(server.port()));
        t.sendRaw(c.second.data(), c.second.size());
        EXPECT_TRUE(t.closedByServer()) << c.first;
    }
    // Every malformed frame must be logged as a protocol violation. The logged-in watcher must
    // stay connected and undisturbed.
    EXPECT_TRUE(server.waitLog("protocol violation from 127.0.0.1:", 5, cases.size()));
    EXPECT_TRUE(watcher->sync().size() <= 1u);
    EXPECT_FALSE(watcher->syncFailed);
}

TEST_F(ServerProtocol, FramesSplitIntoSingleBytesStillWork) {
    startServer();
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    std::vector<uint8_t> bytes = bytesOf(CmsgAuth(AuthRequest{"Zed", "pw"}).encode());
    for (uint8_t b : bytes) {
        // Each byte is sent alone with a 2 ms gap, so the server must put the frame together
        // across many reads.
        c.sendRaw(&b, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SmsgAuthResponse r;
    ASSERT_TRUE(c.expect(r, 20)) << c.lastOpcode;
    EXPECT_EQ(r.name, "Zed");
}

TEST_F(ServerProtocol, DeadlinesCloseSlowStartsSilentPlayersAndHalfFrames) {
    // Three clients hit three different deadlines: a 3-byte partial header, a connection that
    // never logs in, and a player who logs in and then sends nothing.
    startServer({"--frame-timeout", "0.5", "--login-timeout", "1", "--idle-timeout", "1"});
    TestClient half, nologin, silent;
    ASSERT_TRUE(half.connect(server.port()));
    uint8_t three[3] = {0, 0, 0};
    half.sendRaw(three, 3);
    ASSERT_TRUE(nologin.connect(server.port()));
    ASSERT_TRUE(silent.connect(server.port()));
    ASSERT_EQ(silent.login("Ola", "pw").name, "Ola");
    EXPECT_TRUE(half.closedByServer(10));
    EXPECT_TRUE(nologin.closedByServer(10));
    EXPECT_TRUE(silent.closedByServer(10));
    EXPECT_TRUE(server.waitLog("frame not completed in time"));
    EXPECT_TRUE(server.waitLog("no login in time"));
    EXPECT_TRUE(server.waitLog("silent for too long"));
}

TEST_F(ServerProtocol, ConnectionCapsAndMessageRate) {
    startServer({"--max-per-address", "2", "--msg-rate", "5", "--msg-burst", "5"});
    TestClient a, b, c;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_TRUE(b.connect(server.port()));
    ASSERT_TRUE(c.connect(server.port()));
    EXPECT_TRUE(c.closedByServer());
    EXPECT_TRUE(server.waitLog("connections from that address"));
    // A freed place can be taken again.
    b.close();
    // The "|| true" makes this wait a pause only: the test goes on whether or not the close was
    // logged.
    ASSERT_TRUE(server.waitLog("closed by the peer") || true);
    TestClient d;
    bool admitted = false;
    // The server may not yet have noticed the freed place. The test reconnects until a connection
    // stays open for half a second without being closed.
    for (int i = 0; i < 100 && !admitted; ++i) {
        ASSERT_TRUE(d.connect(server.port()));
        admitted = d.quiet(0.5);
    }
    EXPECT_TRUE(admitted);
    // Twenty pings against a burst of five and a rate of five a second must get the sender closed.
    for (int i = 0; i < 20; ++i) {
        PingRequest p;
        a.send(CmsgPing(p).encode());
    }
    EXPECT_TRUE(a.closedByServer());
    EXPECT_TRUE(server.waitLog("message rate over the limit"));
}

TEST_F(ServerProtocol, AReaderThatNeverReadsIsDisconnected) {
    // The message limits are set out of reach, so only the 4096-byte write limit can cut off this
    // client.
    startServer({"--write-limit", "4096", "--msg-rate", "1000000", "--msg-burst", "1000000"});
    TestClient c;
    ASSERT_TRUE(c.connect(server.port(), 4096));
    std::vector<uint8_t> ping = bytesOf(CmsgPing(PingRequest{}).encode());
    std::vector<uint8_t> many;
    for (int i = 0; i < 4096; ++i)
        many.insert(many.end(), ping.begin(), ping.end());
    bool closed = false;
    // Sends 4096 pings per write and never reads the pongs. It stops when a send fails or the
    // server logs the slow reader, for at most 400 rounds.
    for (int round = 0; round < 400 && !closed; ++round) {
        closed = !c.sendRaw(many.data(), many.size());
        closed = closed || server.log().find("slow reader") != std::string::npos;
    }
    EXPECT_TRUE(server.waitLog("slow reader"));
    auto other = player("Pat");
    EXPECT_TRUE(other->quiet());
}

TEST_F(ServerProtocol, StatisticsLineCountsConnectionsPlayersAndMatches) {
    startServer({"--stats", "0.2"});
    AuthResponse ia, ib;
    auto a = player("Ava", &ia);
    auto b = player("Bud", &ib);
    TestClient anonymous;
    ASSERT_TRUE(anonymous.connect(server.port()));
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);
    // The client that never logged in counts as a connection but not a player, and a set-up counts
    // as a match before it starts.
    EXPECT_TRUE(server.waitLog("stats: 3 connections, 2 players, 1 matches"));
}

TEST_F(ServerProtocol, TimeServiceAnswersOnTheSamePort) {
    startServer();
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SntpTimestamp sent = sntpNow();
    auto request = buildSntpRequest(sent);
    // An SNTP request is 48 bytes, sent to the game's port number over UDP. The reply buffer is
    // larger than 48 so that a longer reply is not cut short.
    ASSERT_EQ(sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 48);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    uint8_t reply[68];
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    SntpTimestamp destination = sntpNow();
    ::close(fd);
    SntpReply r;
    ASSERT_EQ(parseSntpReply(reply, static_cast<size_t>(n), sent, r), SntpReplyCheck::Ok);
    EXPECT_EQ(r.mode, 4);
    EXPECT_EQ(r.stratum, 1);
    // Server and test share one machine, so the clock offset computed from the four timestamps
    // must be under 50 ms.
    EXPECT_LT(std::fabs(sntpOffset(r.originate, r.receive, r.transmit, destination)), 0.05);
}

TEST_F(ServerProtocol, InterruptEndsRunningMatchesAndStoresTheResult) {
    // The goals here are made up: counted unchecked.
    startServer({"--goal-refusals", "0"});
    AuthResponse ia, ib;
    auto a = player("Ray", &ia);
    auto b = player("Sue", &ib);
    settle({a.get(), b.get()});
    setUp(*a, ia.id, *b, ib.id);
    start(*a, *b);
    a->send(HmsgGoal(GoalReport{2}).encode());
    settle({a.get(), b.get()});
    // SIGINT stops at once (SIGTERM drains: see drain_test.cpp).
    EXPECT_EQ(server.stop(SIGINT), 0);
    for (TestClient* c : {a.get(), b.get()}) {
        SmsgEnd end;
        ASSERT_TRUE(c->waitFor(end));
        EXPECT_EQ(end.guestScore, 1u);
        EXPECT_TRUE(c->closedByServer());
    }
    EXPECT_TRUE(server.waitLog("match result: Ray 0 - 1 Sue, won by the guest (shutdown)"));
    EXPECT_TRUE(server.waitLog("database closed"));
    // After a restart, the guest's win from the interrupted match is still stored with its
    // account.
    ASSERT_TRUE(server.start(fastHashArgs));
    TestClient again;
    ASSERT_TRUE(again.connect(server.port()));
    EXPECT_EQ(again.login("Sue", "secret-Sue").values, (std::array<uint32_t, 4>{1, 1, 0, 0}));
}

} // namespace
