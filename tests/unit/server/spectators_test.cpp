// Spectators against a real server: the running matches listed, a watch that
// gets the kicks only once they are older than the delay, the limit of
// spectators, a spectator that sends a match message or does not read, the end of the match
// reaching its spectators, and the record of a match sent to its players.
#include "testserver.h"

#include "net/extensions.h"
#include "record/record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Seconds since the system clock's epoch as a double, on the same scale as start.startMs / 1000,
// so a difference between the two gives the seconds elapsed since the watch started.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Each test starts its own server through startServer. a and b hold the two players of the match,
// and keep holds a client that a case must leave connected after its lambda returns.
class Spectators : public ::testing::Test {
public:
    // Extra flags go after fastHashArgs. Assigning a new ServerProcess destroys any earlier one,
    // which lets the onlooker test restart the server with other limits.
    void startServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<ServerProcess>();
        ASSERT_TRUE(server->start(args)) << server->log();
    }

    // Logs in with the password "secret-" plus the name and checks that the name comes back. It
    // stores the assigned id if asked, then sends the extensions the client takes up; an empty
    // list takes up none.
    std::unique_ptr<TestClient> player(const std::string& name, std::vector<ExtensionEntry> take,
                                       uint32_t* id = nullptr) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server->port()));
        AuthResponse r = c->login(name, "secret-" + name);
        EXPECT_EQ(r.name, name) << c->refusal;
        if (id)
            *id = r.id;
        c->send(CmsgExtensions(ExtensionList{take}).encode());
        return c;
    }

    // Ann hosts Bob; both running.
    void startMatch(std::vector<ExtensionEntry> take = {}) {
        // Both players take up the same extensions, and the ids filled in here are what
        // playToStart needs to pair them.
        a = player("Ann", take, &annId);
        b = player("Bob", take, &bobId);
        ASSERT_TRUE(playToStart(*a, annId, *b, bobId));
    }

    // Asks for the running matches and waits for the reply. If no reply comes, the failed EXPECT
    // is recorded and the default-constructed reply is returned, so callers that use .at(0) throw
    // rather than go on.
    RunningMatches list(TestClient& c) {
        c.send(CmsgMatches().encode());
        SmsgMatches m;
        EXPECT_TRUE(c.waitFor(m));
        return m;
    }

    std::unique_ptr<ServerProcess> server;
    // keep lets the full-match case hold the one spectator seat until the loop's cleanup.
    std::unique_ptr<TestClient> a, b, keep;
    uint32_t annId = 0, bobId = 0;
};

// Version 1 of spectate, taken up by every client that watches or lists matches.
const std::vector<ExtensionEntry> spectate = {{"spectate", 1}};

TEST_F(Spectators, AWatchGetsTheStartThenEachKickOnlyOnceItIsOlderThanTheDelay) {
    // A delay of 1.5 s is long enough to tell a kick held back from one sent at once, and a clock
    // every 0.05 s gives many clocks before the kick arrives.
    startServer({"--watch-delay", "1.5", "--clock-every", "0.05"});
    startMatch();
    // Ann kicks before anyone watches. Waiting for Bob's copy gives first.kickTime, which the
    // watch must later reproduce exactly.
    a->send(CmsgKick(KickRequest{1, Vec2d(0, 300)}).encode());
    SmsgKick first;
    ASSERT_TRUE(b->waitFor(first));

    auto c = player("Cid", spectate);
    RunningMatches l = list(*c);
    ASSERT_EQ(l.matches.size(), 1u);
    EXPECT_EQ(l.matches[0].hostName, "Ann");
    EXPECT_EQ(l.matches[0].guestName, "Bob");
    // Cid has listed the matches but not yet asked to watch, so no spectator is counted.
    EXPECT_EQ(l.matches[0].spectators, 0u);
    EXPECT_GE(l.matches[0].time, 0.0);

    c->send(CmsgWatch(WatchRequest{l.matches[0].id}).encode());
    SmsgWatchStart start;
    ASSERT_TRUE(c->waitFor(start));
    // startMs is in milliseconds; dividing by 1000 puts it on the scale of wallSeconds.
    double startWall = static_cast<double>(start.startMs) / 1000.0;
    EXPECT_TRUE(start.valid());
    EXPECT_EQ(start.hostName, "Ann");
    EXPECT_DOUBLE_EQ(start.delay, 1.5);
    EXPECT_EQ(start.pieces.size(), 10u);
    // Ann's kick is younger than the delay: it is not in the start.
    EXPECT_EQ(start.kickCount, 0u);

    // Every clock trails the wall by the delay; the kick comes once the clock passes it.
    bool kickSeen = false;
    // Below any non-negative time, so the first clock passes the order check.
    double lastClock = -1.0;
    while (!kickSeen) {
        // Each wait allows 5 s. Packets other than clocks and kicks are skipped, and the loop ends
        // only on the kick.
        std::unique_ptr<WorldPacket> p = c->next(5.0);
        ASSERT_TRUE(p) << "no kick within the delay";
        if (p->getOpcode() == SMSG_WATCH_CLOCK) {
            SmsgWatchClock clock;
            ASSERT_TRUE(SmsgWatchClock::decode(*p, clock));
            EXPECT_GE(clock.time, lastClock);
            // A clock may not run ahead of the wall time since the start less the delay, floored
            // at 0, with 0.01 s of slack. For example, 1.0 s after the start the bound is max(0,
            // -0.5) + 0.01 = 0.01, and 2.0 s after it is 0.51.
            EXPECT_LE(clock.time, std::max(0.0, wallSeconds() - startWall - 1.5) + 0.01);
            lastClock = clock.time;
        } else if (p->getOpcode() == SMSG_WATCH_KICKS) {
            SmsgWatchKicks kicks;
            ASSERT_TRUE(SmsgWatchKicks::decode(*p, kicks));
            ASSERT_EQ(kicks.kicks.size(), 1u);
            EXPECT_EQ(kicks.kicks[0].kickTime, first.kickTime);
            EXPECT_EQ(kicks.kicks[0].index, 1u);
            // For example, with a kickTime of 0.3 the kick may not arrive before 1.79 s after
            // startMs.
            EXPECT_GE(wallSeconds() - startWall, first.kickTime + 1.5 - 0.01)
                << "the kick came before the delay";
            kickSeen = true;
        }
    }
    // Cid is counted once the watch runs.
    EXPECT_EQ(list(*c).matches.at(0).spectators, 1u);

    // The match ends: the spectator gets the end with the score.
    a->send(CmsgCapitulate().encode());
    SmsgWatchEnd end;
    ASSERT_TRUE(c->waitFor(end));
    EXPECT_EQ(end.reason, uint32_t(EndReasonCode::capitulation));
    // Ann, the host, gave up, so side 2 (Bob) wins.
    EXPECT_EQ(end.winner, 2u);
    // An ended match leaves the list at once.
    EXPECT_TRUE(list(*c).matches.empty());
}

TEST_F(Spectators, AWatchStartedLateGetsTheKicksBeforeTheDelayAtOnce) {
    // A short delay of 0.2 s means the 400 ms sleep below makes every kick older than the delay
    // before the watch starts.
    startServer({"--watch-delay", "0.2"});
    startMatch();
    for (int i = 0; i < 3; ++i) {
        a->send(CmsgKick(KickRequest{static_cast<uint32_t>(i), Vec2d(0, 100)}).encode());
        SmsgKick k;
        ASSERT_TRUE(b->waitFor(k));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // all three older than the delay
    auto c = player("Cid", spectate);
    c->send(CmsgWatch(WatchRequest{list(*c).matches.at(0).id}).encode());
    SmsgWatchStart start;
    ASSERT_TRUE(c->waitFor(start));
    // All three kicks are already past the delay, so the start announces them.
    EXPECT_EQ(start.kickCount, 3u);
    SmsgWatchKicks kicks;
    // The kicks follow the start directly, in one packet, indexed 0 to 2 in the order they were
    // made.
    ASSERT_TRUE(c->expect(kicks));
    ASSERT_EQ(kicks.kicks.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(kicks.kicks[i].index, i);
    SmsgWatchClock clock;
    ASSERT_TRUE(c->expect(clock));
    // The first clock already trails the wall by only the delay, so it is past the last kick's
    // time.
    EXPECT_GT(clock.time, kicks.kicks[2].kickTime);
}

TEST_F(Spectators, RefusalsAndViolations) {
    // A case sets refused when Cid must get a watch end with reason 0 and that text. It sets
    // logged when the server must close Cid and log that violation. When both are null, Cid must
    // end up watching.
    struct Case {
        const char* what;
        std::vector<ExtensionEntry> take;
        std::function<void(Spectators&, TestClient&, uint32_t match)> act;
        const char* refused; // the SMSG_WATCH_END text, or null
        const char* logged;  // a violation in the log, or null
    };
    const Case cases[] = {
        {"no such match", spectate,
         [](Spectators&, TestClient& c, uint32_t m) { c.send(CmsgWatch(WatchRequest{m + 100}).encode()); },
         "That match is not running any more", nullptr},
        {"the match is full", spectate,
         [](Spectators& t, TestClient& c, uint32_t m) {
             // With --max-spectators 1, Dan takes the only seat before Cid asks. Moving Dan into
             // keep keeps him connected after the lambda returns.
             auto d = t.player("Dan", spectate);
             d->send(CmsgWatch(WatchRequest{m}).encode());
             SmsgWatchStart s;
             ASSERT_TRUE(d->waitFor(s));
             c.send(CmsgWatch(WatchRequest{m}).encode());
             t.keep = std::move(d);
         },
         "That match has 1 spectators already", nullptr},
        {"a player of the match", spectate,
         [](Spectators& t, TestClient& c, uint32_t m) {
             // Ann is refused on her own connection. Cid then asks, so this case still ends with
             // Cid's start.
             t.a->send(CmsgWatch(WatchRequest{m}).encode());
             SmsgWatchEnd end;
             ASSERT_TRUE(t.a->waitFor(end));
             EXPECT_EQ(end.text, "You cannot watch while you play or set up a match");
             c.send(CmsgWatch(WatchRequest{m}).encode()); // the match is still there to watch
         },
         nullptr, nullptr},
        {"spectate not taken up",
         {},
         [](Spectators&, TestClient& c, uint32_t) { c.send(CmsgMatches().encode()); },
         nullptr,
         "spectate was not taken up"},
        {"a kick from a spectator", spectate,
         [](Spectators&, TestClient& c, uint32_t m) {
             c.send(CmsgWatch(WatchRequest{m}).encode());
             SmsgWatchStart s;
             ASSERT_TRUE(c.waitFor(s));
             c.send(CmsgKick(KickRequest{1, Vec2d(0, 100)}).encode());
         },
         nullptr, "match message from a spectator"},
        {"a goal from a spectator", spectate,
         [](Spectators&, TestClient& c, uint32_t m) {
             c.send(CmsgWatch(WatchRequest{m}).encode());
             SmsgWatchStart s;
             ASSERT_TRUE(c.waitFor(s));
             c.send(HmsgGoal(GoalReport{1}).encode());
         },
         nullptr, "match message from a spectator"},
        {"a record without the extension", spectate,
         [](Spectators&, TestClient& c, uint32_t) { c.send(CmsgRecord().encode()); }, nullptr,
         "records was not taken up"},
    };
    // Each case gets a fresh server with one spectator seat and a match whose players took up
    // spectate.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        startServer({"--max-spectators", "1"});
        startMatch(spectate);
        auto c = player("Cid", k.take);
        // Without spectate, Cid may not list matches; the list request is itself that case's
        // violation. So the id is not fetched, and the lambda for that case ignores it.
        uint32_t id = 1;
        if (!k.take.empty())
            id = list(*c).matches.at(0).id;
        k.act(*this, *c, id);
        if (k.refused) {
            SmsgWatchEnd end;
            ASSERT_TRUE(c->waitFor(end));
            // A refusal carries reason 0, unlike an end of match such as the capitulation in the
            // first test.
            EXPECT_EQ(end.reason, 0u);
            EXPECT_EQ(end.text, k.refused);
        }
        if (k.logged) {
            EXPECT_TRUE(c->closedByServer());
            EXPECT_TRUE(server->waitLog(k.logged)) << server->log();
        } else if (!k.refused) {
            // No refusal and no violation: the act must leave Cid watching.
            SmsgWatchStart s;
            EXPECT_TRUE(c->waitFor(s));
        }
        // Clients go before the server so that the next case starts with no connection left over.
        keep.reset();
        a.reset();
        b.reset();
        server.reset();
    }
}

// A watch sends the kick log so far at once: a spectator that does not read
// it is dropped as any slow reader, and the match goes on.
TEST_F(Spectators, ASpectatorThatDoesNotReadIsDropped) {
    // The kick and message rates are raised so that 3,000 kicks are not throttled. A delay of 0
    // puts the whole log into the watch start at once.
    startServer({"--write-limit", "4096", "--watch-delay", "0", "--kick-rate", "1000000", "--msg-rate",
                 "1000000", "--msg-burst", "1000000"});
    startMatch();
    // 3,000 kicks, in batches that the players read as they come (the write
    // limit holds for them too).
    for (int batch = 0; batch < 60; ++batch) {
        // The piece index cycles through 0 to 4.
        for (int i = 0; i < 50; ++i)
            a->send(CmsgKick(KickRequest{static_cast<uint32_t>(i % 5), Vec2d(0, 100)}).encode());
        for (TestClient* p : {a.get(), b.get()}) {
            SmsgKick relayed;
            int seen = 0;
            while (seen < 50 && p->waitFor(relayed))
                ++seen;
            // Each player must see all 50 relayed kicks of a batch; a shorter count means the wait
            // timed out.
            ASSERT_EQ(seen, 50) << server->log();
        }
    }
    // Its receive buffer small, so that the server's queue fills soon.
    auto c = std::make_unique<TestClient>();
    ASSERT_TRUE(c->connect(server->port(), 4096));
    ASSERT_EQ(c->login("Cid", "secret-Cid").name, "Cid");
    c->send(CmsgExtensions(ExtensionList{spectate}).encode());
    // After the list reply, Cid reads nothing more, so the backlog of the watch fills the server's
    // queue.
    c->send(CmsgWatch(WatchRequest{list(*c).matches.at(0).id}).encode());
    EXPECT_TRUE(server->waitLog("slow reader")) << server->log();
    EXPECT_TRUE(server->waitLog("player Cid (3) left"));
    // The players play on.
    a->send(CmsgKick(KickRequest{2, Vec2d(0, 50)}).encode());
    SmsgKick k;
    bool last = false;
    // Reads through whatever is still pending until this kick turns up or a wait fails.
    while (!last && b->waitFor(k))
        last = k.index == 2 && k.velocity.y == 50;
    EXPECT_TRUE(last);
}

TEST_F(Spectators, ThePlayersOfAMatchFetchItsRecordInParts) {
    startServer();
    const std::vector<ExtensionEntry> records = {{"records", 1}};
    startMatch(records);
    a->send(CmsgKick(KickRequest{1, Vec2d(0, 300)}).encode());
    SmsgKick k;
    ASSERT_TRUE(b->waitFor(k));
    // Cid took records up but has no match, so the reply is a single part with total 0.
    auto c = player("Cid", records); // never played
    c->send(CmsgRecord().encode());
    SmsgRecordPart none;
    ASSERT_TRUE(c->waitFor(none));
    EXPECT_EQ(none.total, 0u);

    a->send(CmsgCapitulate().encode());
    SmsgEnd end;
    // Waiting for the end means the record is asked for only after the match is over.
    ASSERT_TRUE(a->waitFor(end));
    for (TestClient* p : {a.get(), b.get()}) {
        p->send(CmsgRecord().encode());
        std::string bytes;
        // Starting at 1 makes the loop run at least once, and each part then sets the real total.
        // Each offset must equal the bytes gathered so far, so the parts come in order with no gap
        // or overlap.
        uint32_t total = 1;
        while (bytes.size() < total) {
            SmsgRecordPart part;
            ASSERT_TRUE(p->waitFor(part));
            ASSERT_TRUE(part.valid());
            ASSERT_EQ(part.offset, bytes.size());
            total = part.total;
            bytes += part.bytes;
        }
        record::Record r;
        std::string error;
        // The joined parts must parse as one whole record.
        ASSERT_TRUE(record::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), r, error))
            << error;
        EXPECT_EQ(r.header.hostName, "Ann");
        EXPECT_EQ(r.header.guestName, "Bob");
        EXPECT_TRUE(r.ended);
        ASSERT_FALSE(r.entries.empty());
        EXPECT_EQ(r.entries.front().type, record::kick);
        // The first entry is Ann's kick, with the same time that Bob was sent.
        EXPECT_EQ(r.entries.front().time, k.kickTime);
    }
}

} // namespace

// A connection with no account (the web's watch page) asks to look on: it
// is offered the extensions, takes up what watching needs and watches; no
// player sees it, and it may do nothing but watch.
TEST_F(Spectators, AnOnlookerWatchesWithoutAnAccountAndDoesNothingElse) {
    // One onlooker seat and no delay, so the start comes at once.
    startServer({"--watch-delay", "0", "--max-onlookers", "1"});
    startMatch(spectate);
    // Connects without logging in and asks to look on. The first reply is either a refusal, whose
    // reason goes into refused, or the extension offer. On an offer, refused is left untouched,
    // which is why it is cleared before the third try.
    auto onlooker = [this](std::string& refused) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server->port()));
        c->send(CmsgOnlook().encode());
        std::unique_ptr<WorldPacket> p = c->next(5.0);
        EXPECT_TRUE(p);
        if (p && p->getOpcode() == SMSG_AUTH_REFUSE) {
            SmsgAuthRefuse r;
            EXPECT_TRUE(SmsgAuthRefuse::decode(*p, r));
            refused = r.reason;
        } else {
            // 0 stands in for a missing packet, so the EXPECT fails with a readable value.
            EXPECT_EQ(p ? p->getOpcode() : 0u, uint32_t(SMSG_EXTENSIONS));
        }
        return c;
    };
    std::string refused;
    auto c = onlooker(refused);
    ASSERT_EQ(refused, "");
    // Resume is not for it: no token follows.
    c->send(CmsgExtensions(ExtensionList{{{"spectate", 1}, {"resume", 1}}}).encode());
    RunningMatches l = list(*c);
    ASSERT_EQ(l.matches.size(), 1u);
    c->send(CmsgWatch(WatchRequest{l.matches[0].id}).encode());
    SmsgWatchStart start;
    ASSERT_TRUE(c->expect(start)) << "the first answer after the list is the start, no resume token";
    EXPECT_EQ(start.hostName, "Ann");
    // The players see the onlooker counted as a spectator.
    EXPECT_EQ(list(*a).matches.at(0).spectators, 1u);

    // The limit of onlookers holds; one that leaves makes room.
    auto second = onlooker(refused);
    EXPECT_EQ(refused, "Too many onlookers now; try again later");

    // Nobody sees it: the players list is the two players.
    a->send(CmsgPlayersList().encode());
    SmsgPlayersList players;
    ASSERT_TRUE(a->waitFor(players));
    // Only Ann and Bob are listed; neither onlooker appears.
    EXPECT_EQ(players.players.size(), 2u);

    // Chat is not watching, so the server drops the onlooker.
    c->send(CmsgChat(ChatRequest{"hello"}).encode());
    EXPECT_TRUE(c->closedByServer());
    EXPECT_TRUE(server->waitLog("an onlooker only watches")) << server->log();
    // The count drops only once the server has handled the drop, so this polls up to 100 times at
    // 20 ms, about 2 s in all.
    for (int i = 0; i < 100 && list(*a).matches.at(0).spectators != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(list(*a).matches.at(0).spectators, 0u);
    refused.clear();
    // c's seat is free again, and the refused second onlooker never took one, so a third is let
    // in.
    auto third = onlooker(refused);
    EXPECT_EQ(refused, "");

    a.reset();
    b.reset();
    // Replacing the server drops every earlier connection. With a limit of 0, the refusal text
    // differs from the one for a full server.
    startServer({"--max-onlookers", "0"});
    onlooker(refused);
    EXPECT_EQ(refused, "This server lets no one watch without an account");
}
