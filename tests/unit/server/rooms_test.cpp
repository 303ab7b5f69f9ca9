// Lobby rooms against a real server with tiny rooms: who lands where, that
// logins, chat and "Invite all" stay within a room, that invitations by name
// cross rooms into a match, moves and their refusals, what bad room messages
// cost, and that a client built to the 42 opcodes just stays in its room.
#include "testserver.h"

#include "net/extensions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Rooms : public ::testing::Test {
protected:
    void startServer(std::vector<std::string> extra) {
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.start(args)) << server.log();
    }

    // A player that takes up rooms (and its SMSG_ROOM is taken off into
    // `room`), or one built to the 42 opcodes (rooms false).
    std::unique_ptr<TestClient> player(const std::string& name, bool rooms, AuthResponse* info = nullptr,
                                       std::string* room = nullptr) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        AuthResponse r = c->login(name, "secret-" + name);
        EXPECT_EQ(r.name, name) << c->refusal;
        if (info)
            *info = r;
        if (rooms) {
            c->send(CmsgExtensions(ExtensionList{{{"rooms", 1}}}).encode());
            SmsgRoom m;
            EXPECT_TRUE(c->waitFor(m)) << name;
            if (room)
                *room = m.name;
        }
        return c;
    }

    static std::vector<std::string> listOf(TestClient& c) {
        c.send(CmsgPlayersList().encode());
        SmsgPlayersList list;
        EXPECT_TRUE(c.waitFor(list));
        std::vector<std::string> names;
        for (const PlayerEntry& e : list.players)
            names.push_back(e.name);
        return names;
    }

    static std::vector<std::string> roomsOf(TestClient& c) {
        c.send(CmsgRooms().encode());
        SmsgRooms rooms;
        EXPECT_TRUE(c.waitFor(rooms));
        std::vector<std::string> out;
        for (const RoomLine& r : rooms.rooms)
            out.push_back(r.name + " " + std::to_string(r.players) + "/" + std::to_string(r.capacity));
        return out;
    }

    // Everything the server had for c, by opcode name, but for the count
    // online (SMSG_ROOM comes whenever the count changed).
    static std::vector<std::string> pending(TestClient& c) {
        std::vector<std::string> names;
        for (auto& p : c.sync())
            if (p->getOpcode() != SMSG_ROOM)
                names.push_back(opcodeName(p->getOpcode()));
        return names;
    }

    // The next message but for counts online must be an M.
    template <class M> static bool expectNext(TestClient& c, M& out) {
        std::unique_ptr<WorldPacket> p;
        while ((p = c.next()) && p->getOpcode() == SMSG_ROOM && M::opcode != SMSG_ROOM) {
        }
        c.lastOpcode = p ? static_cast<int>(p->getOpcode()) : -1;
        return p && M::decode(*p, out);
    }

    // The answer to a move: "moved" once SMSG_ROOM names the room, else the refusal.
    static std::string moveTo(TestClient& c, const std::string& room) {
        c.send(CmsgRoomChange(RoomName{room}).encode());
        while (std::unique_ptr<WorldPacket> p = c.next()) {
            SmsgRoom here;
            SmsgRoomRefused no;
            if (SmsgRoom::decode(*p, here) && here.name == room)
                return "moved";
            if (SmsgRoomRefused::decode(*p, no))
                return no.reason;
        }
        return "no answer";
    }

    // Leaves by CMSG_EXIT and waits until the server has let it go.
    void leave(TestClient& c, const AuthResponse& who) {
        c.send(CmsgExit().encode());
        EXPECT_TRUE(c.closedByServer());
        EXPECT_TRUE(
            server.waitLog("player " + who.name + " (" + std::to_string(who.id) + ") left from", 5.0));
    }

    ServerProcess server;
};

using Names = std::vector<std::string>;

TEST_F(Rooms, PlayersFillTheLowestRoomWithSpaceAndEmptyRoomsGo) {
    startServer({"--room-size", "2"});
    std::string ra, rb, rc;
    AuthResponse ia, ib, ic, id, ie;
    auto a = player("Ann", true, &ia, &ra);
    auto b = player("Bob", true, &ib, &rb);
    auto c = player("Cid", true, &ic, &rc);
    EXPECT_EQ(ra, "Room 1");
    EXPECT_EQ(rb, "Room 1");
    EXPECT_EQ(rc, "Room 2") << "Room 1 is full at two";
    // One built to the 42 opcodes lands in a room the same way and sees only it.
    auto d = player("Dee", false, &id);
    EXPECT_EQ(listOf(*a), (Names{"Ann", "Bob"}));
    EXPECT_EQ(listOf(*c), (Names{"Cid", "Dee"}));
    EXPECT_EQ(listOf(*d), (Names{"Cid", "Dee"}));
    EXPECT_EQ(roomsOf(*a), (Names{"Room 1 2/2", "Room 2 2/2"}));

    // Ann leaves: the next login takes her place in Room 1, not a new room.
    leave(*a, ia);
    std::string re;
    auto e = player("Eve", true, &ie, &re);
    EXPECT_EQ(re, "Room 1");
    // Room 2 empties and goes; Room 1 stays even when empty.
    leave(*c, ic);
    leave(*d, id);
    EXPECT_EQ(roomsOf(*e), (Names{"Room 1 2/2"}));
    leave(*b, ib);
    leave(*e, ie);
    std::string rf;
    auto f = player("Fay", true, nullptr, &rf);
    EXPECT_EQ(rf, "Room 1");
    EXPECT_EQ(roomsOf(*f), (Names{"Room 1 1/2"}));
}

TEST_F(Rooms, LoginsChatAndInviteAllStayWithinTheRoom) {
    startServer({"--room-size", "2"});
    AuthResponse ia, ib, ic;
    auto a = player("Ann", true, &ia);
    auto b = player("Bob", false, &ib);
    auto c = player("Cid", true, &ic); // Room 2
    for (TestClient* p : {a.get(), b.get(), c.get()})
        p->sync();

    // Ann leaves Room 1; Dee takes her place: Bob hears of both, Cid of neither.
    leave(*a, ia);
    AuthResponse id;
    auto d = player("Dee", false, &id);
    SmsgRemovePlayer gone;
    ASSERT_TRUE(b->waitFor(gone));
    EXPECT_EQ(gone.id, ia.id);
    SmsgAddPlayer added;
    ASSERT_TRUE(b->waitFor(added));
    EXPECT_EQ(added.id, id.id);
    for (const std::string& op : pending(*c))
        EXPECT_NE(op.rfind("SMSG_ADDPLAYER", 0), 0u) << op;

    // Chat and "Invite all" from Room 1 reach Room 1 only.
    d->send(CmsgChat(ChatRequest{"hello room"}).encode());
    SmsgChat line;
    ASSERT_TRUE(b->waitFor(line));
    EXPECT_EQ(line.text, "hello room");
    ASSERT_TRUE(d->waitFor(line)) << "the sender hears its own line";
    d->send(CmsgInviteAll(InviteAllRequest{0}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(b->waitFor(inv));
    EXPECT_EQ(inv.id, id.id);
    EXPECT_EQ(pending(*c), Names{}) << "Room 2 heard Room 1's chat or invitation";

    // Cid's chat and "Invite all" reach only Cid's room (himself alone).
    c->send(CmsgChat(ChatRequest{"anyone?"}).encode());
    ASSERT_TRUE(c->waitFor(line));
    c->send(CmsgInviteAll(InviteAllRequest{0}).encode());
    EXPECT_EQ(pending(*b), Names{});
    EXPECT_EQ(pending(*d), Names{});
}

TEST_F(Rooms, AnInvitationByNameCrossesRoomsAndTheMatchPlays) {
    startServer({"--room-size", "1"});
    AuthResponse ia, ib;
    std::string ra, rb;
    auto a = player("Ann", true, &ia, &ra);
    auto b = player("Bob", true, &ib, &rb);
    ASSERT_EQ(ra, "Room 1");
    ASSERT_EQ(rb, "Room 2");
    a->sync();
    b->sync();

    // Without regard to case, as names are unique.
    a->send(CmsgInviteName(PlayerName{"bOB"}).encode());
    SmsgPlayerElsewhere where;
    ASSERT_TRUE(expectNext(*a, where)) << a->lastOpcode;
    EXPECT_EQ(where.id, ib.id);
    EXPECT_EQ(where.name, "Bob");
    EXPECT_EQ(where.room, "Room 2");
    ASSERT_TRUE(expectNext(*b, where)) << "Bob hears who invites before the invitation";
    EXPECT_EQ(where.id, ia.id);
    EXPECT_EQ(where.room, "Room 1");
    SmsgInvited inv;
    ASSERT_TRUE(expectNext(*b, inv));
    EXPECT_EQ(inv.id, ia.id);

    b->send(CmsgAccept(AcceptRequest{ia.id, 1}).encode());
    for (TestClient* p : {a.get(), b.get()}) {
        ASSERT_TRUE(expectNext(*p, where)) << "each hears of the other before the match";
        SmsgAccepted acc;
        ASSERT_TRUE(expectNext(*p, acc)) << p->lastOpcode;
    }
    a->send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    b->send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    SmsgStart start;
    ASSERT_TRUE(a->waitFor(start));
    ASSERT_TRUE(b->waitFor(start));
    a->send(CmsgKick(KickRequest{1, Vec2d(10, 10)}).encode());
    SmsgKick kick;
    ASSERT_TRUE(b->waitFor(kick));
    // No moving while playing.
    EXPECT_EQ(moveTo(*b, "Room 1"), "You cannot change rooms while you play or set up a match");

    a->send(CmsgCapitulate().encode());
    SmsgEnd end;
    ASSERT_TRUE(a->waitFor(end));
    ASSERT_TRUE(b->waitFor(end));
    // Each is back in the room it came from.
    EXPECT_EQ(listOf(*a), (Names{"Ann"}));
    EXPECT_EQ(listOf(*b), (Names{"Bob"}));

    // Names nobody has online get a notice; no invitation goes anywhere.
    a->send(CmsgInviteName(PlayerName{"Nobody"}).encode());
    SmsgChat notice;
    ASSERT_TRUE(a->waitFor(notice));
    EXPECT_EQ(notice.sender, "*");
    EXPECT_EQ(notice.text, "No player named Nobody is online");
    EXPECT_EQ(pending(*b), Names{});
}

TEST_F(Rooms, AnInvitationByIdReachesAnotherRoomsPlayerBuiltToTheGame) {
    startServer({"--room-size", "1"});
    AuthResponse ia, ib;
    auto a = player("Ann", true, &ia);
    auto b = player("Bob", false, &ib); // Room 2, no extension
    a->sync();
    b->sync();
    a->send(CmsgInvite(InviteRequest{0, 1, ib.id}).encode());
    SmsgInvited inv;
    ASSERT_TRUE(b->expect(inv)) << "nothing of the extension goes before it";
    EXPECT_EQ(inv.id, ia.id);
    b->send(CmsgAccept(AcceptRequest{ia.id, 1}).encode());
    SmsgAccepted acc;
    ASSERT_TRUE(b->expect(acc)) << b->lastOpcode;
    EXPECT_EQ(acc.opponentId, ia.id);
    ASSERT_TRUE(a->waitFor(acc));
    a->send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    b->send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    SmsgStart start;
    ASSERT_TRUE(a->waitFor(start));
    ASSERT_TRUE(b->expect(start)) << b->lastOpcode;
    for (auto& p : b->sync())
        EXPECT_LT(p->getOpcode(), NUM_MSG_TYPES) << opcodeName(p->getOpcode());
}

TEST_F(Rooms, MovesAreRefusedWhenFullUnknownOrTooFastAndAnnouncedWhenMade) {
    startServer({"--room-size", "2"});
    AuthResponse ia, ib, ic;
    auto a = player("Ann", false, &ia);
    auto b = player("Bob", false, &ib);
    auto c = player("Cid", true, &ic); // Room 2
    c->sync();
    struct Case {
        const char* asked;
        const char* reason;
    };
    const Case refused[] = {
        {"Room 1", "Room 1 is full"},
        {"Room 7", "There is no room named Room 7"},
        {"Room 02", "There is no room named Room 02"},
        {"Room 1x", "There is no room named Room 1x"},
        {"room 1", "There is no room named room 1"},
        {"Lobby", "There is no room named Lobby"},
    };
    for (const Case& r : refused) {
        c->send(CmsgRoomChange(RoomName{r.asked}).encode());
        SmsgRoomRefused no;
        ASSERT_TRUE(expectNext(*c, no)) << r.asked << " " << c->lastOpcode;
        EXPECT_EQ(no.name, r.asked);
        EXPECT_EQ(no.reason, r.reason);
    }
    // Its own room: just where it is, and nothing else.
    EXPECT_EQ(moveTo(*c, "Room 2"), "moved");
    EXPECT_EQ(pending(*c), Names{});

    // Room 1 gets a place: Cid moves, Bob hears of him, Room 2 goes; Eve,
    // left behind in Room 2 with the extension, hears where he went.
    AuthResponse ie;
    auto e = player("Eve", true, &ie);
    e->sync();
    leave(*a, ia);
    SmsgRemovePlayer gone;
    ASSERT_TRUE(b->waitFor(gone));
    EXPECT_EQ(moveTo(*c, "Room 1"), "moved");
    SmsgPlayersList list;
    ASSERT_TRUE(expectNext(*c, list)) << "the new room's list follows";
    ASSERT_EQ(list.players.size(), 2u);
    EXPECT_EQ(list.players[0].id, ib.id);
    EXPECT_EQ(list.players[1].id, ic.id);
    SmsgAddPlayer added;
    ASSERT_TRUE(b->waitFor(added));
    EXPECT_EQ(added.id, ic.id);
    SmsgPlayerElsewhere went;
    ASSERT_TRUE(expectNext(*e, went));
    EXPECT_EQ(went.id, ic.id);
    EXPECT_EQ(went.room, "Room 1");
    ASSERT_TRUE(expectNext(*e, gone));
    EXPECT_EQ(gone.id, ic.id);
    leave(*e, ie);
    EXPECT_EQ(roomsOf(*c), (Names{"Room 1 2/2"}));

    // Three moves, then one every five seconds: with Bob gone and Dee in a
    // new Room 2, Cid hops between the two until the server says stop (a
    // slow machine may earn a fourth).
    AuthResponse idd;
    auto d = player("Dee", false, &idd);
    leave(*b, ib);
    int moves = 1; // the move above
    std::string answer;
    for (int hop = 0; hop < 6; ++hop) {
        answer = moveTo(*c, hop % 2 == 0 ? "Room 2" : "Room 1");
        if (answer != "moved")
            break;
        ++moves;
    }
    EXPECT_EQ(answer, "You are changing rooms too fast; wait a few seconds");
    EXPECT_GE(moves, 3);
    EXPECT_LE(moves, 4);
}

TEST_F(Rooms, BadRoomMessagesAreViolations) {
    startServer({"--room-size", "2"});
    struct Case {
        const char* what;
        bool rooms; // the client took the extension up
        std::function<WorldPacket()> packet;
        const char* logged;
    };
    const Case cases[] = {
        {"a move without the extension", false, [] { return CmsgRoomChange(RoomName{"Room 1"}).encode(); },
         "rooms was not taken up"},
        {"a list without the extension", false, [] { return CmsgRooms().encode(); },
         "rooms was not taken up"},
        {"an invitation by name without the extension", false,
         [] { return CmsgInviteName(PlayerName{"Ann"}).encode(); }, "rooms was not taken up"},
        {"an empty room name", true, [] { return CmsgRoomChange(RoomName{""}).encode(); },
         "a room name that is not one"},
        {"a long room name", true,
         [] { return CmsgRoomChange(RoomName{"Room " + std::string(28, '1')}).encode(); },
         "a room name that is not one"},
        {"a control byte", true, [] { return CmsgRoomChange(RoomName{"Room\n1"}).encode(); },
         "a room name that is not one"},
        {"a byte over 127", true, [] { return CmsgRoomChange(RoomName{"Room \xc3\xa9"}).encode(); },
         "a room name that is not one"},
        {"a list with a payload", true,
         [] {
             WorldPacket p(CMSG_ROOMS, 4);
             p << uint32_t(1);
             return p;
         },
         "payload where none belongs"},
        {"a truncated move", true,
         [] {
             WorldPacket p(CMSG_ROOM_CHANGE, 4);
             p << uint32_t(10) << uint8_t('R');
             return p;
         },
         "malformed payload"},
        {"an invitation by a name with a space", true,
         [] { return CmsgInviteName(PlayerName{"a b"}).encode(); },
         "an invitation by a name that is not a login name"},
        {"an invitation by an empty name", true, [] { return CmsgInviteName(PlayerName{""}).encode(); },
         "an invitation by a name that is not a login name"},
    };
    int n = 0;
    std::map<std::string, size_t> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = player("Bad" + std::to_string(n++), c.rooms);
        p->send(c.packet());
        EXPECT_TRUE(p->closedByServer());
        EXPECT_TRUE(server.waitLog(c.logged, 5.0, ++seen[c.logged])) << server.log();
    }
    // The server is still there for everyone else.
    auto ok = player("Fine", true);
    EXPECT_EQ(listOf(*ok), (Names{"Fine"}));
}

TEST_F(Rooms, TheCountOnlineIsCoalesced) {
    startServer({"--room-size", "3", "--online-every", "2"});
    std::string room;
    auto watcher = player("Ann", true, nullptr, &room);
    const double from = seconds();
    std::vector<std::unique_ptr<TestClient>> others;
    for (int i = 0; i < 8; ++i)
        others.push_back(player("P" + std::to_string(i), false));
    // Every count that comes is a true one; the last says 9.
    int counts = 0;
    SmsgRoom m;
    while (m.online != 9) {
        ASSERT_TRUE(watcher->waitFor(m, 10.0)) << "the count never reached 9";
        EXPECT_EQ(m.name, "Room 1");
        EXPECT_LE(m.online, 9u);
        ++counts;
    }
    const double took = seconds() - from;
    // At most one per period (and one at once, the first change).
    EXPECT_LE(counts, 2 + static_cast<int>(took / 2.0)) << took << " s";
    EXPECT_LT(counts, 8) << "a count per login";
}

} // namespace
