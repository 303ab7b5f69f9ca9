/*
 * Tests the message layer. Each Message<Op, Payload> pairs an opcode with a payload struct that
 * encodes to and decodes from a WorldPacket. The ZELVIK_MESSAGES list is expanded into a tuple of
 * pointer types, one per message, and std::apply hands each pointer to an overloaded check. The
 * pointer only carries the type, so every listed message goes through the same checks on its
 * sample value. Those checks cover a round trip, refusal of every truncation and of one extra
 * byte, bytes pinned in a hex table, and decoding of the smallest list entries. Further tests
 * cover field order, huge counts, refused decodes, optional scores, the limits of valid(), and the
 * opcode tables and routing.
 */
#include "net/messages.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Copies the packet's bytes and reads contents() only when there is at least one byte.
std::vector<uint8_t> bytes(const ByteBuffer& b) {
    return b.size() ? std::vector<uint8_t>(b.contents(), b.contents() + b.size()) : std::vector<uint8_t>();
}

// Builds a packet from raw bytes without the encoder, so decode can be handed payloads the encoder
// would never write.
WorldPacket packetOf(uint32_t opcode, const std::vector<uint8_t>& payload) {
    WorldPacket p(opcode);
    p.append(payload.data(), payload.size());
    return p;
}

// A filled-in value of every payload, with every list non-empty.
void sample(EmptyPayload&) {}
void sample(AuthRequest& m) {
    m = {"player_1", "secret"};
}
void sample(ChatRequest& m) {
    m.text = "hello";
}
void sample(InviteRequest& m) {
    m.playerId = 77;
}
void sample(InviteAllRequest&) {}
void sample(AcceptRequest& m) {
    m = {12, 1};
}
void sample(PingRequest& m) {
    // A 64-bit value with bits set in both 32-bit halves, so a field that kept only one half would
    // change the bytes.
    m = {0x01D9ABCDEF012345ull, 15000};
}
void sample(ReadyRequest& m) {
    for (uint32_t i = 0; i < 5; ++i)
        m.pieces.push_back({i, Vec2d(-100.0 + i, 20.5 * i)});
}
void sample(KickRequest& m) {
    m = {3, Vec2d(120.0, -45.5)};
}
void sample(CollisionPayload& m) {
    m.time = 12.75;
    m.pieces = {{2, Vec2d(1, 2), Vec2d(3, 4)}, {10, Vec2d(-5, 6), Vec2d(7, -8)}};
}
void sample(GoalReport& m) {
    m.side = 2;
}
void sample(HostUpdate& m) {
    m.pieces = {{4, Vec2d(10, 11), Vec2d(-1, 0.5)}};
}
void sample(AuthResponse& m) {
    m = {"Zelvik", 42, {{5, 3, 1, 1}}};
}
void sample(AuthRefusal& m) {
    m.reason = "wrong password";
}
void sample(ChatLine& m) {
    m = {"*", "match over"};
}
void sample(PlayerEntry& m) {
    m = {9, "nine"};
}
void sample(PlayersList& m) {
    // The empty name between two others puts a zero-length string in the middle of the list.
    m.players = {{1, "one"}, {2, ""}, {3, "three"}};
}
void sample(PlayerId& m) {
    m.id = 0xFFFFFFFE;
}
void sample(Acceptance& m) {
    m = {5, 1, 1};
}
void sample(Pong& m) {
    m.sendTimeLow = 0x89ABCDEF;
}
void sample(StartInfo& m) {
    m.startMs = 1765600000123ull;
    for (uint32_t i = 0; i < 10; ++i)
        m.pieces.push_back({i, Vec2d(i * 3.0, -1.0 * i)});
}
void sample(Kick& m) {
    m = {3.25, 7, Vec2d(-300, 10)};
}
void sample(PieceUpdates& m) {
    m.pieces = {{7, 1, 2, 3, 4, 0.5}, {10, -1, -2, 0, 0, 0}};
}
void sample(GoalScore& m) {
    m = {true, 1, 3, 2};
}
void sample(EndScore& m) {
    m = {true, 4, 4};
}
void sample(ExtensionList& m) {
    m.extensions = {{"match-clock", 1}, {"resume", 2}};
}
void sample(MatchClock& m) {
    m.time = 61.5;
}
void sample(EndReason& m) {
    m = {4, 2};
}
void sample(ResumeTokenInfo& m) {
    // The token has exactly resumeTokenBytes bytes.
    m = {std::string(resumeTokenBytes, '\x7f'), 1};
}
void sample(ResumeRequest& m) {
    m = {"player_1", std::string(resumeTokenBytes, '\x01')};
}
void sample(OpponentAway& m) {
    m = {8, 29.5};
}
void sample(MatchResumeInfo& m) {
    m.opponentId = 6;
    m.hostFlag = 1;
    m.startMs = 1765600000123ull;
    for (uint32_t i = 0; i < 10; ++i)
        m.pieces.push_back({i, Vec2d(i * 2.0, 1.0 * i)});
    m.hostScore = 2;
    m.guestScore = 1;
    m.kickCount = 3;
}
void sample(KickLog& m) {
    m.kicks = {{0.5, 1, Vec2d(1, 2)}, {0.75, 6, Vec2d(-3, 4)}};
}
void sample(ModelHandover& m) {
    m = {3, 2};
}
void sample(RunningMatches& m) {
    // The second match has an empty name and a zero time, so empty strings and zero doubles also
    // make the trip.
    m.matches = {{3, 1, "ann", 2, "bob", 1, 0, 61.25, 4}, {9, 5, "", 6, "eve", 0, 2, 0.0, 0}};
}
void sample(WatchRequest& m) {
    m.matchId = 0xFFFFFFFE;
}
void sample(WatchStart& m) {
    m.matchId = 3;
    m.hostId = 1;
    m.hostName = "ann";
    m.guestId = 2;
    m.guestName = "bob";
    m.startMs = 1765600000123ull;
    m.delay = 10.0;
    for (uint32_t i = 0; i < 10; ++i)
        m.pieces.push_back({i, Vec2d(i * 2.0, 1.0 * i)});
    m.kickCount = 7;
}
void sample(WatchClock& m) {
    m = {51.5, 2, 1};
}
void sample(WatchEnd& m) {
    m = {1, 2, 0, 3, 1200.0, "The match is over"};
}
void sample(RecordPart& m) {
    m = {100, 40, std::string(60, 'z')};
}
void sample(CastRequest& m) {
    m = {2, 7, 10};
}
void sample(Cast& m) {
    m = {12.125, 2, 1, 3, 7, 10};
}
void sample(CastRefusalNotice& m) {
    m = {1, "not enough mana"};
}
void sample(MatchMagic& m) {
    m = {4, 9};
}
void sample(RecordName& m) {
    m.name = "1765600000000-4.zfr";
}
void sample(MineRequest& m) {
    m.position = Vec2d(450.25, 300.5);
}
void sample(MineLaid& m) {
    m = {7.5, 1, 1, Vec2d(450.25, 300.5)};
}
void sample(MatchRatings& m) {
    m.players = {{1, "ann", 1662.3, 290.3, 0.06}, {2, "bob", 1337.7, 290.3, 0.059999}};
}
void sample(LobbyRatings& m) {
    m.players = {{1, 1662.3, 290.3}, {7, 1500, 350}};
}
void sample(RankingRequest& m) {
    m = {2, 1512.25, 77, 100};
}
void sample(RankingAnswer& m) {
    m.which = 1;
    m.rows = {{11, 4, "dan", 1520.5, 80.0, 30}, {12, 9, "eve", 1519.0, 120.5, 3}};
}
void sample(HistoryAnswer& m) {
    m.matches = {{90, 2, "bob", 3, 1, 2, 1, 1500.0, 1662.3, 1765600000123ull, "1765600000000-4.zfr"},
                 {12, 5, "", 0, 0, 1, 0, 0.0, 0.0, 1765500000000ull, ""}};
}
void sample(MapChoice& m) {
    m = {"columns", std::string(mapHashBytes, '\x11'), "attack", std::string(mapHashBytes, '\xee')};
}
void sample(MapAnswer& m) {
    m = {0, "Map refused: the field 'x' is not in the server"};
}
void sample(InvitationMap& m) {
    m.inviterId = 31;
    // The invitation carries the same map choice as the MapChoice sample.
    sample(m.map);
}
void sample(MapDecline& m) {
    m = {31, 2};
}
void sample(RoomInfo& m) {
    m = {"Room 12", 412};
}
void sample(RoomList& m) {
    m.rooms = {{"Room 1", 200, 200}, {"Room 3", 7, 200}};
}
void sample(RoomName& m) {
    m.name = "Room 3";
}
void sample(RoomRefusal& m) {
    m = {"Room 1", "Room 1 is full"};
}
void sample(PlayerName& m) {
    m.name = "bob";
}
void sample(PlayerElsewhere& m) {
    m = {44, "bob", "Room 2"};
}
void sample(ClockProbe& m) {
    m.t1 = 1765703012.125;
}
void sample(ClockReading& m) {
    m = {1765703012.125, 1765703012.25, 1765703012.2501};
}
void sample(BlockRequest& m) {
    m = {"bob", 1};
}
void sample(BlockList& m) {
    m.names = {"bob", "cy"};
}
void sample(ReportRequest& m) {
    m = {"bob", "insults in the chat"};
}
void sample(PasswordChange& m) {
    m = {"old secret", "new secret"};
}
void sample(AccountDeletion& m) {
    m.password = "my secret";
}
void sample(CommunityAnswer& m) {
    // Another message's opcode is used as a value inside this payload.
    m = {CMSG_BLOCK, 1, "You blocked bob"};
}

// Takes the tuple's closing void* element, which the macro's trailing comma needs, and does
// nothing with it.
void checkMessage(void*) {}

template <uint32_t Op, class Payload> void checkMessage(Message<Op, Payload>*) {
    using M = Message<Op, Payload>;
    SCOPED_TRACE(opcodeName(Op));
    M m;
    // The cast picks the sample overload for the message's payload part.
    sample(static_cast<Payload&>(m));
    WorldPacket p = m.encode();
    EXPECT_EQ(p.getOpcode(), Op);
    const std::vector<uint8_t> wire = bytes(p);

    // Decoding and encoding again gives the same bytes: every field made the trip.
    M back;
    // Encoding the decoded copy again must give the same bytes, so a field that decode skipped or
    // misread shows up as a difference.
    ASSERT_TRUE(M::decode(p, back));
    EXPECT_EQ(bytes(back.encode()), wire);

    // Every truncation is refused (optional payloads may also be empty).
    for (size_t len = 0; len < wire.size(); ++len) {
        WorldPacket cut = packetOf(Op, std::vector<uint8_t>(wire.begin(), wire.begin() + len));
        M out;
        // SMSG_GOAL and SMSG_END carry optional scores, so for them an empty payload is the one
        // short cut that decodes.
        bool optionalEmpty = len == 0 && (Op == SMSG_GOAL || Op == SMSG_END);
        EXPECT_EQ(M::decode(cut, out), optionalEmpty) << "cut to " << len << " bytes";
    }

    // A byte left over is as malformed as a missing one.
    std::vector<uint8_t> longer = wire;
    // One trailing zero byte makes both the typed decode and the generic check fail.
    longer.push_back(0);
    WorldPacket extra = packetOf(Op, longer);
    EXPECT_FALSE(M::decode(extra, back));
    EXPECT_FALSE(isWellFormed(extra));

    // The generic check picks the same decoder.
    WorldPacket again = packetOf(Op, wire);
    // isWellFormed chooses the decoder by the packet's opcode, so the intact bytes must pass it
    // too.
    EXPECT_TRUE(isWellFormed(again));

    // Another opcode's packet is not decoded as this message.
    WorldPacket other = packetOf(Op + 1, wire);
    // The decoder checks the opcode as well as the bytes: the same payload under Op + 1 is
    // refused.
    EXPECT_FALSE(M::decode(other, back));
}

TEST(Messages, EveryMessageRoundTripsAndRefusesShortAndLongPayloads) {
    // Short reads write a log line, so the main log goes to a private file while the checks run.
    LogCapture log; // short reads write their line
    // The macro writes "type*," for each message, and the trailing void* closes the list. The
    // default-built tuple holds null pointers whose types select each template instance.
    std::tuple<
#define ZELVIK_TEST_TYPE(op, type, payload) type*,
        ZELVIK_MESSAGES(ZELVIK_TEST_TYPE)
#undef ZELVIK_TEST_TYPE
            void*>
        all;
    // Expands the tuple into a fold that calls checkMessage once per element, in list order.
    std::apply([](auto... ptrs) { (checkMessage(ptrs), ...); }, all);
}

// The bytes of each sample above as the game has always sent them: a field
// moved, widened or left out of a payload's list changes them.
const std::map<uint32_t, std::string> pinnedWire = {
    {MSG_NULL_ACTION, ""},
    {SMSG_CONNECTION_REFUSED, ""},
    {CMSG_AUTH, "00000008706c617965725f3100000006736563726574"},
    {SMSG_AUTH_RESPONSE, "000000065a656c76696b0000002a00000005000000030000000100000001"},
    {SMSG_AUTH_REFUSE, "0000000e77726f6e672070617373776f7264"},
    {CMSG_CHAT, "0000000568656c6c6f"},
    {SMSG_CHAT, "000000012a0000000a6d61746368206f766572"},
    {CMSG_PLAYERSLIST, ""},
    {SMSG_PLAYERSLIST, "0000000300000001000000036f6e65000000020000000000000003000000057468726565"},
    {SMSG_ADDPLAYER, "00000009000000046e696e65"},
    {SMSG_REMOVEPLAYER, "fffffffe"},
    {CMSG_INVITE, "00000000000000010000004d"},
    {CMSG_INVITE_ALL, "00000000"},
    {SMSG_INVITED, "fffffffe"},
    {SMSG_UNINVITED, "fffffffe"},
    {CMSG_ACCEPT, "0000000c01"},
    {SMSG_ACCEPTED, "000000050101"},
    {HMSG_MAP, ""},
    {HMSG_POLICY, ""},
    {SMSG_MAP, ""},
    {CMSG_PING, "01d9abcdef01234500003a98"},
    {SMSG_PONG, "89abcdef"},
    {CMSG_READY, "00000005000000000000000000000000c059000000000000000000014034800000000000c058c00000000000000"
                 "000024044800000000000c05880000000000000000003404ec00000000000c05840000000000000000004405480"
                 "0000000000c058000000000000"},
    {CMSG_CANCEL, ""},
    {SMSG_START, "0000019b15f5f87b0000000a000000008000000000000000000000000000000000000001bff0000000000000400"
                 "800000000000000000002c000000000000000401800000000000000000003c00800000000000040220000000000"
                 "0000000004c010000000000000402800000000000000000005c014000000000000402e00000000000000000006c"
                 "018000000000000403200000000000000000007c01c000000000000403500000000000000000008c02000000000"
                 "0000403800000000000000000009c022000000000000403b000000000000"},
    {SMSG_CANCEL, ""},
    {HMSG_COLLISION_AFTER_CHANGE,
     "4029800000000000000000020000000240000000000000003ff0000000000000401000000000000040080000000000000000000"
     "a4018000000000000c014000000000000c020000000000000401c000000000000"},
    {HMSG_COLLISION, "4029800000000000000000020000000240000000000000003ff000000000000040100000000000004008000"
                     "0000000000000000a4018000000000000c014000000000000c020000000000000401c000000000000"},
    {SMSG_COLLISION_AFTER_CHANGE,
     "4029800000000000000000020000000240000000000000003ff0000000000000401000000000000040080000000000000000000"
     "a4018000000000000c014000000000000c020000000000000401c000000000000"},
    {SMSG_COLLISION, "4029800000000000000000020000000240000000000000003ff000000000000040100000000000004008000"
                     "0000000000000000a4018000000000000c014000000000000c020000000000000401c000000000000"},
    {SMSG_COLLISION_CONFIRM, ""},
    {HMSG_GOAL, "00000002"},
    {SMSG_GOAL, "000000010000000300000002"},
    {CMSG_KICK, "00000003c046c00000000000405e000000000000"},
    {SMSG_KICK, "400a000000000000000000074024000000000000c072c00000000000"},
    {HMSG_UPDATE, "0000000100000004402600000000000040240000000000003fe0000000000000bff0000000000000"},
    {SMSG_UPDATE,
     "00000002000000073ff00000000000004000000000000000400800000000000040100000000000003fe00000000000000000000"
     "abff0000000000000c000000000000000000000000000000000000000000000000000000000000000"},
    {CMSG_CAPITULATE, ""},
    {SMSG_CAPITULATE, ""},
    {SMSG_END, "0000000400000004"},
    {CMSG_EXIT, ""},
    {SMSG_DISCONNECT, ""},
    {SMSG_EXTENSIONS, "000000020000000b6d617463682d636c6f636b0000000100000006726573756d6500000002"},
    {CMSG_EXTENSIONS, "000000020000000b6d617463682d636c6f636b0000000100000006726573756d6500000002"},
    {SMSG_MATCH_CLOCK, "404ec00000000000"},
    {SMSG_END_REASON, "0000000400000002"},
    {SMSG_RESUME_TOKEN, "000000207f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f01"},
    {CMSG_RESUME,
     "00000008706c617965725f31000000200101010101010101010101010101010101010101010101010101010101010101"},
    {SMSG_OPPONENT_AWAY, "00000008403d800000000000"},
    {SMSG_OPPONENT_BACK, "fffffffe"},
    {SMSG_MATCH_RESUME,
     "00000006010000019b15f5f87b0000000a0000000000000000000000000000000000000000000000013ff000000000000040000"
     "0000000000000000002400000000000000040100000000000000000000340080000000000004018000000000000000000044010"
     "0000000000004020000000000000000000054014000000000000402400000000000000000006401800000000000040280000000"
     "0000000000007401c000000000000402c0000000000000000000840200000000000004030000000000000000000094022000000"
     "0000004032000000000000000000020000000100000003"},
    {SMSG_MATCH_KICKS, "000000023fe00000000000000000000140000000000000003ff00000000000003fe800000000000000000"
                       "0064010000000000000c008000000000000"},
    {SMSG_TAKE_MODEL, "0000000300000002"},
    {CMSG_MATCHES, ""},
    {SMSG_MATCHES,
     "00000002000000030000000100000003616e6e0000000200000003626f620000000100000000404ea0000000000000000004000"
     "00009000000050000000000000006000000036576650000000000000002000000000000000000000000"},
    {CMSG_WATCH, "fffffffe"},
    {SMSG_WATCH_START,
     "000000030000000100000003616e6e0000000200000003626f620000019b15f5f87b40240000000000000000000a00000000000"
     "00000000000000000000000000000000000013ff000000000000040000000000000000000000240000000000000004010000000"
     "0000000000000340080000000000004018000000000000000000044010000000000000402000000000000000000005401400000"
     "00000004024000000000000000000064018000000000000402800000000000000000007401c000000000000402c000000000000"
     "0000000840200000000000004030000000000000000000094022000000000000403200000000000000000007"},
    {SMSG_WATCH_KICKS, "000000023fe00000000000000000000140000000000000003ff00000000000003fe800000000000000000"
                       "0064010000000000000c008000000000000"},
    {SMSG_WATCH_CLOCK, "4049c000000000000000000200000001"},
    {SMSG_WATCH_END,
     "000000010000000200000000000000034092c0000000000000000011546865206d61746368206973206f766572"},
    {CMSG_WATCH_STOP, ""},
    {CMSG_RECORD, ""},
    {SMSG_RECORD_PART, "00000064000000280000003c7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7"
                       "a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a"},
    {CMSG_MAP_CHOICE,
     "00000007636f6c756d6e73000000201111111111111111111111111111111111111111111111111111111111111111000000066"
     "1747461636b00000020eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {SMSG_MAP_ANSWER, "000000002f4d617020726566757365643a20746865206669656c6420277827206973206e6f7420696e2074"
                      "686520736572766572"},
    {SMSG_INVITED_MAP,
     "0000001f00000007636f6c756d6e730000002011111111111111111111111111111111111111111111111111111111111111110"
     "000000661747461636b00000020eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {CMSG_MAP_DECLINE, "0000001f00000002"},
    {SMSG_MATCH_MAP,
     "00000007636f6c756d6e73000000201111111111111111111111111111111111111111111111111111111111111111000000066"
     "1747461636b00000020eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {CMSG_MINE, "4072c80000000000407c240000000000"},
    {SMSG_MINE, "401e00000000000000000001000000014072c80000000000407c240000000000"},
    {CMSG_CAST, "00000002000000070000000a"},
    {SMSG_CAST, "4028400000000000000000020000000100000003000000070000000a"},
    {SMSG_CAST_REFUSED, "000000010000000f6e6f7420656e6f756768206d616e61"},
    {SMSG_MATCH_MAGIC, "0000000400000009"},
    {SMSG_MATCH_RATINGS, "000000020000000100000003616e6e4099f93333333333407224cccccccccd3faeb851eb851eb800000"
                         "00200000003626f624094e6cccccccccd407224cccccccccd3faeb8305d95dd4c"},
    {SMSG_LOBBY_RATINGS,
     "00000002000000014099f93333333333407224cccccccccd0000000740977000000000004075e00000000000"},
    {CMSG_RANKING, "000000024097a100000000000000004d00000064"},
    {SMSG_RANKING, "00000001000000020000000b000000040000000364616e4097c2000000000040540000000000000000001e000"
                   "0000c00000009000000036576654097bc0000000000405e20000000000000000003"},
    {CMSG_HISTORY, ""},
    {SMSG_HISTORY,
     "00000002000000000000005a0000000200000003626f620000000300000001020140977000000000004099f9333333333300000"
     "19b15f5f87b00000013313736353630303030303030302d342e7a6672000000000000000c000000050000000000000000000000"
     "000100000000000000000000000000000000000000019b1000170000000000"},
    {CMSG_RECORD_OF, "00000013313736353630303030303030302d342e7a6672"},
    {SMSG_ROOM, "00000007526f6f6d2031320000019c"},
    {CMSG_ROOMS, ""},
    {SMSG_ROOMS, "0000000200000006526f6f6d2031000000c8000000c800000006526f6f6d203300000007000000c8"},
    {CMSG_ROOM_CHANGE, "00000006526f6f6d2033"},
    {SMSG_ROOM_REFUSED, "00000006526f6f6d20310000000e526f6f6d20312069732066756c6c"},
    {CMSG_INVITE_NAME, "00000003626f62"},
    {SMSG_PLAYER_ELSEWHERE, "0000002c00000003626f6200000006526f6f6d2032"},
    {CMSG_ONLOOK, ""},
    {CMSG_CLOCK, "41da4f9f59080000"},
    {SMSG_CLOCK, "41da4f9f5908000041da4f9f5910000041da4f9f591001a3"},
    {CMSG_BLOCK, "00000003626f6201"},
    {SMSG_BLOCKS, "0000000200000003626f62000000026379"},
    {CMSG_REPORT, "00000003626f6200000013696e73756c747320696e207468652063686174"},
    {CMSG_PASSWORD, "0000000a6f6c64207365637265740000000a6e657720736563726574"},
    {SMSG_COMMUNITY, "00000080010000000f596f7520626c6f636b656420626f62"},
    {CMSG_DELETE_ACCOUNT, "000000096d7920736563726574"},
};

std::string hexOf(const std::vector<uint8_t>& v) {
    // Lower-case digits, to match the pinned table.
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : v) {
        // High nibble first, so each byte becomes exactly two characters.
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

void checkPinned(void*) {}

template <uint32_t Op, class Payload> void checkPinned(Message<Op, Payload>*) {
    SCOPED_TRACE(opcodeName(Op));
    Message<Op, Payload> m;
    sample(static_cast<Payload&>(m));
    auto it = pinnedWire.find(Op);
    // A message added to ZELVIK_MESSAGES without an entry in pinnedWire stops here, with this
    // hint.
    ASSERT_NE(it, pinnedWire.end()) << "a new message needs its sample's bytes in pinnedWire";
    // The sample's encoding must match the pinned hex exactly, so any change in field order, width
    // or presence fails here.
    EXPECT_EQ(hexOf(bytes(m.encode())), it->second);
}

TEST(Messages, EveryMessageKeepsItsBytesOnTheWire) {
    std::tuple<
#define ZELVIK_TEST_TYPE(op, type, payload) type*,
        ZELVIK_MESSAGES(ZELVIK_TEST_TYPE)
#undef ZELVIK_TEST_TYPE
            void*>
        all;
    std::apply([](auto... ptrs) { (checkPinned(ptrs), ...); }, all);
}

// Fills every list of a payload with entries of the fewest bytes: empty
// strings and lists, zeros.
struct SmallestEntries {
    // fields(*this) calls this with each field of a payload, and every field is passed to fill.
    template <class... T> void operator()(T&&... v) { (fill(v), ...); }
    template <class T> void fill(T& v) {
        // Nested structs that expose fields() are walked. Numbers and strings keep their default
        // zero or empty value.
        if constexpr (payload::HasFields<T>::value)
            v.fields(*this);
    }
    // Each list gets sixteen default entries. Lists inside those entries stay empty, so every
    // entry has the fewest bytes it can have.
    template <class T> void fill(std::vector<T>& list) { list.assign(16, T{}); }
    // Counted wrappers are filled through the list they hold.
    template <class C, class T> void fill(payload::Counted<C, T>& c) { fill(c.list); }
};

void checkSmallestEntries(void*) {}

template <uint32_t Op, class Payload> void checkSmallestEntries(Message<Op, Payload>*) {
    using M = Message<Op, Payload>;
    SCOPED_TRACE(opcodeName(Op));
    M m;
    SmallestEntries fill;
    fill(static_cast<Payload&>(m));
    WorldPacket p = m.encode();
    const std::vector<uint8_t> wire = bytes(p);
    M back;
    // Decode compares a count against the bytes left. If it assumed a larger minimum entry than
    // the encoder writes, sixteen smallest entries would look too many for the payload, and the
    // decode would be refused.
    ASSERT_TRUE(M::decode(p, back));
    EXPECT_EQ(bytes(back.encode()), wire);
}

TEST(Messages, CountsOfTheSmallestEntriesAreTaken) {
    // The check of a count against the bytes left must not think an entry
    // bigger than it can be: sixteen of the smallest would not fit then.
    std::tuple<
#define ZELVIK_TEST_TYPE(op, type, payload) type*,
        ZELVIK_MESSAGES(ZELVIK_TEST_TYPE)
#undef ZELVIK_TEST_TYPE
            void*>
        all;
    std::apply([](auto... ptrs) { (checkSmallestEntries(ptrs), ...); }, all);
}

TEST(Messages, FieldOrderOnTheWire) {
    // Invite: the two constants, then the id.
    CmsgInvite invite;
    invite.playerId = 0x0A0B0C0D;
    // The two fixed words 0 and 1 come first, then the id, all big-endian.
    EXPECT_EQ(bytes(invite.encode()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D}));

    // Kick from the server: double time, index, velocity as one reversed unit (y first).
    SmsgKick kick;
    kick.kickTime = 1.0;
    kick.index = 2;
    kick.velocity = Vec2d(1.0, 2.0);
    // Expected bytes: the double 1.0, then index 2, then the velocity's y (2.0) before its x
    // (1.0).
    EXPECT_EQ(bytes(kick.encode()),
              (std::vector<uint8_t>{0x3F, 0xF0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 2, 0x40, 0,
                                    0,    0,    0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0,    0}));

    // Update to the clients: five single doubles, x before y.
    SmsgUpdate update;
    update.pieces = {{1, 1.0, 2.0, 0, 0, 0}};
    std::vector<uint8_t> u = bytes(update.encode());
    // 4 count bytes + 4 id bytes + five 8-byte doubles = 48. Byte 8 is the first byte of x and
    // byte 16 the first byte of y.
    ASSERT_EQ(u.size(), 4u + 4 + 40);
    EXPECT_EQ(u[8], 0x3F) << "x = 1.0 comes first";
    EXPECT_EQ(u[16], 0x40) << "then y = 2.0";

    // Accept: id then one flag byte.
    CmsgAccept accept;
    accept.inviterId = 1;
    accept.flag = 1;
    // The flag takes a single byte, so the payload is 5 bytes.
    EXPECT_EQ(bytes(accept.encode()), (std::vector<uint8_t>{0, 0, 0, 1, 1}));
}

TEST(Messages, HugeCountsFailAtOnce) {
    LogCapture log;
    struct Case {
        uint32_t opcode;
        std::vector<uint8_t> payload;
    };
    // Each payload announces a count far larger than the bytes that follow, so every one must be
    // refused on the count alone.
    const Case cases[] = {
        {SMSG_PLAYERSLIST, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 0}},
        {CMSG_READY, {0xFF, 0xFF, 0xFF, 0xFF}},
        {SMSG_START, {0, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0x6B, 0x28, 0x00}},
        {SMSG_UPDATE, {0xFF, 0xFF, 0xFF, 0xF0}},
        {HMSG_UPDATE, {0x80, 0, 0, 0}},
        // Collision counts are signed: -1 and a big positive count.
        {SMSG_COLLISION, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {HMSG_COLLISION, {0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(opcodeName(c.opcode));
        WorldPacket p = packetOf(c.opcode, c.payload);
        EXPECT_FALSE(isWellFormed(p));
    }
    // The list is not grown for entries that are not there.
    WorldPacket p = packetOf(SMSG_PLAYERSLIST, cases[0].payload);
    SmsgPlayersList list;
    EXPECT_FALSE(SmsgPlayersList::decode(p, list));
    EXPECT_EQ(list.players.capacity(), 0u);
}

TEST(Messages, RefusedDecodeLeavesNoFields) {
    LogCapture log;
    SmsgChat chat;
    chat.sender = "a";
    chat.text = "b";
    WorldPacket p = chat.encode();
    // One stray byte after a valid chat line makes the payload too long.
    p << uint8_t(0);
    SmsgChat out;
    // The output starts with a stale sender. A refused decode leaves every field empty rather than
    // stale or half filled.
    out.sender = "stale";
    EXPECT_FALSE(SmsgChat::decode(p, out));
    EXPECT_TRUE(out.sender.empty());
    EXPECT_TRUE(out.text.empty());
}

TEST(Messages, OptionalScoresReadWhenPresent) {
    SmsgGoal goal;
    // A goal without scores encodes as zero bytes.
    WorldPacket empty = goal.encode();
    EXPECT_EQ(empty.size(), 0u);
    SmsgGoal out;
    // The output is preset to present, so the test shows that decoding an empty goal clears the
    // flag.
    out.present = true;
    ASSERT_TRUE(SmsgGoal::decode(empty, out));
    EXPECT_FALSE(out.present);

    SmsgEnd end;
    end.present = true;
    end.hostScore = 2;
    end.guestScore = 5;
    WorldPacket full = end.encode();
    // With present set, two four-byte scores follow.
    EXPECT_EQ(full.size(), 8u);
    SmsgEnd back;
    ASSERT_TRUE(SmsgEnd::decode(full, back));
    EXPECT_TRUE(back.present);
    EXPECT_EQ(back.hostScore, 2u);
    EXPECT_EQ(back.guestScore, 5u);
}

TEST(Messages, ValueChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    CollisionPayload c;
    c.time = 1;
    EXPECT_TRUE(c.valid()) << "no piece at all is a valid event";
    // Shown here: at most two pieces, piece indices up to 10, finite positions and velocities, and
    // a finite time.
    c.pieces = {{0, {}, {}}, {10, {}, {}}};
    EXPECT_TRUE(c.valid());
    c.pieces.push_back({1, {}, {}});
    EXPECT_FALSE(c.valid()) << "three pieces do not fit the record";
    c.pieces = {{11, {}, {}}};
    EXPECT_FALSE(c.valid());
    c.pieces = {{1, Vec2d(nan, 0), {}}};
    EXPECT_FALSE(c.valid());
    c.pieces = {{1, {}, Vec2d(0, inf)}};
    EXPECT_FALSE(c.valid());
    c.pieces.clear();
    c.time = inf;
    EXPECT_FALSE(c.valid());

    // A record's name is a plain file name: digits and '-' before ".zfr".
    for (const char* good : {"1765600000000-4.zfr", "1-1.zfr"})
        EXPECT_TRUE(validRecordName(good)) << good;
    // Refused: empty names, a bare extension, path separators and parent steps, other or
    // upper-case extensions, letters, spaces and a trailing newline.
    for (const char* bad : {"", ".zfr", "../1-2.zfr", "/etc/passwd", "1/2.zfr", "1-2.zfrx", "a-1.zfr",
                            "1-2.ZFR", "1-2.zfr\n", "1 2.zfr"})
        EXPECT_FALSE(validRecordName(bad)) << bad;
    EXPECT_FALSE(validRecordName(std::string(61, '1') + ".zfr")) << "longer than 64";
    EXPECT_TRUE(validRecordName(std::string(60, '1') + ".zfr"));

    // A mine: a point that is one, a side that is one, a time from the start.
    EXPECT_TRUE((MineRequest{Vec2d(450, 300)}).valid());
    EXPECT_FALSE((MineRequest{Vec2d(nan, 300)}).valid());
    EXPECT_FALSE((MineRequest{Vec2d(450, -inf)}).valid());
    const struct {
        MineLaid m;
        bool ok;
    } mines[] = {
        {{1.5, 1, 0, Vec2d(450, 300)}, true},   {{0.0, 2, 63, Vec2d(450, 300)}, true},
        {{-0.1, 1, 0, Vec2d(450, 300)}, false}, {{nan, 1, 0, Vec2d(450, 300)}, false},
        {{1.5, 0, 0, Vec2d(450, 300)}, false},  {{1.5, 3, 0, Vec2d(450, 300)}, false},
        {{1.5, 1, 64, Vec2d(450, 300)}, false}, {{1.5, 1, 0, Vec2d(inf, 300)}, false},
    };
    for (const auto& c : mines)
        EXPECT_EQ(c.m.valid(), c.ok) << c.m.mineTime << " " << c.m.side << " " << c.m.level;

    // (300, 400) has length exactly 500 and passes. (300, 400.01) is just over and is refused.
    KickRequest k{4, Vec2d(300, 400)};
    EXPECT_TRUE(k.valid()) << "length exactly 500";
    k.velocity = Vec2d(300, 400.01);
    EXPECT_FALSE(k.valid());
    // Piece index 11 is refused, and so is a NaN velocity.
    k = {11, Vec2d(1, 1)};
    EXPECT_FALSE(k.valid());
    k = {0, Vec2d(nan, 1)};
    EXPECT_FALSE(k.valid());

    ReadyRequest r;
    // Five pieces, numbered 5 to 9, are accepted. Dropping one leaves four and is refused.
    for (uint32_t i = 5; i < 10; ++i)
        r.pieces.push_back({i, Vec2d(1, 1)});
    EXPECT_TRUE(r.valid());
    r.pieces.pop_back();
    EXPECT_FALSE(r.valid()) << "four pieces";

    HostUpdate h;
    EXPECT_FALSE(h.valid()) << "an update names at least one piece";
    // Two pieces pass. A third piece is refused.
    h.pieces = {{3, Vec2d(1, 1), Vec2d(0, 0)}, {4, Vec2d(1, 1), Vec2d(0, 0)}};
    EXPECT_TRUE(h.valid());
    h.pieces.push_back(h.pieces[0]);
    EXPECT_FALSE(h.valid());

    PieceUpdates u;
    u.pieces = {{7, 1, 2, 3, 4, 5}};
    EXPECT_TRUE(u.valid());
    // A NaN spin alone makes the update invalid.
    u.pieces[0].spin = nan;
    EXPECT_FALSE(u.valid());

    Kick sk{nan, 1, Vec2d()};
    EXPECT_FALSE(sk.valid());

    EXPECT_TRUE(GoalReport{1}.valid());
    EXPECT_FALSE(GoalReport{0}.valid());
    EXPECT_FALSE(GoalReport{3}.valid());

    // Side 1 owns pieces 0 to 4 and side 2 owns 5 to 9. Piece 10 and side 3 belong to no one.
    EXPECT_TRUE(isOwnPiece(1, 0) && isOwnPiece(1, 4) && isOwnPiece(2, 5) && isOwnPiece(2, 9));
    EXPECT_FALSE(isOwnPiece(1, 5) || isOwnPiece(2, 4) || isOwnPiece(2, 10) || isOwnPiece(1, 10) ||
                 isOwnPiece(3, 0));
}

TEST(Messages, UnknownOpcodeIsNotWellFormed) {
    // Past the 42, the gap before the extensions, past the last extension.
    for (uint32_t op : {NUM_MSG_TYPES, 50u, FIRST_EXTENSION_OPCODE - 1, OPCODE_LIMIT, 0xFFFFFFFFu}) {
        SCOPED_TRACE(op);
        WorldPacket p(op);
        EXPECT_FALSE(isWellFormed(p));
        // Lookups for an unknown opcode give a null row pointer, row -1, not server-bound, and a
        // fixed name string.
        EXPECT_EQ(opcodeInfo(op), nullptr);
        EXPECT_EQ(opcodeRow(op), -1);
        EXPECT_FALSE(isServerBound(op));
        EXPECT_STREQ(opcodeName(op), "Received unknown opcode, it's more than max!");
    }
}

TEST(Opcodes, ExtensionRowsKeepTheirValuesAndTheirRouting) {
    struct Case {
        uint32_t opcode;
        uint32_t value;
        const char* name;
        bool serverBound;
    };
    // Each enum constant must keep its numeric value. SMSG_DISCONNECT at 41 lies below 64, so it
    // is not an extension opcode.
    const Case cases[] = {
        {SMSG_DISCONNECT, 41, "SMSG_DISCONNECT", false},
        {SMSG_EXTENSIONS, 64, "SMSG_EXTENSIONS", false},
        {CMSG_EXTENSIONS, 65, "CMSG_EXTENSIONS", true},
        {SMSG_MATCH_CLOCK, 66, "SMSG_MATCH_CLOCK", false},
        {SMSG_END_REASON, 67, "SMSG_END_REASON", false},
        {SMSG_RESUME_TOKEN, 68, "SMSG_RESUME_TOKEN", false},
        {CMSG_RESUME, 69, "CMSG_RESUME", true},
        {SMSG_OPPONENT_AWAY, 70, "SMSG_OPPONENT_AWAY", false},
        {SMSG_OPPONENT_BACK, 71, "SMSG_OPPONENT_BACK", false},
        {SMSG_MATCH_RESUME, 72, "SMSG_MATCH_RESUME", false},
        {SMSG_MATCH_KICKS, 73, "SMSG_MATCH_KICKS", false},
        {CMSG_MATCHES, 75, "CMSG_MATCHES", true},
        {SMSG_MATCHES, 76, "SMSG_MATCHES", false},
        {CMSG_WATCH, 77, "CMSG_WATCH", true},
        {SMSG_WATCH_START, 78, "SMSG_WATCH_START", false},
        {SMSG_WATCH_KICKS, 79, "SMSG_WATCH_KICKS", false},
        {SMSG_WATCH_CLOCK, 80, "SMSG_WATCH_CLOCK", false},
        {SMSG_WATCH_END, 81, "SMSG_WATCH_END", false},
        {CMSG_WATCH_STOP, 82, "CMSG_WATCH_STOP", true},
        {CMSG_RECORD, 83, "CMSG_RECORD", true},
        {SMSG_RECORD_PART, 84, "SMSG_RECORD_PART", false},
        {SMSG_ROOM, 112, "SMSG_ROOM", false},
        {CMSG_ROOMS, 113, "CMSG_ROOMS", true},
        {SMSG_ROOMS, 114, "SMSG_ROOMS", false},
        {CMSG_ROOM_CHANGE, 115, "CMSG_ROOM_CHANGE", true},
        {SMSG_ROOM_REFUSED, 116, "SMSG_ROOM_REFUSED", false},
        {CMSG_INVITE_NAME, 117, "CMSG_INVITE_NAME", true},
        {SMSG_PLAYER_ELSEWHERE, 118, "SMSG_PLAYER_ELSEWHERE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.opcode, c.value);
        ASSERT_NE(opcodeInfo(c.value), nullptr);
        EXPECT_STREQ(opcodeName(c.value), c.name);
        EXPECT_EQ(isServerBound(c.value), c.serverBound);
        EXPECT_FALSE(isHostMessage(c.value));
        EXPECT_EQ(isExtensionOpcode(c.value), c.value >= 64);
        // The client's extension messages go to the client session's own handler.
        if (!c.serverBound) {
            // Every row bound for the client must be handled by the client session itself
            // (HandlerKind::Real).
            EXPECT_EQ(opcodeInfo(c.value)->client, HandlerKind::Real);
        }
    }
    // Every row reaches back to itself through its value.
    for (size_t row = 0; row < OPCODE_ROWS; ++row)
        EXPECT_EQ(opcodeRow(opcodeValueAt[row]), static_cast<int>(row));
}

TEST(Messages, ExtensionPayloadLimits) {
    struct Case {
        std::vector<ExtensionEntry> list;
        bool valid;
    };
    std::vector<ExtensionEntry> tooMany;
    // Thirty-three distinct, well-formed names, so only their number is wrong.
    for (int i = 0; i < 33; ++i)
        tooMany.push_back({"x" + std::to_string(i), 1});
    // Refused, per the cases: empty names, a name of 33 characters, upper case, spaces, version 0,
    // a repeated name and 33 entries. An empty list is accepted.
    const Case cases[] = {
        {{}, true},
        {{{"resume", 1}, {"match-clock", 3}}, true},
        {{{"", 1}}, false},
        {{{std::string(33, 'a'), 1}}, false},
        {{{"Resume", 1}}, false},
        {{{"re sume", 1}}, false},
        {{{"resume", 0}}, false},
        {{{"resume", 1}, {"resume", 1}}, false},
        {tooMany, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ExtensionList l;
        l.extensions = cases[i].list;
        EXPECT_EQ(l.valid(), cases[i].valid) << i;
    }

    // EndReason: 5 in the first field passes, while 0 and 6 are refused. 3 in the second field is
    // refused.
    EXPECT_TRUE((EndReason{5, 0}.valid()));
    EXPECT_FALSE((EndReason{0, 1}.valid()));
    EXPECT_FALSE((EndReason{6, 1}.valid()));
    EXPECT_FALSE((EndReason{1, 3}.valid()));
    // A token one byte short of 32 is refused, and so is a flag of 2.
    EXPECT_FALSE((ResumeTokenInfo{std::string(31, 'a'), 0}.valid()));
    EXPECT_FALSE((ResumeTokenInfo{std::string(32, 'a'), 2}.valid()));
    EXPECT_FALSE(MatchClock{std::numeric_limits<double>::infinity()}.valid());
    EXPECT_FALSE(MatchClock{-1}.valid());
    KickLog log;
    // Exactly maxKicksPerMessage kicks pass, and one more is refused.
    log.kicks.assign(maxKicksPerMessage, Kick{1.0, 2, Vec2d(1, 1)});
    EXPECT_TRUE(log.valid());
    log.kicks.push_back(log.kicks[0]);
    EXPECT_FALSE(log.valid());

    // Spectating and records.
    EXPECT_TRUE((WatchEnd{0, 0, 0, 0, 0.0, std::string(maxWatchText, 'a')}.valid()));
    EXPECT_FALSE((WatchEnd{0, 0, 0, 0, 0.0, std::string(maxWatchText + 1, 'a')}.valid()));
    EXPECT_FALSE((WatchEnd{6, 0, 0, 0, 0.0, ""}.valid()));
    EXPECT_FALSE((WatchEnd{1, 3, 0, 0, 0.0, ""}.valid()));
    EXPECT_FALSE((WatchEnd{1, 1, 0, 0, std::nan(""), ""}.valid()));
    EXPECT_FALSE((WatchClock{-0.5, 0, 0}.valid()));
    EXPECT_FALSE((WatchClock{1.0, 1000001, 0}.valid()));
    WatchStart start;
    // A default WatchStart is valid. A negative delay or a host name of 65 characters is refused.
    EXPECT_TRUE(start.valid());
    start.delay = -1;
    EXPECT_FALSE(start.valid());
    start.delay = 10;
    start.hostName.assign(65, 'n');
    EXPECT_FALSE(start.valid());
    RunningMatches list;
    // maxListedMatches is the largest accepted list, and one more entry is refused.
    list.matches.resize(maxListedMatches);
    EXPECT_TRUE(list.valid());
    list.matches.resize(maxListedMatches + 1);
    EXPECT_FALSE(list.valid());
    struct Part {
        RecordPart part;
        bool valid;
    };
    // Rules traced by the cases: offset plus part length stays within the total, the offset stays
    // within the total, a non-empty record needs a non-empty part, the total is at most
    // maxRecordBytes and a part at most maxRecordPart.
    const Part parts[] = {
        {{0, 0, ""}, true},                                                // no record
        {{10, 0, std::string(10, 'a')}, true},                             // all of it
        {{10, 4, std::string(6, 'a')}, true},                              // the last part
        {{10, 4, std::string(7, 'a')}, false},                             // past the end
        {{10, 11, ""}, false},                                             // offset past the end
        {{10, 0, ""}, false},                                              // an empty part of a record
        {{maxRecordBytes + 1, 0, "a"}, false},                             // too big a record
        {{maxRecordBytes, 0, std::string(maxRecordPart + 1, 'a')}, false}, // too big a part
    };
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i)
        EXPECT_EQ(parts[i].part.valid(), parts[i].valid) << i;
}

} // namespace

TEST(Messages, RoomPayloadLimits) {
    // Room names: what the server makes, never a control byte or a long text.
    for (const char* good : {"Room 1", "R", "Room 4294967295", "~ a room of 32 bytes, this one ~"})
        EXPECT_TRUE(validRoomName(good)) << good;
    // Also refused: tab, newline, DEL, a non-ASCII UTF-8 letter and an embedded NUL. The NUL is
    // kept by building that string with an explicit length of 3.
    for (const std::string& bad :
         {std::string(), std::string(33, 'R'), std::string("Room\t1"), std::string("Room\n1"),
          std::string("Room \x7f"), std::string("Room \xc3\xa9"), std::string("a\0b", 3)})
        EXPECT_FALSE(validRoomName(bad)) << bad.size();
    EXPECT_FALSE((RoomInfo{"", 3}.valid()));
    EXPECT_FALSE((RoomName{std::string(33, 'x')}.valid()));
    EXPECT_FALSE((RoomRefusal{"Room 1", std::string(maxRefusalText + 1, 'x')}.valid()));

    RoomList list;
    sample(list);
    EXPECT_TRUE(list.valid());
    // The sample room has 200 places, so 201 players are refused.
    list.rooms[1].players = 201;
    EXPECT_FALSE(list.valid()) << "more players than places";
    // A control byte in one room's name spoils the whole list.
    list.rooms[1] = {"Room\x01", 1, 200};
    EXPECT_FALSE(list.valid());
    RoomList many;
    // maxRoomsListed rooms pass, and one more is refused.
    many.rooms.assign(maxRoomsListed, RoomLine{"Room 1", 0, 1});
    EXPECT_TRUE(many.valid());
    many.rooms.push_back(RoomLine{"Room 1", 0, 1});
    EXPECT_FALSE(many.valid());

    PlayerElsewhere who;
    sample(who);
    EXPECT_TRUE(who.valid());
    // Each of these is refused: id 0, an empty name, a name of 65 characters and an empty room.
    const std::vector<PlayerElsewhere> spoiled = {
        {0, "bob", "Room 2"}, {44, "", "Room 2"}, {44, std::string(65, 'b'), "Room 2"}, {44, "bob", ""}};
    for (const PlayerElsewhere& p : spoiled)
        EXPECT_FALSE(p.valid()) << p.id << " " << p.name.size() << " " << p.room;

    // On the wire: the name, then the count.
    EXPECT_EQ(bytes(SmsgRoom(RoomInfo{"R 2", 5}).encode()),
              (std::vector<uint8_t>{0, 0, 0, 3, 'R', ' ', '2', 0, 0, 0, 5}));
}

TEST(Messages, RatingPayloadsOutOfRangeAreRefused) {
    // HUGE_VAL is positive infinity for double.
    const double nan = std::nan(""), inf = HUGE_VAL;
    MatchRatings two;
    sample(two);
    EXPECT_TRUE(two.valid());
    struct Case {
        const char* what;
        // Each case spoils a copy of the valid two-player sample in one way only.
        std::function<void(MatchRatings&)> spoil;
    };
    const Case matchCases[] = {
        {"one player", [](MatchRatings& m) { m.players.pop_back(); }},
        {"three players", [](MatchRatings& m) { m.players.push_back(m.players[0]); }},
        {"a NaN rating", [&](MatchRatings& m) { m.players[0].rating = nan; }},
        {"an infinite deviation", [&](MatchRatings& m) { m.players[1].deviation = inf; }},
        {"a negative rating", [](MatchRatings& m) { m.players[0].rating = -1; }},
        {"a NaN volatility", [&](MatchRatings& m) { m.players[0].volatility = nan; }},
        {"a long name", [](MatchRatings& m) { m.players[0].name = std::string(65, 'a'); }},
    };
    for (const Case& k : matchCases) {
        MatchRatings m = two;
        k.spoil(m);
        EXPECT_FALSE(m.valid()) << k.what;
    }
    LobbyRatings lobby;
    EXPECT_FALSE(lobby.valid()) << "empty";
    // maxLobbyRatings entries pass, one more is refused, and an empty batch is refused too.
    lobby.players.assign(maxLobbyRatings, LobbyRating{1, 1500, 350});
    EXPECT_TRUE(lobby.valid());
    lobby.players.push_back(LobbyRating{2, 1500, 350});
    EXPECT_FALSE(lobby.valid()) << "over the batch size";
    EXPECT_FALSE((LobbyRatings{{{1, nan, 350}}}.valid()));

    EXPECT_TRUE((RankingRequest{3, -1e300, 0, 100000}.valid())) << "a count above 100 gives 100";
    // A first field of 4 is refused, and so are a NaN or an infinite rating.
    EXPECT_FALSE((RankingRequest{4, 0, 0, 10}.valid()));
    EXPECT_FALSE((RankingRequest{2, nan, 0, 10}.valid()));
    EXPECT_FALSE((RankingRequest{2, -inf, 0, 10}.valid()));

    RankingAnswer page;
    sample(page);
    EXPECT_TRUE(page.valid());
    // The sample's places are 11 and 12. Places must follow on by one, and they count from 1.
    page.rows[1].place = 14;
    EXPECT_FALSE(page.valid()) << "places must follow on";
    page.rows[1].place = 12;
    page.rows[0].place = 0;
    page.rows[1].place = 1;
    EXPECT_FALSE(page.valid()) << "places count from 1";
    RankingAnswer tooLong;
    // The places here run 1, 2, 3 and so on, so the only fault is having maxRankingPage + 1 rows.
    for (uint32_t i = 1; i <= maxRankingPage + 1; ++i)
        tooLong.rows.push_back({i, i, "p", 1500, 350, 0});
    EXPECT_FALSE(tooLong.valid());

    HistoryAnswer history;
    sample(history);
    EXPECT_TRUE(history.valid());
    history.matches[0].result = 3;
    EXPECT_FALSE(history.valid());
    // sample assigns the whole match list again, which restores the valid value before the next
    // spoil.
    sample(history);
    history.matches[0].ratingAfter = nan;
    EXPECT_FALSE(history.valid());
    sample(history);
    history.matches[0].record = std::string(129, 'r');
    EXPECT_FALSE(history.valid());
    history.matches.clear();
    // An empty history is valid.
    EXPECT_TRUE(history.valid()) << "no match played yet";
}
