// The ratings extension against a real server: both players' new ratings
// after a rated match, none after a match given up before both kicked, the
// ratings beside the lobby's names, the ranking's pages (an empty one past
// either end), the history, and a client without the extension that sees
// none of it.
#include "testserver.h"

#include "net/extensions.h"
#include "rating/glicko2.h"
#include "record/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

class Ratings : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> args = fastHashArgs;
        ASSERT_TRUE(server.start(args)) << server.log();
    }
    std::unique_ptr<TestClient> player(const std::string& name, AuthResponse& info) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        info = c->login(name, "secret-" + name);
        EXPECT_EQ(info.name, name) << c->refusal;
        return c;
    }
    // Host and guest each kick an own piece and both hear both kicks.
    static void bothKick(TestClient& host, TestClient& guest) {
        host.send(CmsgKick(KickRequest{1, Vec2d(5, 5)}).encode());
        guest.send(CmsgKick(KickRequest{6, Vec2d(-5, 5)}).encode());
        for (TestClient* c : {&host, &guest}) {
            SmsgKick k;
            ASSERT_TRUE(c->waitFor(k));
            ASSERT_TRUE(c->waitFor(k));
        }
    }
    static RankingAnswer page(TestClient& c, RankingWhich which, double rating = 0, uint32_t id = 0,
                              uint32_t count = 100) {
        c.send(CmsgRanking(RankingRequest{static_cast<uint32_t>(which), rating, id, count}).encode());
        SmsgRanking answer;
        EXPECT_TRUE(c.waitFor(answer));
        EXPECT_TRUE(answer.valid());
        EXPECT_EQ(answer.which, static_cast<uint32_t>(which));
        return answer;
    }
    ServerProcess server;
};

std::vector<uint32_t> idsOf(const RankingAnswer& a) {
    std::vector<uint32_t> ids;
    for (const RankingLine& l : a.rows)
        ids.push_back(l.id);
    return ids;
}

TEST_F(Ratings, ARatedMatchMovesBothRatingsAndOnlyExtensionClientsHearOfIt) {
    AuthResponse ai, bi;
    auto ann = player("Ann", ai);
    auto bob = player("Bob", bi); // built to the 42 opcodes: takes nothing up
    ann->send(CmsgExtensions(ExtensionList{{{"ratings", 1}, {"end-reason", 1}}}).encode());
    // Taking it up brings every lobby player's rating.
    SmsgLobbyRatings lobby;
    ASSERT_TRUE(ann->waitFor(lobby));
    ASSERT_EQ(lobby.players.size(), 2u);
    for (const LobbyRating& r : lobby.players) {
        EXPECT_EQ(r.rating, 1500.0);
        EXPECT_EQ(r.deviation, 350.0);
    }

    // Both kicked, then Bob gives up: a loss for Bob, and rated.
    ASSERT_TRUE(playToStart(*ann, ai.id, *bob, bi.id));
    bothKick(*ann, *bob);
    bob->send(CmsgCapitulate().encode());
    SmsgMatchRatings after;
    ASSERT_TRUE(ann->waitFor(after));
    SmsgEnd end;
    ASSERT_TRUE(ann->expect(end)) << "the ratings come right before the end";
    const rating::PairResult want = rating::rateGame(rating::Glicko2(), {}, {}, 1.0);
    ASSERT_EQ(after.players.size(), 2u);
    EXPECT_EQ(after.players[0].id, ai.id);
    EXPECT_EQ(after.players[0].name, "Ann");
    EXPECT_NEAR(after.players[0].rating, want.host.rating, 1e-6);
    EXPECT_NEAR(after.players[0].deviation, want.host.deviation, 1e-6);
    EXPECT_NEAR(after.players[0].volatility, want.host.volatility, 1e-9);
    EXPECT_EQ(after.players[1].name, "Bob");
    EXPECT_NEAR(after.players[1].rating, want.guest.rating, 1e-6);
    EXPECT_NEAR(after.players[0].rating, 1662.3, 0.05); // the first match's familiar figure
    // The lobby hears the new ratings too.
    ASSERT_TRUE(ann->waitFor(lobby));
    ASSERT_EQ(lobby.players.size(), 2u);
    EXPECT_NEAR(lobby.players[0].rating + lobby.players[1].rating, 3000.0, 1e-6);

    bool extensionSeen = false;
    SmsgEnd bobEnd;
    while (std::unique_ptr<WorldPacket> p = bob->next(5.0)) {
        extensionSeen |= isExtensionOpcode(p->getOpcode());
        if (p->getOpcode() == SMSG_END)
            break;
    }
    for (auto& p : bob->sync())
        extensionSeen |= isExtensionOpcode(p->getOpcode());
    EXPECT_FALSE(extensionSeen) << "a client without the extension sees what it always saw";

    // Given up before Bob kicked: it counts, but no rating moves.
    ASSERT_TRUE(playToStart(*ann, ai.id, *bob, bi.id));
    ann->send(CmsgKick(KickRequest{1, Vec2d(5, 5)}).encode());
    SmsgKick k;
    ASSERT_TRUE(bob->waitFor(k));
    ann->send(CmsgCapitulate().encode());
    bool ratingsSeen = false;
    while (std::unique_ptr<WorldPacket> p = ann->next(5.0)) {
        ratingsSeen |= p->getOpcode() == SMSG_MATCH_RATINGS;
        if (p->getOpcode() == SMSG_END)
            break;
    }
    for (auto& p : ann->sync())
        ratingsSeen |= p->getOpcode() == SMSG_MATCH_RATINGS;
    EXPECT_FALSE(ratingsSeen);

    // The ranking: Ann first. Paging on from the last row, or back from the
    // first, runs past the end: an empty page.
    RankingAnswer top = page(*ann, RankingWhich::top);
    ASSERT_EQ(idsOf(top), (std::vector<uint32_t>{ai.id, bi.id}));
    EXPECT_EQ(top.rows[0].place, 1u);
    EXPECT_EQ(top.rows[0].name, "Ann");
    EXPECT_NEAR(top.rows[0].rating, want.host.rating, 1e-6) << "the unrated match changed nothing";
    EXPECT_EQ(top.rows[0].played, 2u);
    EXPECT_TRUE(page(*ann, RankingWhich::after, top.rows[1].rating, top.rows[1].id).rows.empty());
    EXPECT_TRUE(page(*ann, RankingWhich::before, top.rows[0].rating, top.rows[0].id).rows.empty());
    EXPECT_TRUE(page(*ann, RankingWhich::after, -1e300, 0).rows.empty());
    EXPECT_TRUE(page(*ann, RankingWhich::top, 0, 0, 0).rows.empty());
    RankingAnswer next = page(*ann, RankingWhich::after, top.rows[0].rating, top.rows[0].id);
    ASSERT_EQ(idsOf(next), std::vector<uint32_t>{bi.id});
    EXPECT_EQ(next.rows[0].place, 2u);
    RankingAnswer around = page(*ann, RankingWhich::around);
    EXPECT_EQ(idsOf(around), (std::vector<uint32_t>{ai.id, bi.id}));

    // The history: newest first, from Ann's side.
    ann->send(CmsgHistory().encode());
    SmsgHistory history;
    ASSERT_TRUE(ann->waitFor(history));
    ASSERT_EQ(history.matches.size(), 2u);
    EXPECT_EQ(history.matches[0].result, 0u); // Ann gave up
    EXPECT_EQ(history.matches[0].rated, 0u);
    EXPECT_EQ(history.matches[1].result, 2u);
    EXPECT_EQ(history.matches[1].rated, 1u);
    EXPECT_EQ(history.matches[1].opponentName, "Bob");
    EXPECT_EQ(history.matches[1].ratingBefore, 1500.0);
    EXPECT_NEAR(history.matches[1].ratingAfter, want.host.rating, 1e-6);
    EXPECT_GT(history.matches[0].match, history.matches[1].match);
    EXPECT_GT(history.matches[1].endedMs, 1600000000000u);
}

// A history line names the match's record while the server keeps it; its
// players fetch it by that name, nobody else does.
TEST_F(Ratings, AHistoryLinesRecordComesToItsPlayersOnly) {
    const ExtensionList both{{{"ratings", 1}, {"records", 1}}};
    AuthResponse ai, bi, ci;
    auto ann = player("Ann", ai);
    auto bob = player("Bob", bi);
    auto cat = player("Cat", ci);
    for (TestClient* c : {ann.get(), bob.get(), cat.get()})
        c->send(CmsgExtensions(both).encode());
    ASSERT_TRUE(playToStart(*ann, ai.id, *bob, bi.id));
    bothKick(*ann, *bob);
    bob->send(CmsgCapitulate().encode());
    SmsgEnd end;
    ASSERT_TRUE(ann->waitFor(end));

    ann->send(CmsgHistory().encode());
    SmsgHistory history;
    ASSERT_TRUE(ann->waitFor(history));
    ASSERT_EQ(history.matches.size(), 1u);
    const std::string name = history.matches[0].record;
    ASSERT_TRUE(validRecordName(name)) << "'" << name << "'";

    auto fetch = [&](TestClient& c, const std::string& what) {
        c.send(CmsgRecordOf(RecordName{what}).encode());
        std::string bytes;
        SmsgRecordPart part;
        do {
            EXPECT_TRUE(c.waitFor(part));
            bytes += part.bytes;
        } while (part.total > 0 && bytes.size() < part.total);
        return bytes;
    };
    const std::string mine = fetch(*ann, name);
    record::Record r;
    std::string error;
    ASSERT_TRUE(record::parse(reinterpret_cast<const uint8_t*>(mine.data()), mine.size(), r, error)) << error;
    EXPECT_EQ(r.header.hostName, "Ann");
    EXPECT_EQ(r.header.guestName, "Bob");
    EXPECT_EQ(fetch(*bob, name), mine) << "the guest's too";
    EXPECT_TRUE(fetch(*cat, name).empty()) << "not Cat's match";
    EXPECT_TRUE(server.waitLog("not a match of theirs"));
    EXPECT_TRUE(fetch(*ann, "1-1.zfr").empty()) << "no such record";

    // A name that is a path breaks the protocol.
    ann->send(CmsgRecordOf(RecordName{"../" + name}).encode());
    EXPECT_TRUE(ann->closedByServer());
    EXPECT_TRUE(server.waitLog("a record name that is not one"));
}

TEST_F(Ratings, RequestsWithoutTheExtensionOrWithABadKeyAreViolations) {
    struct Case {
        const char* what;
        bool takeUp;
        WorldPacket packet;
        const char* logged;
    };
    const Case cases[] = {
        {"ranking without the extension", false, CmsgRanking(RankingRequest{0, 0, 0, 10}).encode(),
         "ratings was not taken up"},
        {"history without the extension", false, CmsgHistory().encode(), "ratings was not taken up"},
        {"a key that is not a number", true,
         CmsgRanking(RankingRequest{2, std::numeric_limits<double>::quiet_NaN(), 1, 10}).encode(),
         "bad ranking request"},
        {"an unknown page", true, CmsgRanking(RankingRequest{4, 0, 0, 10}).encode(), "bad ranking request"},
        {"a record by name without records", true, CmsgRecordOf(RecordName{"1-1.zfr"}).encode(),
         "ratings and records were not taken up"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AuthResponse info;
        auto c = player("Zed" + std::to_string(n++), info);
        if (k.takeUp)
            c->send(CmsgExtensions(ExtensionList{{{"ratings", 1}}}).encode());
        c->send(k.packet);
        EXPECT_TRUE(c->closedByServer());
        EXPECT_TRUE(server.waitLog(k.logged)) << server.log();
    }
}

} // namespace
