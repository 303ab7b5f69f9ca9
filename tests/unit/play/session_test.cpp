// The client's session logic against a scripted server on a loopback socket:
// every handler of the lobby and the match, and bad input from a hostile
// server, which is refused with a log line and changes nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/clientsession.h"
#include "net/sntp/sntpwire.h"
#include "net/timer.h"
#include "net/worldsocket.h"
#include "play/clientplay.h"
#include "play/modelsession.h"
#include "play/watchedmatch.h"
#include "record/mapfiles.h"
#include "unit/net/logcapture.h"
#include "unit/net/sockets/loopback.h"

namespace {

struct Recorder : PlayListener {
    std::vector<std::string> calls;
    std::vector<std::string> players;     // lines now in the players list
    std::vector<std::string> invitations; // inviters now listed
    std::vector<std::string> chat;
    std::vector<std::string> refused;
    std::vector<std::string> reasons; // of the refusals, in order
    int goals = 0;

    void onAuthenticated(const Player& me) override { calls.push_back("auth " + me.name); }
    void onAuthRefused(const std::string& reason) override { calls.push_back("refused " + reason); }
    void onPlayersCleared() override { players.clear(); }
    void onPlayerAdded(const Player&, const std::string& line) override { players.push_back(line); }
    void onPlayerRemoved(const Player& p) override {
        for (auto it = players.begin(); it != players.end(); ++it)
            if (*it == p.name || *it == p.name + " (you)") {
                players.erase(it);
                return;
            }
    }
    void onInvitationAdded(const Player& p) override { invitations.push_back(p.name); }
    void onInvitationRemoved(const Player& p) override {
        for (auto it = invitations.begin(); it != invitations.end(); ++it)
            if (*it == p.name) {
                invitations.erase(it);
                return;
            }
    }
    void onChatLine(const std::string& line) override { chat.push_back(line); }
    void onMatchSetUp(bool host, const Player*) override {
        calls.push_back(host ? "setup host" : "setup guest");
    }
    void onMatchSetUpFailed(const std::string&) override { calls.push_back("setup failed"); }
    void onSetUpCancelled() override { calls.push_back("cancelled"); }
    void onMatchStarted() override { calls.push_back("started"); }
    void onKick(const SmsgKick&) override { calls.push_back("kick"); }
    void onCollision(const CollisionPayload&, bool afterChange) override {
        calls.push_back(afterChange ? "collision after change" : "collision");
    }
    void onGoal(int side, int h, int g) override {
        ++goals;
        calls.push_back("goal " + std::to_string(side) + " " + std::to_string(h) + ":" + std::to_string(g));
    }
    void onCapitulated(bool byMe) override { calls.push_back(byMe ? "capitulated by me" : "capitulated"); }
    void onMatchEnded(int h, int g) override {
        calls.push_back("end " + std::to_string(h) + ":" + std::to_string(g));
    }
    void onDisconnected() override { calls.push_back("disconnected"); }
    void onRefused(const char* op, const std::string& why) override {
        refused.push_back(op);
        reasons.push_back(why);
    }
    void onMapRefused(const std::string& text) override { mapRefused.push_back(text); }
    std::vector<std::string> mapRefused;
    void onReconnected(bool inMatch) override { calls.push_back(inMatch ? "back to the match" : "back"); }
    void onRoom(const std::string& room, uint32_t online) override {
        calls.push_back("room " + room + " " + std::to_string(online));
    }

    bool saw(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }
};

template <class M> std::vector<uint8_t> frame(const M& m) {
    WorldPacket p = m.encode();
    return frameBytes(M::opcode, std::vector<uint8_t>(p.contents(), p.contents() + p.size()));
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socket.connect("127.0.0.1", listener.port(), session));
        peer = listener.accept();
        ASSERT_TRUE(peer && peer->valid());
        ClientPlay::Options o;
        o.queryTime = queryTime;
        o.pingEvery = std::chrono::hours(1);
        o.predictionLifetime = 0.3;
        if (resumable) {
            // A new line on the same listener at once, as the bot's client does.
            o.reconnectDelays = {std::chrono::milliseconds(0)};
            o.reconnect = [this]() -> ClientSession* {
                ClientSession* s = nullptr;
                if (!socket.connect("127.0.0.1", listener.port(), s))
                    return nullptr;
                delete session;
                session = s;
                alive = true;
                return s;
            };
        }
        play = std::make_unique<ClientPlay>(session, rec, o);
        session->setHandler(play.get());
        play->tick(); // the first ping goes at once
        auto ping = peer->readFrame();
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->getOpcode(), uint32_t(CMSG_PING));
    }

    void TearDown() override {
        if (session && play->session())
            session->setHandler(nullptr);
        play.reset();
        socket.stop();
        delete session;
    }

    // Handles what arrives until the condition holds.
    template <class F> bool pump(F condition) {
        return waitFor([&] {
            if (alive && !session->update())
                alive = false;
            play->tick();
            return condition();
        });
    }
    // Sends a message and handles packets until the session has taken it.
    template <class M> void deliver(const M& m) {
        peer->send(frame(m));
        // A chat line behind it tells when everything before it was handled.
        SmsgChat marker;
        marker.sender = "*";
        marker.text = "marker " + std::to_string(++markers);
        peer->send(frame(marker));
        const std::string want = "*: " + marker.text;
        ASSERT_TRUE(pump([&] { return !rec.chat.empty() && rec.chat.back() == want; }));
        rec.chat.pop_back();
    }
    std::unique_ptr<WorldPacket> next() { return peer->readFrame(std::chrono::seconds(5)); }

    // The model's report of a kick, among the next few packets the game sends.
    bool nextKickReport(HmsgCollisionAfterChange& r) {
        for (int i = 0; i < 5; ++i) {
            auto p = next();
            if (!p)
                return false;
            if (p->getOpcode() == uint32_t(HMSG_COLLISION_AFTER_CHANGE))
                return HmsgCollisionAfterChange::decode(*p, r);
        }
        return false;
    }

    void login(const std::string& name = "ann", uint32_t id = 7) {
        SmsgAuthResponse auth;
        auth.name = name;
        auth.id = id;
        auth.values = {1, 2, 3, 4};
        deliver(auth);
        auto req = next();
        ASSERT_TRUE(req);
        EXPECT_EQ(req->getOpcode(), uint32_t(CMSG_PLAYERSLIST));
        if (offerExtensions) {
            SmsgExtensions offer;
            offer.extensions = {{"end-reason", 1}};
            if (resumable)
                offer.extensions.push_back({"resume", 1});
            deliver(offer);
            auto taken = next();
            ASSERT_TRUE(taken);
            EXPECT_EQ(taken->getOpcode(), uint32_t(CMSG_EXTENSIONS));
        }
        SmsgPlayersList list;
        list.players = {{7, name}, {9, "bob"}};
        deliver(list);
    }

    void setUp(bool host) {
        login();
        SmsgAccepted acc;
        acc.opponentId = 9;
        acc.hostFlag = host ? 1 : 0;
        deliver(acc);
        ASSERT_EQ(play->phase(), ClientPlay::Phase::setUp);
    }

    static uint64_t nowMs() {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    }

    SmsgStart startMessage() {
        SmsgStart s;
        s.startMs = nowMs();
        for (uint32_t i = 0; i < 10; ++i) {
            const Piece& d = play->match()->kickOff().dibs[i];
            s.pieces.push_back({i, Vec2d(d.mpos.x, d.mpos.y)});
        }
        return s;
    }

    void start(bool host = false) {
        setUp(host);
        deliver(startMessage());
        ASSERT_EQ(play->phase(), ClientPlay::Phase::playing);
    }

    // The next packet the game sends with this opcode, past pings and the like.
    std::unique_ptr<WorldPacket> nextOf(uint32_t opcode) {
        for (int i = 0; i < 5; ++i) {
            auto p = next();
            if (!p || p->getOpcode() == opcode)
                return p;
        }
        return nullptr;
    }
    static SmsgResumeToken token(char fill) {
        ResumeTokenInfo t;
        t.token.assign(resumeTokenBytes, fill);
        return SmsgResumeToken(t);
    }

    bool queryTime = false;       // ask the default time server at the start
    bool resumable = false;       // the game gets back on a new line after a drop
    bool offerExtensions = false; // the server offers one after the login, as ours does
    Listener listener;
    WorldSocket socket;
    ClientSession* session = nullptr;
    bool alive = true; // false once Update said the session ended
    std::unique_ptr<Peer> peer;
    Recorder rec;
    std::unique_ptr<ClientPlay> play;
    int markers = 0;
};

class SessionResumed : public Session {
protected:
    void SetUp() override {
        resumable = true;
        offerExtensions = true;
        Session::SetUp();
    }
};

// A set-up ends with its line. The server's new token comes only once stored,
// and a new match may be set up and begin before it: the token must not end
// that match as if it were the one left behind.
TEST_F(SessionResumed, ANewMatchBegunBeforeTheNewTokenGoesOn) {
    setUp(true);
    deliver(token('a'));
    ASSERT_TRUE(play->canResume());
    peer.reset(); // the server's end of the line goes
    ASSERT_TRUE(pump([&] { return play->reconnecting() && session && alive; }));
    peer = listener.accept();
    ASSERT_TRUE(peer && peer->valid());
    auto resume = nextOf(CMSG_RESUME);
    ASSERT_TRUE(resume);

    SmsgAuthResponse auth;
    auth.name = "ann";
    auth.id = 7;
    deliver(auth);
    EXPECT_TRUE(rec.saw("cancelled"));
    EXPECT_TRUE(rec.saw("back"));
    EXPECT_EQ(play->phase(), ClientPlay::Phase::lobby);
    EXPECT_FALSE(play->reconnecting());
    EXPECT_FALSE(play->canResume()) << "the old token is spent";

    SmsgAccepted acc;
    acc.opponentId = 9;
    acc.hostFlag = 1;
    deliver(acc);
    deliver(startMessage());
    ASSERT_EQ(play->phase(), ClientPlay::Phase::playing);
    deliver(token('b'));
    EXPECT_EQ(play->phase(), ClientPlay::Phase::playing);
    EXPECT_FALSE(rec.saw("end 0:0"));
    EXPECT_TRUE(play->canResume());
}

TEST_F(Session, LoginFillsTheLobbyAndASecondAuthResponseIsIgnored) {
    login();
    EXPECT_TRUE(rec.saw("auth ann"));
    EXPECT_EQ(rec.players, (std::vector<std::string>{"ann (you)", "bob"}));
    const Player* me = play->me();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->values[2], 3u);

    SmsgAuthResponse again;
    again.name = "mallory";
    again.id = 99;
    deliver(again);
    EXPECT_EQ(play->me(), me);
    EXPECT_EQ(play->me()->name, "ann");
    EXPECT_EQ(rec.refused, std::vector<std::string>{"SMSG_AUTH_RESPONSE"});

    // A list without anyone but us: the others go, our record stays.
    SmsgPlayersList list;
    list.players = {{7, "ann"}};
    deliver(list);
    EXPECT_EQ(rec.players, std::vector<std::string>{"ann (you)"});
    EXPECT_EQ(play->me(), me);
    SmsgPlayersList none;
    deliver(none);
    EXPECT_TRUE(rec.players.empty());
}

TEST_F(Session, ARefusedLoginKeepsTheConnectionForAnotherTry) {
    SmsgAuthRefuse refuse;
    refuse.reason = "wrong password";
    deliver(refuse);
    EXPECT_TRUE(rec.saw("refused wrong password"));
    EXPECT_FALSE(play->authenticated());
    play->sendAuth("ann", "secret");
    auto req = next();
    ASSERT_TRUE(req);
    CmsgAuth auth;
    ASSERT_TRUE(CmsgAuth::decode(*req, auth));
    EXPECT_EQ(auth.login, "ann");
    EXPECT_EQ(auth.password, "secret");
}

TEST_F(Session, PlayersComeAndGoAndUnknownIdsChangeNothing) {
    login();
    SmsgAddPlayer add;
    add.id = 11;
    add.name = "cid";
    deliver(add);
    EXPECT_EQ(rec.chat.back(), "Player cid is online");
    // The same id again replaces the record and its line: no stale line left.
    add.name = "cyd";
    deliver(add);
    EXPECT_EQ(rec.players, (std::vector<std::string>{"ann (you)", "bob", "cyd"}));

    SmsgRemovePlayer rm;
    rm.id = 11;
    deliver(rm);
    EXPECT_EQ(rec.chat.back(), "Player cyd is offline");
    EXPECT_EQ(rec.players, (std::vector<std::string>{"ann (you)", "bob"}));
    const std::size_t chatLines = rec.chat.size();
    deliver(rm); // already removed: logged only
    SmsgInvited inv;
    inv.id = 11;
    deliver(inv);
    SmsgUninvited uninv;
    uninv.id = 12345;
    deliver(uninv);
    EXPECT_EQ(rec.chat.size(), chatLines);
    EXPECT_TRUE(rec.invitations.empty());

    inv.id = 9;
    deliver(inv);
    deliver(inv); // one line per inviter
    EXPECT_EQ(rec.invitations, std::vector<std::string>{"bob"});
    uninv.id = 9;
    deliver(uninv);
    EXPECT_TRUE(rec.invitations.empty());
}

TEST_F(Session, AnInvitationBeforeTheFirstPlayersListWaitsForIt) {
    SmsgAuthResponse auth;
    auth.name = "ann";
    auth.id = 7;
    deliver(auth);
    SmsgInvited inv;
    inv.id = 9;
    deliver(inv); // bob is not known yet
    EXPECT_TRUE(rec.invitations.empty());
    SmsgPlayersList list;
    list.players = {{7, "ann"}, {9, "bob"}};
    deliver(list);
    EXPECT_EQ(rec.invitations, std::vector<std::string>{"bob"});
}

TEST_F(Session, ChatAndLobbyRequestsGoOutAsTheServerReadsThem) {
    login();
    SmsgChat line;
    line.sender = "bob";
    line.text = "hello";
    deliver(line);
    EXPECT_EQ(rec.chat.back(), "bob: hello");

    play->sendChat("hi there");
    play->sendInvite(9);
    play->sendInviteAll();
    play->sendAccept(9, false);
    play->sendPing();
    CmsgChat chat;
    auto p = next();
    ASSERT_TRUE(p && CmsgChat::decode(*p, chat));
    EXPECT_EQ(chat.text, "hi there");
    CmsgInvite invite;
    p = next();
    ASSERT_TRUE(p && CmsgInvite::decode(*p, invite));
    EXPECT_EQ(invite.playerId, 9u);
    EXPECT_EQ(invite.constant1, 1u);
    p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(CMSG_INVITE_ALL));
    CmsgAccept accept;
    p = next();
    ASSERT_TRUE(p && CmsgAccept::decode(*p, accept));
    EXPECT_EQ(accept.inviterId, 9u);
    EXPECT_EQ(accept.flag, 0u);
    CmsgPing ping;
    p = next();
    ASSERT_TRUE(p && CmsgPing::decode(*p, ping));
    EXPECT_GT(ping.sendTime, 0u);
}

TEST_F(Session, AcceptanceSetsUpTheMatchAndReadySendsTheOwnHalf) {
    for (bool host : {true, false}) {
        if (!host) {
            SmsgEnd end;
            deliver(end); // back to the lobby
        } else {
            login();
        }
        SmsgAccepted acc;
        acc.opponentId = 9;
        acc.hostFlag = host ? 1 : 0;
        deliver(acc);
        EXPECT_TRUE(rec.saw(host ? "setup host" : "setup guest"));
        EXPECT_EQ(play->side(), host ? 1 : 2);
        ASSERT_TRUE(play->opponent());
        EXPECT_EQ(play->opponent()->name, "bob");

        // A piece dragged to the other half cannot be readied.
        const int own = host ? 2 : 7;
        Piece& d = play->match()->world().dibs[static_cast<std::size_t>(own)];
        const MyVector3<double> kickOff = d.mpos;
        const double otherY = play->match()->world().dibs[static_cast<std::size_t>(host ? 7 : 2)].mpos.y;
        d.setPosition(MyVector3<double>(kickOff.x, otherY, 0));
        EXPECT_FALSE(play->sendReady());
        // The middle line is both sides' (the server's rule): a piece on it
        // may stand there, a hair beyond it may not.
        const double middle = 600.0;
        EXPECT_TRUE(play->onOwnHalf(own, MyVector3<double>(kickOff.x, middle, 0)));
        EXPECT_FALSE(
            play->onOwnHalf(own, MyVector3<double>(kickOff.x, host ? middle + 0.001 : middle - 0.001, 0)));
        d.setPosition(MyVector3<double>(kickOff.x + 10, kickOff.y, 0));
        ASSERT_TRUE(play->sendReady());
        CmsgReady ready;
        auto p = next();
        ASSERT_TRUE(p && CmsgReady::decode(*p, ready));
        ASSERT_EQ(ready.pieces.size(), 5u);
        for (uint32_t k = 0; k < 5; ++k)
            EXPECT_EQ(ready.pieces[k].index, (host ? 0u : 5u) + k);
        EXPECT_EQ(ready.pieces[static_cast<std::size_t>(own % 5)].position.x, kickOff.x + 10);
    }
}

TEST_F(Session, AFieldThatWillNotLoadLeavesTheLobbyAsItWas) {
    socket.stop();
    ClientPlay::Options o;
    o.queryTime = false;
    o.arrangement = "/nonexistent/default.arr";
    Recorder r2;
    ClientPlay broken(nullptr, r2, o);
    SmsgAuthResponse auth;
    auth.name = "ann";
    broken.handle(auth);
    SmsgAccepted acc;
    broken.handle(acc);
    EXPECT_TRUE(r2.saw("setup failed"));
    EXPECT_EQ(broken.phase(), ClientPlay::Phase::lobby);
    EXPECT_EQ(broken.match(), nullptr);
}

TEST_F(Session, BadStartsAreRefusedAndAGoodOneStartsTheMatchOnce) {
    setUp(false);
    SmsgKick early;
    early.index = 3;
    deliver(early); // a kick before the start
    EXPECT_EQ(rec.refused.back(), "SMSG_KICK");

    SmsgStart s = startMessage();
    SmsgStart fewer = s;
    fewer.pieces.pop_back();
    SmsgStart more = s;
    more.pieces.push_back({10, Vec2d(1, 1)});
    SmsgStart twice = s;
    twice.pieces[3].index = 4;
    SmsgStart nan = s;
    nan.pieces[2].position.x = std::numeric_limits<double>::quiet_NaN();
    for (const SmsgStart* bad : {&fewer, &more, &twice, &nan}) {
        deliver(*bad);
        EXPECT_EQ(play->phase(), ClientPlay::Phase::setUp);
    }
    EXPECT_FALSE(rec.saw("started"));

    s.pieces[6].position = Vec2d(400, 500);
    deliver(s);
    EXPECT_TRUE(rec.saw("started"));
    EXPECT_EQ(play->match()->world().dibs[6].mpos.x, 400.0);
    EXPECT_EQ(play->model(), nullptr) << "a guest runs no model";
    const std::size_t refusedBefore = rec.refused.size();
    deliver(s); // a second start
    EXPECT_EQ(rec.refused.size(), refusedBefore + 1);
    EXPECT_EQ(rec.refused.back(), "SMSG_START");
}

TEST_F(Session, KicksMoveTheRunningWorldAndBadReportsAreRefusedByName) {
    start();
    const double t0 = play->matchTime();
    SmsgKick kick;
    kick.kickTime = t0;
    kick.index = 6;
    kick.velocity = Vec2d(0, -100);
    deliver(kick);
    EXPECT_TRUE(rec.saw("kick"));
    EXPECT_EQ(play->match()->world().dibs[6].vel.y, -100.0);

    const World before = play->sim()->world();
    const double inf = std::numeric_limits<double>::infinity();
    SmsgCollision three;
    three.time = t0;
    three.pieces = {{1, Vec2d(), Vec2d()}, {2, Vec2d(), Vec2d()}, {3, Vec2d(), Vec2d()}};
    SmsgCollision outside = three;
    outside.pieces = {{11, Vec2d(), Vec2d()}};
    SmsgCollision negative = three;
    negative.pieces = {{0xFFFFFFFFu, Vec2d(), Vec2d()}};
    SmsgCollision infPos = three;
    infPos.pieces = {{4, Vec2d(inf, 0), Vec2d()}};
    SmsgCollisionAfterChange nanVel;
    nanVel.time = t0;
    nanVel.pieces = {{10, Vec2d(450, 600), Vec2d(1, std::nan(""))}};
    SmsgCollisionAfterChange nanTime;
    nanTime.time = std::nan("");
    nanTime.pieces = {{4, Vec2d(1, 1), Vec2d()}};
    SmsgCollision farAhead = three;
    farAhead.time = t0 + 1000.0;
    farAhead.pieces = {{10, Vec2d(1, 1), Vec2d()}};
    SmsgKick badKick = kick;
    badKick.index = 11;
    SmsgKick nanKick = kick;
    nanKick.velocity.y = std::nan("");
    SmsgUpdate badUpdate;
    badUpdate.pieces = {{12, 1, 1, 1, 1, 0}};
    SmsgUpdate infSpin;
    infSpin.pieces = {{7, 300, 900, 0, 0, -inf}};
    const std::size_t refusedBefore = rec.refused.size();
    deliver(three);
    deliver(outside);
    deliver(negative);
    deliver(infPos);
    deliver(nanVel);
    deliver(nanTime);
    deliver(farAhead);
    deliver(badKick);
    deliver(nanKick);
    deliver(badUpdate);
    deliver(infSpin);
    ASSERT_EQ(rec.refused.size(), refusedBefore + 11);
    // Each report's refusal names what is wrong with it.
    const char* const named[] = {"3 pieces",
                                 "piece index 11 is out of range",
                                 "piece index -1 is out of range",
                                 "piece 4: position x is inf",
                                 "piece 10: velocity y is nan",
                                 "time is nan",
                                 "s ahead of",
                                 nullptr,
                                 nullptr,
                                 "piece index 12 is out of range",
                                 "piece 7: spin is -inf"};
    for (std::size_t i = 0; i < std::size(named); ++i) {
        if (named[i]) {
            EXPECT_NE(rec.reasons[refusedBefore + i].find(named[i]), std::string::npos)
                << rec.refused[refusedBefore + i] << ": " << rec.reasons[refusedBefore + i];
        }
    }
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(play->sim()->world().dibs[i].vel.x, before.dibs[i].vel.x) << i;
        EXPECT_EQ(play->sim()->world().dibs[i].vel.y, before.dibs[i].vel.y) << i;
        EXPECT_EQ(play->sim()->world().dibs[i].w.z, before.dibs[i].w.z) << i;
    }
    EXPECT_FALSE(rec.saw("collision")) << "a refused report is not told";
}

// A server that offered no extensions may be one that checks no host: the
// host's reports decide, at their match time. Ours checks the host, and the
// match follows the kicks alone.
class Reports : public Session, public ::testing::WithParamInterface<bool> {};

TEST_P(Reports, AreFollowedOnlyWhereTheServerOfferedNoExtensions) {
    const bool offered = GetParam();
    offerExtensions = offered;
    start();
    EXPECT_EQ(play->followsReports(), !offered);
    const double t0 = play->matchTime();
    SmsgKick kick;
    kick.kickTime = t0;
    kick.index = 6;
    kick.velocity = Vec2d(0, -100);
    deliver(kick);

    // Piece 6 as a host with other physics has it a little later.
    SmsgCollision c;
    c.time = t0 + 0.01;
    c.pieces = {{6, Vec2d(123, 456), Vec2d(7, 8)}};
    deliver(c);
    ASSERT_TRUE(rec.saw("collision"));
    ASSERT_TRUE(pump([&] { return play->sim()->world().simTime > c.time; }));
    const Piece& six = play->sim()->world().dibs[6];
    const double dt = play->sim()->world().simTime - c.time;
    if (offered) {
        EXPECT_EQ(six.vel.y, -100.0);
        EXPECT_NE(six.mpos.x, 123.0);
    } else {
        EXPECT_EQ(six.vel.x, 7.0);
        EXPECT_EQ(six.vel.y, 8.0);
        EXPECT_NEAR(six.mpos.x, 123.0 + 7.0 * dt, 1e-9) << "carried forward to now";
        EXPECT_NEAR(six.mpos.y, 456.0 + 8.0 * dt, 1e-9);
    }

    // A report for a moment still ahead waits for it, and a report after
    // a change voids it; an update counts at once, spin included.
    const Piece home8 = play->match()->kickOff().dibs[8];
    SmsgCollision ahead;
    ahead.time = play->matchTime() + 0.3;
    ahead.pieces = {{8, Vec2d(200, 900), Vec2d()}};
    SmsgCollision ahead2 = ahead;
    ahead2.pieces = {{9, Vec2d(700, 900), Vec2d()}};
    deliver(ahead);
    EXPECT_EQ(play->sim()->world().dibs[8].mpos.x, home8.mpos.x) << "not before its moment";
    SmsgCollisionAfterChange change;
    change.time = play->matchTime();
    change.pieces = {{5, Vec2d(300, 800), Vec2d()}};
    deliver(change);
    deliver(ahead2);
    SmsgUpdate update;
    update.pieces = {{7, 300, 900, 0, 0, 0.5}};
    deliver(update);
    ASSERT_TRUE(pump([&] { return play->sim()->world().simTime > ahead.time; }));
    const World& w = play->sim()->world();
    EXPECT_EQ(w.dibs[8].mpos.x, home8.mpos.x) << "voided by the change";
    EXPECT_EQ(w.dibs[9].mpos.x, offered ? play->match()->kickOff().dibs[9].mpos.x : 700.0);
    EXPECT_EQ(w.dibs[5].mpos.x, offered ? play->match()->kickOff().dibs[5].mpos.x : 300.0);
    EXPECT_EQ(w.dibs[7].mpos.x, offered ? play->match()->kickOff().dibs[7].mpos.x : 300.0);
    EXPECT_EQ(w.dibs[7].w.z, offered ? 0.0 : 0.5);
    EXPECT_TRUE(rec.refused.empty()) << rec.refused.front();
}

INSTANTIATE_TEST_SUITE_P(Session, Reports, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
    return i.param ? "ExtensionsOffered" : "NoExtensionsOffered";
});

// The own kick shows at once and goes when no stamp comes back; a late kick
// of the other player glides in, never jumping by more than a radius a pass.
TEST_F(Session, OwnKicksShowAtOnceAndCorrectionsBlendIn) {
    start(false);
    ASSERT_TRUE(play->sendKick(6, MyVector3<double>(0, -200, 0)));
    auto sent = next();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->getOpcode(), uint32_t(CMSG_KICK));
    ASSERT_TRUE(pump([&] { return play->match()->world().dibs[6].vel.y == -200.0; }))
        << "shown before the server stamped it";
    // No stamp comes: taken back after the lifetime (0.3 s here).
    ASSERT_TRUE(pump([&] { return play->match()->world().dibs[6].vel.y == 0.0; }));
    const double home = play->match()->kickOff().dibs[6].mpos.y;
    ASSERT_TRUE(pump([&] { return play->match()->world().dibs[6].mpos.y == home; }));

    // Piece 1 kicked 0.4 s ago: where it is now is 0.4 s of motion ahead.
    ASSERT_TRUE(pump([&] { return play->matchTime() > 0.5; }));
    SmsgKick late;
    late.kickTime = play->matchTime() - 0.4;
    late.index = 1;
    late.velocity = Vec2d(0, 50);
    const int before = play->corrections();
    EXPECT_EQ(before, 1) << "taking the own kick back was one";
    deliver(late);
    EXPECT_EQ(play->corrections(), before + 1);
    EXPECT_GE(play->largestCorrection(), 50 * 0.4);
    const double radius = play->match()->world().dibs[1].r;
    double shown = play->match()->world().dibs[1].mpos.y;
    double simulated = play->sim()->world().dibs[1].mpos.y;
    EXPECT_LT(shown, simulated) << "the correction starts where the piece was shown";
    int passes = 0;
    const double corrected = play->sim()->world().simTime;
    double last = corrected, longestPass = 0.0;
    ASSERT_TRUE(pump([&] {
        const double s = play->match()->world().dibs[1].mpos.y;
        const double m = play->sim()->world().dibs[1].mpos.y;
        EXPECT_LE(std::fabs((s - shown) - (m - simulated)), radius) << "pass " << passes;
        shown = s;
        simulated = m;
        ++passes;
        longestPass = std::max(longestPass, play->sim()->world().simTime - last);
        last = play->sim()->world().simTime;
        return s == m && passes > 0;
    }));
    EXPECT_LE(last - corrected, ClientPlay::kBlendSeconds + longestPass)
        << "blended in within the blend time";
}

TEST_F(Session, AGoalSetsTheScoreAndTheEndReturnsToTheLobby) {
    start();
    SmsgKick kick;
    kick.kickTime = play->matchTime();
    kick.index = 10;
    kick.velocity = Vec2d(0, 50);
    deliver(kick);
    SmsgGoal goal;
    goal.present = true;
    goal.side = 1;
    goal.hostScore = 1;
    goal.guestScore = 0;
    deliver(goal);
    EXPECT_TRUE(rec.saw("goal 1 1:0"));
    EXPECT_EQ(play->hostScore(), 1);
    // The field goes back when the ball crosses the end in the match itself,
    // not at the server's word.
    play->tick();
    EXPECT_GT(play->match()->world().dibs[10].vel.y, 0.0);

    SmsgGoal badSide = goal;
    badSide.side = 3;
    deliver(badSide);
    EXPECT_EQ(rec.goals, 1);

    SmsgCapitulate cap;
    deliver(cap);
    EXPECT_TRUE(rec.saw("capitulated"));
    SmsgEnd end;
    end.present = true;
    end.hostScore = 1;
    end.guestScore = 2;
    deliver(end);
    EXPECT_TRUE(rec.saw("end 1:2"));
    EXPECT_EQ(play->phase(), ClientPlay::Phase::lobby);
    deliver(end); // no match any more
    EXPECT_EQ(rec.refused.back(), "SMSG_END");
}

TEST_F(Session, ACancelledSetUpReturnsToTheLobby) {
    setUp(true);
    SmsgCancel cancel;
    deliver(cancel);
    EXPECT_TRUE(rec.saw("cancelled"));
    EXPECT_EQ(play->phase(), ClientPlay::Phase::lobby);
}

TEST_F(Session, KicksGoOutOnlyForOwnPiecesDuringTheMatch) {
    start(false);
    EXPECT_FALSE(play->sendKick(2, MyVector3<double>(10, 0, 0))) << "the host's piece";
    EXPECT_FALSE(play->sendKick(10, MyVector3<double>(10, 0, 0))) << "the ball";
    ASSERT_TRUE(play->sendKick(7, MyVector3<double>(3000, 4000, 0)));
    CmsgKick kick;
    auto p = next();
    ASSERT_TRUE(p && CmsgKick::decode(*p, kick));
    EXPECT_EQ(kick.index, 7u);
    EXPECT_NEAR(kick.velocity.x, 300.0, 1e-9);
    EXPECT_NEAR(kick.velocity.y, 400.0, 1e-9);
    play->sendCapitulate();
    p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(CMSG_CAPITULATE));
    // The relayed surrender is ours: whoever gives up loses, whatever the score.
    deliver(SmsgCapitulate());
    EXPECT_TRUE(rec.saw("capitulated by me"));
    EXPECT_FALSE(rec.saw("capitulated"));
}

TEST_F(Session, TheHostRunsItsModelUntilTheEnd) {
    start(true);
    ASSERT_NE(play->model(), nullptr);
    EXPECT_TRUE(play->model()->running());
    // The model hears the relayed kick and reports it after the change.
    SmsgKick kick;
    kick.kickTime = play->matchTime();
    kick.index = 2;
    kick.velocity = Vec2d(0, 100);
    peer->send(frame(kick));
    HmsgCollisionAfterChange r;
    ASSERT_TRUE(nextKickReport(r));
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_EQ(r.pieces[0].index, 2u);
    EXPECT_EQ(r.pieces[0].second.y, 100.0);
    SmsgEnd end;
    deliver(end);
    EXPECT_EQ(play->model(), nullptr);
}

// The relayed kick may reach the socket before the main thread has handled
// the start that creates the model: it still reaches the model.
TEST_F(Session, AKickRightBehindTheStartReachesTheHostsModel) {
    setUp(true);
    SmsgStart s = startMessage();
    SmsgKick kick;
    kick.kickTime = 0.0;
    kick.index = 3;
    kick.velocity = Vec2d(0, 100);
    std::vector<uint8_t> both = frame(s);
    const std::vector<uint8_t> k = frame(kick);
    both.insert(both.end(), k.begin(), k.end());
    peer->send(both);
    ASSERT_TRUE(pump([&] { return play->phase() == ClientPlay::Phase::playing && rec.saw("kick"); }));
    HmsgCollisionAfterChange r;
    ASSERT_TRUE(nextKickReport(r)) << "the model never heard the kick";
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_EQ(r.pieces[0].index, 3u);
    EXPECT_EQ(r.pieces[0].second.y, 100.0);
}

// A guest has no model by design: its share of a normal match logs no error.
TEST_F(Session, AGuestsNormalMatchLogsNoError) {
    LogCapture log;
    start(false);
    SmsgKick kick;
    kick.kickTime = play->matchTime();
    kick.index = 6;
    kick.velocity = Vec2d(0, -100);
    deliver(kick);
    SmsgCollision c;
    c.time = kick.kickTime + 0.01;
    c.pieces = {{6, Vec2d(300, 700), Vec2d(0, -100)}};
    deliver(c);
    SmsgUpdate update;
    update.pieces = {{7, 300, 900, 1, 2, 0}};
    deliver(update);
    SmsgGoal goal;
    goal.present = true;
    goal.side = 2;
    goal.guestScore = 1;
    deliver(goal);
    SmsgEnd end;
    end.present = true;
    end.guestScore = 1;
    deliver(end);
    EXPECT_TRUE(rec.saw("end 0:1"));
    EXPECT_EQ(log.text().find("<font color=red"), std::string::npos) << log.text();
}

TEST_F(Session, AHugePlayersCountIsRefusedAndTheConnectionCarriesOn) {
    login();
    // Four billion entries announced in a few bytes.
    std::vector<uint8_t> payload = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 1, 'x'};
    peer->send(frameBytes(SMSG_PLAYERSLIST, payload));
    SmsgChat line;
    line.sender = "bob";
    line.text = "still here";
    deliver(line);
    EXPECT_EQ(rec.chat.back(), "bob: still here");
    EXPECT_EQ(rec.players, (std::vector<std::string>{"ann (you)", "bob"}));
}

TEST_F(Session, TheServerGoingAwayEndsTheSession) {
    start(true);
    peer->close();
    ASSERT_TRUE(pump([&] { return rec.saw("disconnected"); }));
    EXPECT_FALSE(alive);
    EXPECT_EQ(play->session(), nullptr);
    EXPECT_EQ(play->model(), nullptr);
}

// The extension offer: a session built without extensions treats it as the
// game's own unknown opcodes are treated (dropped, play goes on, nothing sent);
// with them it takes up exactly the known ones it was offered.
TEST_F(Session, TheExtensionOfferIsAnsweredOnlyWhenExtensionsAreOn) {
    login();
    // Unknown opcodes in the gap and past the table are dropped on receipt.
    peer->send(frameBytes(50, {1, 2, 3}));
    peer->send(frameBytes(OPCODE_LIMIT + 5, {}));
    SmsgExtensions offer;
    offer.extensions = {{"match-clock", 1}, {"teleport", 4}, {"resume", 1}};
    deliver(offer);
    EXPECT_TRUE(play->session()) << "still connected";
    auto answer = next();
    ASSERT_TRUE(answer);
    CmsgExtensions taken;
    ASSERT_TRUE(CmsgExtensions::decode(*answer, taken));
    std::vector<std::string> names;
    for (const ExtensionEntry& e : taken.extensions)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"match-clock", "resume"}));
    EXPECT_FALSE(play->finalUpTo());

    // A second offer on the same connection is refused and not answered.
    deliver(offer);
    EXPECT_EQ(rec.refused.back(), "SMSG_EXTENSIONS");
}

TEST_F(Session, WithoutExtensionsTheOfferGetsNoAnswerAndExtensionMessagesAreRefused) {
    // A new play on the same connection, built as a client of the 42 opcodes.
    ClientPlay::Options o;
    o.queryTime = false;
    o.pingEvery = std::chrono::hours(1);
    o.extensions = false;
    Recorder plain;
    ClientPlay spec(session, plain, o);
    session->setHandler(&spec);
    SmsgExtensions offer;
    offer.extensions = {{"match-clock", 1}, {"end-reason", 1}};
    peer->send(frame(offer));
    SmsgMatchClock tick;
    tick.time = 3.0;
    peer->send(frame(tick));
    SmsgEndReason why;
    why.reason = 1;
    peer->send(frame(why));
    SmsgChat marker;
    marker.sender = "*";
    marker.text = "after";
    peer->send(frame(marker));
    ASSERT_TRUE(waitFor([&] {
        session->update();
        return !plain.chat.empty();
    }));
    EXPECT_EQ(plain.refused, (std::vector<std::string>{"SMSG_MATCH_CLOCK", "SMSG_END_REASON"}));
    EXPECT_FALSE(spec.finalUpTo());
    EXPECT_EQ(spec.extensions(), 0u);
    // The next thing the game sends is its own ping, not an answer to the offer.
    spec.sendPing();
    auto sent = next();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->getOpcode(), uint32_t(CMSG_PING));
    session->setHandler(play.get());
}

// Rooms: the room asked for goes out right after the answer to the offer; a
// player of another room is known for its invitation without joining the
// list, and keeps it when the list comes again; bad room messages change nothing.
TEST_F(Session, RoomsKeepPlayersOfOtherRoomsOutOfTheListButTheirInvitationsIn) {
    SmsgRoom early;
    early.name = "Room 1";
    deliver(early);
    EXPECT_EQ(rec.refused.back(), "SMSG_ROOM") << "not taken up yet";
    login();
    play->setLoginRoom("Room 3");
    SmsgExtensions offer;
    offer.extensions = {{"rooms", 1}};
    deliver(offer);
    auto answer = next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getOpcode(), uint32_t(CMSG_EXTENSIONS));
    auto move = next();
    ASSERT_TRUE(move);
    CmsgRoomChange asked;
    ASSERT_TRUE(CmsgRoomChange::decode(*move, asked));
    EXPECT_EQ(asked.name, "Room 3");

    SmsgRoom here;
    here.name = "Room 3";
    here.online = 412;
    deliver(here);
    EXPECT_TRUE(rec.saw("room Room 3 412"));
    EXPECT_EQ(play->room(), "Room 3");
    EXPECT_EQ(play->online(), 412u);

    SmsgPlayerElsewhere zed;
    zed.id = 20;
    zed.name = "zed";
    zed.room = "Room 1";
    deliver(zed);
    SmsgInvited inv;
    inv.id = 20;
    deliver(inv);
    EXPECT_EQ(rec.invitations, (std::vector<std::string>{"zed"}));
    EXPECT_EQ(rec.players, (std::vector<std::string>{"ann (you)", "bob"})) << "zed is not in this room";
    SmsgPlayersList again;
    again.players = {{7, "ann"}, {9, "bob"}};
    deliver(again);
    EXPECT_EQ(rec.invitations, (std::vector<std::string>{"zed"}))
        << "a new list keeps the other room's invitation";

    // Zed comes into this room: listed once, the invitation still stands.
    SmsgAddPlayer in;
    in.id = 20;
    in.name = "zed";
    deliver(in);
    EXPECT_EQ(rec.players, (std::vector<std::string>{"ann (you)", "bob", "zed"}));
    EXPECT_EQ(rec.invitations, (std::vector<std::string>{"zed"}));

    // Zed moves on to Room 5: said so, not offline, and the invitation stands.
    zed.room = "Room 5";
    deliver(zed);
    SmsgRemovePlayer out;
    out.id = 20;
    deliver(out);
    EXPECT_EQ(rec.chat.back(), "Player zed went to Room 5");
    EXPECT_EQ(rec.players, (std::vector<std::string>{"ann (you)", "bob"}));
    EXPECT_EQ(rec.invitations, (std::vector<std::string>{"zed"}));
    ASSERT_TRUE(play->player(20));
    EXPECT_EQ(play->player(20)->name, "zed");
    // Bob leaves for good: offline, as ever.
    out.id = 9;
    deliver(out);
    EXPECT_EQ(rec.chat.back(), "Player bob is offline");

    const size_t before = rec.refused.size();
    SmsgPlayerElsewhere me = zed;
    me.id = 7;
    deliver(me);
    SmsgPlayerElsewhere noId = zed;
    noId.id = 0;
    deliver(noId);
    SmsgRoom unnamed;
    deliver(unnamed);
    SmsgRooms crowded;
    crowded.rooms = {{"Room 1", 201, 200}};
    deliver(crowded);
    EXPECT_EQ(std::vector<std::string>(rec.refused.begin() + static_cast<std::ptrdiff_t>(before),
                                       rec.refused.end()),
              (std::vector<std::string>{"SMSG_PLAYER_ELSEWHERE", "SMSG_PLAYER_ELSEWHERE", "SMSG_ROOM",
                                        "SMSG_ROOMS"}));
    EXPECT_EQ(play->room(), "Room 3");
    EXPECT_FALSE(play->sendRoomChange("")) << "not a room's name";
    EXPECT_TRUE(play->sendInviteByName("zed"));
    auto byName = next();
    ASSERT_TRUE(byName);
    CmsgInviteName invited;
    ASSERT_TRUE(CmsgInviteName::decode(*byName, invited));
    EXPECT_EQ(invited.name, "zed");
}

// The match clock: only after taking it up, only in a running match, never
// going back.
TEST_F(Session, TheMatchClockOnlyMovesForward) {
    login();
    SmsgExtensions offer;
    offer.extensions = {{"match-clock", 1}};
    deliver(offer);
    ASSERT_TRUE(next());
    SmsgMatchClock tick;
    tick.time = 1.0;
    deliver(tick);
    EXPECT_FALSE(play->finalUpTo()) << "no match is running";
    EXPECT_EQ(rec.refused.back(), "SMSG_MATCH_CLOCK");

    SmsgAccepted acc;
    acc.opponentId = 9;
    acc.hostFlag = 0;
    deliver(acc);
    deliver(startMessage());
    ASSERT_EQ(play->phase(), ClientPlay::Phase::playing);
    for (double t : {0.1, 0.2, 0.15, 0.3}) {
        tick.time = t;
        deliver(tick);
    }
    ASSERT_TRUE(play->finalUpTo());
    EXPECT_EQ(*play->finalUpTo(), 0.3);
    tick.time = 0.25;
    deliver(tick);
    EXPECT_EQ(*play->finalUpTo(), 0.3) << "an older time never takes the place of a newer one";
}

} // namespace

namespace {

// A time server that takes a request and answers only when the test says.
class HeldTimeServer {
public:
    HeldTimeServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~HeldTimeServer() { ::close(fd_); }
    std::string port() const { return std::to_string(port_); }

    bool takeRequest() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1)
            return false;
        socklen_t len = sizeof from_;
        n_ = ::recvfrom(fd_, request_, sizeof request_, 0, reinterpret_cast<sockaddr*>(&from_), &len);
        return n_ >= 48;
    }
    // Answers with a clock `ahead` seconds ahead of ours.
    bool answer(uint32_t ahead) {
        const SntpTimestamp t = SntpTimestamp::fromRaw(sntpNow().raw() + (uint64_t(ahead) << 32));
        auto reply = buildSntpReply(request_, static_cast<size_t>(n_), t, t);
        return reply && ::sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from_),
                                 sizeof from_) == static_cast<ssize_t>(reply->size());
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    uint8_t request_[100] = {};
    ssize_t n_ = 0;
    sockaddr_in from_{};
};

class SessionWithTimeServer : public Session {
protected:
    SessionWithTimeServer() {
        queryTime = true;
        saved_ = defaultTimeServer();
        setDefaultTimeServer({"127.0.0.1", timeServer.port()});
        setClockOffset(0);
    }
    ~SessionWithTimeServer() override {
        setDefaultTimeServer(saved_);
        setClockOffset(0);
    }
    HeldTimeServer timeServer;
    TimeServerAddress saved_;
};

// The start handler must not wait for the time server: the match runs on the
// offset known so far, and the answer moves both the match clock and the
// host's model clock when it comes.
TEST_F(SessionWithTimeServer, TheStartGoesOnWhileTheTimeServerIsSilentAndTakesItsAnswerLater) {
    setUp(true);
    deliver(startMessage());
    ASSERT_EQ(play->phase(), ClientPlay::Phase::playing);
    ASSERT_TRUE(rec.saw("started"));
    // The handler has returned and the server has not answered anything yet.
    EXPECT_TRUE(session->Clock().timeQueryPending());
    EXPECT_NEAR(play->matchTime(), 0.0, 2.0) << "the previous offset, 0, until the answer";
    ASSERT_NE(play->model(), nullptr);

    ASSERT_TRUE(timeServer.takeRequest());
    ASSERT_TRUE(timeServer.answer(30));
    ASSERT_TRUE(waitFor([&] { return !session->Clock().timeQueryPending(); }));
    EXPECT_NEAR(clockOffset(), 30.0, 0.5);
    EXPECT_NEAR(play->matchTime(), 30.0, 2.0);
    EXPECT_EQ(play->model()->Clock().base(), session->Clock().base()) << "the model's clock follows";
}

// A chosen field and formation: the invitation names them, the set-up loads
// them (the formation on the wide field's centre spot); files this game does
// not have are declined with the reason, never played.
TEST_F(Session, AChosenFieldIsPlayedOnlyWithTheSameFiles) {
    login();
    SmsgMatchMap early;
    early.field = "wide";
    deliver(early);
    EXPECT_EQ(rec.refused.back(), "SMSG_MATCH_MAP") << "not taken up yet";
    SmsgExtensions offer;
    offer.extensions = {{"maps", 1}};
    deliver(offer);
    auto taken = next();
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->getOpcode(), uint32_t(CMSG_EXTENSIONS));
    ASSERT_TRUE(play->extensions() & EXT_MAPS);

    MapChoice wide;
    std::string error;
    ASSERT_TRUE(record::describeMap("Data", "wide", "attack", wide, error)) << error;
    MapChoice otherWide = wide;
    otherWide.fieldHash[0] ^= 1;

    // Answers come in the order the choices went: a refusal of the second
    // leaves the first in force.
    EXPECT_TRUE(play->sendMapChoice("wide", "attack", error)) << error;
    EXPECT_TRUE(play->sendMapChoice("columns", "defence", error)) << error;
    for (int i = 0; i < 2; ++i) {
        auto sent = next();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->getOpcode(), uint32_t(CMSG_MAP_CHOICE));
    }
    SmsgMapAnswer yes;
    yes.accepted = 1;
    deliver(yes);
    SmsgMapAnswer no;
    no.text = "Map refused: the field 'columns' in the server is a different file";
    deliver(no);
    ASSERT_TRUE(play->mapChoice());
    EXPECT_EQ(play->mapChoice()->field, "wide");
    deliver(no);
    EXPECT_EQ(rec.refused.back(), "SMSG_MAP_ANSWER") << "no choice is waiting for it";
    EXPECT_FALSE(play->sendMapChoice("../wide", "attack", error));

    // An inviter the lobby does not know: nothing is kept for it.
    SmsgInvitedMap stranger;
    stranger.inviterId = 77;
    stranger.map = wide;
    deliver(stranger);
    EXPECT_EQ(rec.refused.back(), "SMSG_INVITED_MAP");
    EXPECT_EQ(play->invitationMap(77), nullptr);

    // Another file under the same name: Accept declines, saying why.
    SmsgInvitedMap told;
    told.inviterId = 9;
    told.map = otherWide;
    deliver(told);
    SmsgInvited inv;
    inv.id = 9;
    deliver(inv);
    ASSERT_NE(play->invitationMap(9), nullptr);
    EXPECT_EQ(play->invitationMapProblem(9), record::MapProblem::otherField);
    EXPECT_FALSE(play->sendAccept(9, true));
    auto decline = next();
    ASSERT_TRUE(decline);
    CmsgMapDecline d;
    ASSERT_TRUE(CmsgMapDecline::decode(*decline, d));
    EXPECT_EQ(d.inviterId, 9u);
    EXPECT_EQ(d.reason, uint32_t(MapDeclineReason::otherField));
    ASSERT_EQ(rec.mapRefused.size(), 1u);
    EXPECT_EQ(rec.mapRefused[0],
              "You cannot play bob's match: the field 'wide' in your game is a different file");
    SmsgUninvited gone;
    gone.id = 9;
    deliver(gone);
    EXPECT_EQ(play->invitationMap(9), nullptr);

    // The same files: accepted, and the set-up is on the wide field.
    told.map = wide;
    deliver(told);
    deliver(inv);
    EXPECT_EQ(play->invitationMapProblem(9), record::MapProblem::none);
    EXPECT_TRUE(play->sendAccept(9, true));
    auto accept = next();
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->getOpcode(), uint32_t(CMSG_ACCEPT));
    SmsgMatchMap map;
    static_cast<MapChoice&>(map) = wide;
    deliver(map);
    SmsgAccepted acc;
    acc.opponentId = 9;
    acc.hostFlag = 0;
    deliver(acc);
    ASSERT_EQ(play->phase(), ClientPlay::Phase::setUp);
    ASSERT_TRUE(play->matchMap());
    EXPECT_EQ(play->matchMap()->field, "wide");
    const World& w = play->match()->kickOff();
    EXPECT_EQ(w.table.width, 1100);
    EXPECT_EQ(w.dibs[10].mpos.x, 550.0);
    SmsgCancel cancel;
    deliver(cancel);
    ASSERT_EQ(play->phase(), ClientPlay::Phase::lobby);

    // A match on files that changed since: not set up, and the server is told.
    static_cast<MapChoice&>(map) = otherWide;
    deliver(map);
    deliver(acc);
    EXPECT_TRUE(rec.saw("setup failed"));
    EXPECT_EQ(play->phase(), ClientPlay::Phase::lobby);
    auto cancelSent = next();
    ASSERT_TRUE(cancelSent);
    EXPECT_EQ(cancelSent->getOpcode(), uint32_t(CMSG_CANCEL));
    EXPECT_EQ(rec.mapRefused.back(),
              "You cannot play this match: the field 'wide' in your game is a different file");
    // The next set-up without a choice is the default field again.
    deliver(acc);
    ASSERT_EQ(play->phase(), ClientPlay::Phase::setUp);
    EXPECT_FALSE(play->matchMap());
    EXPECT_EQ(play->match()->kickOff().table.width, 900);
}

// Spectating: a watch start is taken only when asked for; the match is played
// from the kicks the server sends; a kick out of order or a clock going back
// ends the watch (CMSG_WATCH_STOP); the end keeps the match to play out.
TEST_F(Session, AWatchFollowsTheServersKicksAndEndsOnBadOnes) {
    login();
    SmsgExtensions offer;
    offer.extensions = {{"spectate", 1}};
    deliver(offer);
    auto taken = next();
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->getOpcode(), uint32_t(CMSG_EXTENSIONS));

    SmsgWatchStart start;
    start.matchId = 4;
    start.hostName = "bob";
    start.guestName = "eve";
    start.startMs = nowMs();
    start.delay = 10;
    for (uint32_t i = 0; i < 10; ++i)
        start.pieces.push_back({i, Vec2d(100.0 + 10 * i, 50.0 + 20 * i)});
    // Not asked for: refused.
    deliver(start);
    EXPECT_EQ(play->watched(), nullptr);
    EXPECT_EQ(rec.refused.back(), "SMSG_WATCH_START");

    ASSERT_TRUE(play->sendWatch(4));
    auto asked = next();
    ASSERT_TRUE(asked);
    CmsgWatch watch;
    ASSERT_TRUE(CmsgWatch::decode(*asked, watch));
    EXPECT_EQ(watch.matchId, 4u);
    deliver(start);
    ASSERT_NE(play->watched(), nullptr);
    EXPECT_EQ(play->watched()->start().hostName, "bob");
    EXPECT_EQ(play->watched()->match().kickOff().dibs[3].mpos.x, 130.0) << "the readied pieces in place";

    SmsgWatchKicks kicks;
    kicks.kicks = {{0.5, 1, Vec2d(0, 300)}, {0.75, 6, Vec2d(10, -200)}};
    deliver(kicks);
    SmsgWatchClock clock;
    clock.time = 1.0;
    deliver(clock);
    EXPECT_EQ(play->watched()->kicks().size(), 2u);
    EXPECT_EQ(play->watched()->finalUpTo(), 1.0);

    struct Bad {
        const char* what;
        std::function<void()> send;
        const char* refused;
    };
    const Bad bad[] = {
        {"a kick before the clock",
         [&] {
             SmsgWatchKicks k;
             k.kicks = {{0.9, 2, Vec2d(0, 100)}};
             deliver(k);
         },
         "SMSG_WATCH_KICKS"},
        {"a clock going back",
         [&] {
             SmsgWatchClock c;
             c.time = 0.5;
             deliver(c);
         },
         "SMSG_WATCH_CLOCK"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        if (!play->watched()) {
            ASSERT_TRUE(play->sendWatch(4));
            auto again = next();
            ASSERT_TRUE(again);
            deliver(start);
            deliver(kicks);
            deliver(clock);
            ASSERT_NE(play->watched(), nullptr);
        }
        b.send();
        EXPECT_EQ(rec.refused.back(), b.refused);
        EXPECT_EQ(play->watched(), nullptr);
        auto stop = next();
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->getOpcode(), uint32_t(CMSG_WATCH_STOP));
    }

    // The end: the match stays to be played out to its end time.
    ASSERT_TRUE(play->sendWatch(4));
    ASSERT_TRUE(next());
    deliver(start);
    SmsgWatchEnd end;
    end.reason = 1;
    end.winner = 1;
    end.hostScore = 1;
    end.time = 30.0;
    deliver(end);
    ASSERT_NE(play->watched(), nullptr);
    EXPECT_TRUE(play->watched()->ended());
    EXPECT_EQ(play->watched()->finalUpTo(), 30.0);
    EXPECT_EQ(play->watched()->hostScore(), 1u);
}

} // namespace
