// The host's choice of field and formation against a real server: it is
// checked against the server's files, travels with the invitation into the
// match (whose readies follow the chosen field), and never reaches a game
// that cannot play it.
#include "testserver.h"

#include "net/extensions.h"
#include "record/mapfiles.h"

#include <gtest/gtest.h>

namespace {

class Maps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(fastHashArgs)) << server.log();
        std::string error;
        ASSERT_TRUE(record::describeMap("Data", "wide", "attack", wide, error)) << error;
    }

    std::unique_ptr<TestClient> player(const std::string& name, bool maps, AuthResponse* info) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        *info = c->login(name, "secret-" + name);
        EXPECT_EQ(info->name, name) << c->refusal;
        std::vector<ExtensionEntry> take;
        if (maps)
            take.push_back({"maps", 1});
        c->send(CmsgExtensions(ExtensionList{take}).encode());
        return c;
    }

    // The server's answer to a choice.
    MapAnswer choose(TestClient& c, const MapChoice& choice) {
        c.send(CmsgMapChoice(choice).encode());
        SmsgMapAnswer answer;
        EXPECT_TRUE(c.waitFor(answer));
        return answer;
    }

    static std::string noticeOf(TestClient& c) {
        SmsgChat line;
        while (c.waitFor(line))
            if (line.sender == "*")
                return line.text;
        return std::string();
    }

    ServerProcess server;
    MapChoice wide;
};

TEST_F(Maps, TheChoiceGoesWithTheInvitationIntoTheMatch) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi);
    auto guest = player("Bob", true, &gi);
    MapAnswer answer = choose(*host, wide);
    EXPECT_EQ(answer.accepted, 1u) << answer.text;

    host->send(CmsgInvite(InviteRequest{0, 1, gi.id}).encode());
    SmsgInvitedMap told;
    ASSERT_TRUE(guest->expect(told));
    EXPECT_EQ(told.inviterId, hi.id);
    EXPECT_EQ(told.map, wide);
    SmsgInvited invited;
    ASSERT_TRUE(guest->expect(invited));

    guest->send(CmsgAccept(AcceptRequest{hi.id, 1}).encode());
    for (TestClient* c : {host.get(), guest.get()}) {
        // The files first, so that the set-up loads them.
        SmsgMatchMap map;
        ASSERT_TRUE(c->waitFor(map));
        EXPECT_EQ(map.field, "wide");
        EXPECT_EQ(map.formation, "attack");
        SmsgAccepted acc;
        ASSERT_TRUE(c->expect(acc));
    }
    // The wide field is 1100 across: a piece at x 1000 is on it, though off
    // the default field (900).
    std::vector<PiecePosition> pieces = kickOffPieces(1);
    pieces[0].position = Vec2d(1000.0, 75.0);
    host->send(CmsgReady(ReadyRequest{pieces}).encode());
    guest->send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    SmsgStart s;
    ASSERT_TRUE(host->waitFor(s)) << server.log();
    ASSERT_TRUE(guest->waitFor(s));
}

TEST_F(Maps, TheServerRefusesFilesItDoesNotHave) {
    AuthResponse hi;
    auto host = player("Ann", true, &hi);
    MapChoice defaults;
    std::string error;
    ASSERT_TRUE(record::describeMap("Data", "default", "default", defaults, error)) << error;
    struct Case {
        const char* what;
        MapChoice choice;
        const char* text;
    };
    MapChoice noField = wide, otherField = wide, noFormation = wide, otherFormation = wide;
    noField.field = "nosuch";
    otherField.fieldHash[5] ^= 0x10;
    noFormation.formation = "nosuch";
    otherFormation.formationHash = defaults.formationHash;
    const Case cases[] = {
        {"no such field", noField, "Map refused: the field 'nosuch' is not in the server"},
        {"another field of that name", otherField,
         "Map refused: the field 'wide' in the server is a different file"},
        {"no such formation", noFormation, "Map refused: the formation 'nosuch' is not in the server"},
        {"another formation of that name", otherFormation,
         "Map refused: the formation 'attack' in the server is a different file"},
    };
    for (const Case& c : cases) {
        MapAnswer answer = choose(*host, c.choice);
        EXPECT_EQ(answer.accepted, 0u) << c.what;
        EXPECT_EQ(answer.text, c.text) << c.what;
    }
    // After the refusals the matches are still on the default field: an
    // invitation carries no choice.
    AuthResponse gi;
    auto guest = player("Bob", true, &gi);
    host->send(CmsgInvite(InviteRequest{0, 1, gi.id}).encode());
    SmsgInvited invited;
    ASSERT_TRUE(guest->expect(invited)) << "no SMSG_INVITED_MAP before it";
    // The default again is taken, too.
    EXPECT_EQ(choose(*host, defaults).accepted, 1u);
}

TEST_F(Maps, NamesThatAreNotNamesBreakTheProtocol) {
    MapChoice shortHash = wide;
    shortHash.formationHash.resize(31);
    MapChoice path = wide;
    path.field = "../playgrounds/wide";
    MapChoice absolute = wide;
    absolute.formation = "/etc/passwd";
    MapChoice longName = wide;
    longName.field = std::string(33, 'w');
    int n = 0;
    for (const MapChoice& bad : {shortHash, path, absolute, longName}) {
        AuthResponse info;
        auto c = player("Cyd" + std::to_string(n++), true, &info);
        c->send(CmsgMapChoice(bad).encode());
        EXPECT_TRUE(c->closedByServer()) << bad.field << " " << bad.formation;
    }
    EXPECT_TRUE(server.waitLog("bad field or formation name", 5.0, 4));
    // And a choice from a game that did not take maps up.
    AuthResponse info;
    auto plain = player("Dan", false, &info);
    plain->send(CmsgMapChoice(wide).encode());
    EXPECT_TRUE(plain->closedByServer());
    EXPECT_TRUE(server.waitLog("maps were not taken up"));
}

TEST_F(Maps, AGameThatCannotPlayTheChoiceIsNeverInvitedIntoIt) {
    AuthResponse hi, pi, gi;
    auto host = player("Ann", true, &hi);
    auto plain = player("Old", false, &pi);
    auto guest = player("Bob", true, &gi);
    ASSERT_EQ(choose(*host, wide).accepted, 1u);

    // A game without the extension would play the default field: not invited.
    host->send(CmsgInvite(InviteRequest{0, 1, pi.id}).encode());
    EXPECT_EQ(
        noticeOf(*host),
        "Old's game cannot play on a chosen field; choose the default field and formation to invite them");
    for (auto& p : plain->sync())
        EXPECT_NE(p->getOpcode(), uint32_t(SMSG_INVITED));

    // A game with it but without the files declines; no match is set up.
    host->send(CmsgInvite(InviteRequest{0, 1, gi.id}).encode());
    SmsgInvited invited;
    ASSERT_TRUE(guest->waitFor(invited));
    guest->send(
        CmsgMapDecline(MapDecline{hi.id, record::declineCode(record::MapProblem::otherField)}).encode());
    SmsgUninvited gone;
    ASSERT_TRUE(guest->waitFor(gone));
    EXPECT_EQ(gone.id, hi.id);
    EXPECT_EQ(noticeOf(*host),
              "Bob cannot play your match: the field 'wide' in their game is a different file");
    // The invitation is gone: accepting it now sets nothing up.
    guest->send(CmsgAccept(AcceptRequest{hi.id, 1}).encode());
    ASSERT_TRUE(guest->waitFor(gone));
    for (auto& p : host->sync())
        EXPECT_NE(p->getOpcode(), uint32_t(SMSG_ACCEPTED));
}

// An invitee that logged in a moment ago has not said yet which extensions
// its game takes: the invitation waits for that, then goes out or not.
TEST_F(Maps, AnInvitationWaitsForTheInviteesExtensions) {
    AuthResponse hi;
    auto host = player("Ann", true, &hi);
    ASSERT_EQ(choose(*host, wide).accepted, 1u);
    for (bool maps : {true, false}) {
        SCOPED_TRACE(maps ? "with maps" : "without");
        auto c = std::make_unique<TestClient>();
        ASSERT_TRUE(c->connect(server.port()));
        const std::string name = maps ? "Eve" : "Fay";
        AuthResponse info = c->login(name, "secret");
        ASSERT_EQ(info.name, name) << c->refusal;
        host->send(CmsgInvite(InviteRequest{0, 1, info.id}).encode());
        for (auto& p : host->sync())
            EXPECT_NE(p->getOpcode(), uint32_t(SMSG_CHAT)) << "no refusal before the answer";
        EXPECT_TRUE(c->quiet()) << "nothing reaches the invitee before it answers the offer";
        std::vector<ExtensionEntry> take;
        if (maps)
            take.push_back({"maps", 1});
        c->send(CmsgExtensions(ExtensionList{take}).encode());
        if (maps) {
            SmsgInvitedMap told;
            ASSERT_TRUE(c->expect(told));
            EXPECT_EQ(told.map, wide);
            SmsgInvited invited;
            ASSERT_TRUE(c->expect(invited));
        } else {
            EXPECT_EQ(noticeOf(*host),
                      "Fay's game cannot play on a chosen field; choose the default field and "
                      "formation to invite them");
            for (auto& p : c->sync())
                EXPECT_NE(p->getOpcode(), uint32_t(SMSG_INVITED));
        }
    }
}

// A spectator plays the match as the players do: on the chosen files, or not at all.
TEST_F(Maps, ASpectatorIsToldTheFieldOrCannotWatch) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi);
    auto guest = player("Bob", true, &gi);
    ASSERT_EQ(choose(*host, wide).accepted, 1u);
    ASSERT_TRUE(playToStart(*host, hi.id, *guest, gi.id)) << server.log();
    for (bool maps : {true, false}) {
        SCOPED_TRACE(maps ? "with maps" : "without");
        auto c = std::make_unique<TestClient>();
        ASSERT_TRUE(c->connect(server.port()));
        AuthResponse info = c->login(maps ? "Cid" : "Dot", "secret");
        std::vector<ExtensionEntry> take = {{"spectate", 1}};
        if (maps)
            take.push_back({"maps", 1});
        c->send(CmsgExtensions(ExtensionList{take}).encode());
        c->send(CmsgMatches().encode());
        SmsgMatches list;
        ASSERT_TRUE(c->waitFor(list));
        ASSERT_EQ(list.matches.size(), 1u);
        c->send(CmsgWatch(WatchRequest{list.matches[0].id}).encode());
        if (maps) {
            SmsgMatchMap map;
            ASSERT_TRUE(c->waitFor(map));
            EXPECT_EQ(static_cast<const MapChoice&>(map), wide);
            SmsgWatchStart start;
            ASSERT_TRUE(c->expect(start)) << "right after the field";
        } else {
            SmsgWatchEnd end;
            ASSERT_TRUE(c->waitFor(end));
            EXPECT_EQ(end.reason, 0u);
            EXPECT_EQ(end.text, "That match is played on a field your game cannot load");
        }
    }
}

// A player whose line dropped comes back into the match on the chosen field:
// the field comes before the rebuild; without the extension there is no rebuild.
TEST_F(Maps, APlayerComingBackIsToldTheFieldBeforeItsMatch) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi);
    ASSERT_EQ(choose(*host, wide).accepted, 1u);
    auto guest = std::make_unique<TestClient>();
    ASSERT_TRUE(guest->connect(server.port()));
    gi = guest->login("Bob", "secret-Bob");
    guest->send(CmsgExtensions(ExtensionList{{{"maps", 1}, {"resume", 1}}}).encode());
    SmsgResumeToken token;
    ASSERT_TRUE(guest->waitFor(token));
    ASSERT_TRUE(playToStart(*host, hi.id, *guest, gi.id)) << server.log();
    guest.reset(); // the line drops
    ASSERT_TRUE(server.waitLog("Bob"));

    for (bool maps : {false, true}) {
        SCOPED_TRACE(maps ? "with maps" : "without");
        auto back = std::make_unique<TestClient>();
        ASSERT_TRUE(back->connect(server.port()));
        AuthResponse again = back->resume("Bob", token.token);
        ASSERT_EQ(again.name, "Bob") << back->refusal;
        std::vector<ExtensionEntry> take = {{"resume", 1}};
        if (maps)
            take.push_back({"maps", 1});
        back->send(CmsgExtensions(ExtensionList{take}).encode());
        ASSERT_TRUE(back->waitFor(token));
        EXPECT_EQ(token.matchFollows, 1);
        if (maps) {
            SmsgMatchMap map;
            ASSERT_TRUE(back->expect(map));
            EXPECT_EQ(static_cast<const MapChoice&>(map), wide);
            SmsgMatchResume resume;
            ASSERT_TRUE(back->expect(resume));
        } else {
            EXPECT_EQ(noticeOf(*back), "Your game cannot load this match's field; it goes on without you");
            for (auto& p : back->sync())
                EXPECT_NE(p->getOpcode(), uint32_t(SMSG_MATCH_RESUME));
        }
    }
}

TEST_F(Maps, ANewChoiceWithdrawsTheInvitationsThatNamedTheOld) {
    AuthResponse hi, gi;
    auto host = player("Ann", true, &hi);
    auto guest = player("Bob", true, &gi);
    host->send(CmsgInvite(InviteRequest{0, 1, gi.id}).encode());
    SmsgInvited invited;
    ASSERT_TRUE(guest->expect(invited));
    ASSERT_EQ(choose(*host, wide).accepted, 1u);
    SmsgUninvited gone;
    ASSERT_TRUE(guest->waitFor(gone));
    // Accepting the old invitation sets nothing up on the old field.
    guest->send(CmsgAccept(AcceptRequest{hi.id, 1}).encode());
    ASSERT_TRUE(guest->waitFor(gone));
    for (auto& p : host->sync())
        EXPECT_NE(p->getOpcode(), uint32_t(SMSG_ACCEPTED));
    // The same choice again (as a game sends it after a resume) keeps them.
    host->send(CmsgInvite(InviteRequest{0, 1, gi.id}).encode());
    SmsgInvitedMap told;
    ASSERT_TRUE(guest->waitFor(told));
    ASSERT_TRUE(guest->expect(invited));
    ASSERT_EQ(choose(*host, wide).accepted, 1u);
    for (auto& p : guest->sync())
        EXPECT_NE(p->getOpcode(), uint32_t(SMSG_UNINVITED));
}

} // namespace
