// Spells in network matches against a real server: a cast is stamped like a
// kick and reaches both players with the caster's level of the spell; one the
// rules refuse is answered to the caster alone and relayed nowhere; a cast
// from a game that did not take spells up breaks the protocol.
#include "testserver.h"

#include "net/extensions.h"

#include <gtest/gtest.h>

namespace {

// Spell numbers as casts and replies carry them. Mines (3) is placed through CmsgMine, and a
// CmsgCast of 3 is refused as no such spell.
enum { fast = 0, slow = 1, freeze = 2, mines = 3 };

// Each test gets its own server, started in SetUp.
class Spells : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start(fastHashArgs)) << server.log(); }

    // Takes up spells and mines only as asked. Inside this method, the bool parameter mines hides
    // the enum constant of the same name.
    std::unique_ptr<TestClient> player(const std::string& name, bool spells, AuthResponse* info,
                                       bool mines = false) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        *info = c->login(name, "secret-" + name);
        EXPECT_EQ(info->name, name) << c->refusal;
        std::vector<ExtensionEntry> take;
        if (spells)
            take.push_back({"spells", 1});
        if (mines)
            take.push_back({"mines", 1});
        c->send(CmsgExtensions(ExtensionList{take}).encode());
        return c;
    }

    ServerProcess server;
};

TEST_F(Spells, ACastIsStampedForBothPlayersAndTheRulesRefuseTheRest) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi);
    auto guest = player("Bob", true, &gi);
    ASSERT_TRUE(playToStart(*host, hi.id, *guest, gi.id));
    // Both players get the spell levels after the match starts, before any cast.
    for (TestClient* c : {host.get(), guest.get()}) {
        SmsgMatchMagic levels;
        ASSERT_TRUE(c->waitFor(levels));
        // Every new account plays at the starting rating's level.
        EXPECT_EQ(levels.hostLevel, 5u);
        EXPECT_EQ(levels.guestLevel, 5u);
    }

    // The attacker (piece 1) speeds itself up: level 5 unlocks Fast's second level.
    host->send(CmsgCast(CastRequest{fast, 1, 1}).encode());
    for (TestClient* c : {host.get(), guest.get()}) {
        SmsgCast cast;
        ASSERT_TRUE(c->waitFor(cast));
        EXPECT_EQ(cast.side, 1u);
        EXPECT_EQ(cast.spell, uint32_t(fast));
        // Levels count from 0, so 1 is Fast's second level.
        EXPECT_EQ(cast.level, 1u);
        EXPECT_EQ(cast.caster, 1u);
        EXPECT_EQ(cast.target, 1u);
        EXPECT_GE(cast.castTime, 0.0);
    }

    struct Case {
        const char* what;
        CastRequest request;
        const char* reason;
    };
    // The fields are the spell, the piece it is cast from and its target. As these cases use them,
    // 1 to 5 are Ann's pieces and 6 to 10 are Bob's. Each refusal goes to Ann alone and echoes the
    // spell.
    const Case cases[] = {
        {"the same spell again", {fast, 1, 1}, "the spell is cooling down"},
        {"a spell the file does not have", {9, 1, 1}, "no such spell"},
        {"mines are not cast on a piece", {3, 1, 7}, "no such spell"},
        {"a spell for own pieces on a rival's", {fast, 2, 7}, "Fast does not take that piece"},
        {"from a rival's piece", {slow, 6, 10}, "Slow cannot be cast from that piece"},
        {"an attacker may not freeze", {freeze, 1, 10}, "Freeze cannot be cast from that piece"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->send(CmsgCast(c.request).encode());
        SmsgCastRefused refused;
        ASSERT_TRUE(host->waitFor(refused));
        EXPECT_EQ(refused.spell, c.request.spell);
        EXPECT_EQ(refused.reason, c.reason);
    }
    // Nothing of them reached the guest.
    for (auto& p : guest->sync())
        EXPECT_NE(p->getOpcode(), uint32_t(SMSG_CAST));
    EXPECT_TRUE(server.waitLog("cast refused from Ann", 5.0, 5));
}

TEST_F(Spells, AnOpponentWithoutSpellsMeansNoCasts) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi);
    auto guest = player("Bob", false, &gi);
    ASSERT_TRUE(playToStart(*host, hi.id, *guest, gi.id));
    // Ann took spells up, but Bob did not, so she is refused by rule rather than dropped.
    host->send(CmsgCast(CastRequest{fast, 1, 1}).encode());
    SmsgCastRefused refused;
    ASSERT_TRUE(host->waitFor(refused));
    EXPECT_EQ(refused.reason, "your opponent's game has no spells");

    // The guest never took spells up: a cast from it breaks the protocol.
    guest->send(CmsgCast(CastRequest{fast, 6, 6}).encode());
    EXPECT_TRUE(guest->closedByServer());
    EXPECT_TRUE(server.waitLog("spells were not taken up"));
}

TEST_F(Spells, AMineIsStampedForBothPlayersOnlyOnTheOwnHalf) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi, true);
    auto guest = player("Bob", true, &gi, true);
    ASSERT_TRUE(playToStart(*host, hi.id, *guest, gi.id));
    // Side 1 owns the half below the middle (y 600) of the 900 x 1200 field.
    host->send(CmsgMine(MineRequest{Vec2d(450.5, 300.25)}).encode());
    // y 900 lies on Bob's half, so both mines are accepted.
    guest->send(CmsgMine(MineRequest{Vec2d(300, 900)}).encode());
    for (TestClient* c : {host.get(), guest.get()}) {
        SCOPED_TRACE(c == host.get() ? "host" : "guest");
        SmsgMine first, second;
        ASSERT_TRUE(c->waitFor(first));
        ASSERT_TRUE(c->waitFor(second));
        // Ann's mine was sent first, so each client gets it first.
        EXPECT_EQ(first.side, 1u);
        EXPECT_EQ(first.level, 0u) << "level 5 unlocks the first level of Mines";
        EXPECT_EQ(first.position.x, 450.5);
        EXPECT_EQ(first.position.y, 300.25);
        EXPECT_EQ(second.side, 2u);
        EXPECT_GT(second.mineTime, first.mineTime) << "mines share the run of stamps";
    }

    // Every position off Ann's own half gets the same refusal, whether it is on the rival's half,
    // too near the edge or outside the table.
    const struct {
        const char* what;
        Vec2d at;
    } refused[] = {
        {"the rival's half", Vec2d(450, 900)},
        {"over the table's edge", Vec2d(5, 300)},
        {"off the table", Vec2d(-300, 300)},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        host->send(CmsgMine(MineRequest{r.at}).encode());
        SmsgCastRefused notice;
        ASSERT_TRUE(host->waitFor(notice));
        // A mine refusal reports the spell as mines (3).
        EXPECT_EQ(notice.spell, uint32_t(mines));
        EXPECT_EQ(notice.reason, "A mine goes on your own half of the table");
    }
    for (auto& p : guest->sync())
        EXPECT_NE(p->getOpcode(), uint32_t(SMSG_MINE));
}

TEST_F(Spells, MinesNeedBothPlayersToTakeThemUp) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi, true);
    auto guest = player("Bob", true, &gi, false);
    ASSERT_TRUE(playToStart(*host, hi.id, *guest, gi.id));
    // Both players took spells up, but Bob did not take mines up, so Ann is refused by rule.
    host->send(CmsgMine(MineRequest{Vec2d(450, 300)}).encode());
    SmsgCastRefused refused;
    ASSERT_TRUE(host->waitFor(refused));
    EXPECT_EQ(refused.reason, "your opponent's game has no mines");

    // Bob's mine is a breach, not a refusal, because he never took mines up.
    guest->send(CmsgMine(MineRequest{Vec2d(450, 900)}).encode());
    EXPECT_TRUE(guest->closedByServer());
    EXPECT_TRUE(server.waitLog("mines were not taken up"));
}

TEST_F(Spells, ACastOfNoPieceBreaksTheProtocol) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi);
    auto guest = player("Bob", true, &gi);
    ASSERT_TRUE(playToStart(*host, hi.id, *guest, gi.id));
    // Target 11 names no piece. Unlike the rule refusals above, this closes the connection instead
    // of answering.
    host->send(CmsgCast(CastRequest{fast, 1, 11}).encode());
    EXPECT_TRUE(host->closedByServer());
    EXPECT_TRUE(server.waitLog("cast of an unknown spell or piece"));
}

} // namespace
