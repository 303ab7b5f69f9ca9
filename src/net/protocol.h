// The protocol table: every message once, as one row. The rest of the
// protocol is generated from it: the opcode values and names, the message
// types (payload struct per row, whose valid() says its ranges), the decoder
// of any opcode, which end may send it, the game's routing and its session
// slots, and the server's dispatch (server/session.cpp). Adding a message
// is one row here, its payload struct in messages.h if it is new, and its
// handler on the receiving side.
//
// The game's 42 opcodes are 0-41 in order; extensions start at 64 (see
// docs/protocol.md), and 42-63 stay unknown so that a peer built to the 42
// never confuses one of ours with its own.
#pragma once

// Row: name, value, who sends it, the game's routing on receipt, the client
// session's slot, the model session's slot, the message type, its payload,
// the extension it belongs to, who the server takes it from, whether that
// sender must have taken the extension up, and its part in a match.
//   Who sends it:  ToServer  any logged-in player (CMSG_)
//                  FromHost  only the player who runs the match model (HMSG_)
//                  ToClient  the server (SMSG_)
//                  Nobody    no one (MSG_NULL_ACTION)
//   Routing and slots: see Route and HandlerKind in net/opcodes.h.
//   Extension: its bit (net/extensions.h), 0 for the game's own and the negotiation.
//   Taken from: Anyone     answered before login too
//               Onlookers  logged-in players and onlookers
//               Players    logged-in players
//               Never      the server sends it
//   Gate:       Taken      refused unless the sender took the extension up
//               Free       the handler checks what it needs
//   In a match: Play       goes to the match (on whichever instance runs it);
//                          a spectator may not send it
//               SetUp      goes to the match being set up or played
//               Lobby      stays with the sender's own instance
#define ZELVIK_GAME_ROWS(R, X)                                                                               \
    R(X, MSG_NULL_ACTION, 0, Nobody, Server, Unhandled, Unhandled, MsgNullAction, EmptyPayload, 0, Never,    \
      Free, Lobby)                                                                                           \
    R(X, SMSG_CONNECTION_REFUSED, 1, ToClient, Client, Unhandled, ClientSide, SmsgConnectionRefused,         \
      EmptyPayload, 0, Never, Free, Lobby)                                                                   \
    R(X, CMSG_AUTH, 2, ToServer, Server, ServerSide, ServerSide, CmsgAuth, AuthRequest, 0, Anyone, Free,     \
      Lobby)                                                                                                 \
    R(X, SMSG_AUTH_RESPONSE, 3, ToClient, Client, Real, ClientSide, SmsgAuthResponse, AuthResponse, 0,       \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_AUTH_REFUSE, 4, ToClient, Client, Real, ClientSide, SmsgAuthRefuse, AuthRefusal, 0, Never,     \
      Free, Lobby)                                                                                           \
    R(X, CMSG_CHAT, 5, ToServer, Server, ServerSide, ServerSide, CmsgChat, ChatRequest, 0, Players, Free,    \
      Lobby)                                                                                                 \
    R(X, SMSG_CHAT, 6, ToClient, Client, Real, ClientSide, SmsgChat, ChatLine, 0, Never, Free, Lobby)        \
    R(X, CMSG_PLAYERSLIST, 7, ToServer, Server, ServerSide, ServerSide, CmsgPlayersList, EmptyPayload, 0,    \
      Players, Free, Lobby)                                                                                  \
    R(X, SMSG_PLAYERSLIST, 8, ToClient, Client, Real, ClientSide, SmsgPlayersList, PlayersList, 0, Never,    \
      Free, Lobby)                                                                                           \
    R(X, SMSG_ADDPLAYER, 9, ToClient, Client, Real, ClientSide, SmsgAddPlayer, PlayerEntry, 0, Never, Free,  \
      Lobby)                                                                                                 \
    R(X, SMSG_REMOVEPLAYER, 10, ToClient, Client, Real, ClientSide, SmsgRemovePlayer, PlayerId, 0, Never,    \
      Free, Lobby)                                                                                           \
    R(X, CMSG_INVITE, 11, ToServer, Server, ServerSide, ServerSide, CmsgInvite, InviteRequest, 0, Players,   \
      Free, Lobby)                                                                                           \
    R(X, CMSG_INVITE_ALL, 12, ToServer, Server, ServerSide, ServerSide, CmsgInviteAll, InviteAllRequest, 0,  \
      Players, Free, Lobby)                                                                                  \
    R(X, SMSG_INVITED, 13, ToClient, Client, Real, ClientSide, SmsgInvited, PlayerId, 0, Never, Free, Lobby) \
    R(X, SMSG_UNINVITED, 14, ToClient, Client, Real, ClientSide, SmsgUninvited, PlayerId, 0, Never, Free,    \
      Lobby)                                                                                                 \
    R(X, CMSG_ACCEPT, 15, ToServer, Server, ServerSide, ServerSide, CmsgAccept, AcceptRequest, 0, Players,   \
      Free, Lobby)                                                                                           \
    R(X, SMSG_ACCEPTED, 16, ToClient, Client, Real, ClientSide, SmsgAccepted, Acceptance, 0, Never, Free,    \
      Lobby)                                                                                                 \
    R(X, HMSG_MAP, 17, FromHost, Server, ServerSide, ServerSide, HmsgMap, EmptyPayload, 0, Players, Free,    \
      Play)                                                                                                  \
    R(X, HMSG_POLICY, 18, FromHost, Server, ServerSide, ServerSide, HmsgPolicy, EmptyPayload, 0, Players,    \
      Free, Play)                                                                                            \
    R(X, SMSG_MAP, 19, ToClient, Client, HostSide, Unhandled, SmsgMap, EmptyPayload, 0, Never, Free, Lobby)  \
    R(X, CMSG_PING, 20, ToServer, Server, ServerSide, ServerSide, CmsgPing, PingRequest, 0, Anyone, Free,    \
      Lobby)                                                                                                 \
    R(X, SMSG_PONG, 21, ToClient, Socket, SocketOnly, ClientSide, SmsgPong, Pong, 0, Never, Free, Lobby)     \
    R(X, CMSG_READY, 22, ToServer, Server, ServerSide, ServerSide, CmsgReady, ReadyRequest, 0, Players,      \
      Free, Play)                                                                                            \
    R(X, CMSG_CANCEL, 23, ToServer, Server, ServerSide, ServerSide, CmsgCancel, EmptyPayload, 0, Players,    \
      Free, SetUp)                                                                                           \
    R(X, SMSG_START, 24, ToClient, Client, Real, ClientSide, SmsgStart, StartInfo, 0, Never, Free, Lobby)    \
    R(X, SMSG_CANCEL, 25, ToClient, Client, Real, ClientSide, SmsgCancel, EmptyPayload, 0, Never, Free,      \
      Lobby)                                                                                                 \
    R(X, HMSG_COLLISION_AFTER_CHANGE, 26, FromHost, Server, ServerSide, ServerSide,                          \
      HmsgCollisionAfterChange, CollisionPayload, 0, Players, Free, Play)                                    \
    R(X, HMSG_COLLISION, 27, FromHost, Server, ServerSide, ServerSide, HmsgCollision, CollisionPayload, 0,   \
      Players, Free, Play)                                                                                   \
    R(X, SMSG_COLLISION_AFTER_CHANGE, 28, ToClient, Client, Real, ClientSide, SmsgCollisionAfterChange,      \
      CollisionPayload, 0, Never, Free, Lobby)                                                               \
    R(X, SMSG_COLLISION, 29, ToClient, Client, Real, ClientSide, SmsgCollision, CollisionPayload, 0, Never,  \
      Free, Lobby)                                                                                           \
    R(X, SMSG_COLLISION_CONFIRM, 30, ToClient, Model, HostSide, Empty, SmsgCollisionConfirm, EmptyPayload,   \
      0, Never, Free, Lobby)                                                                                 \
    R(X, HMSG_GOAL, 31, FromHost, Server, ServerSide, ServerSide, HmsgGoal, GoalReport, 0, Players, Free,    \
      Play)                                                                                                  \
    R(X, SMSG_GOAL, 32, ToClient, Client, Real, ClientSide, SmsgGoal, GoalScore, 0, Never, Free, Lobby)      \
    R(X, CMSG_KICK, 33, ToServer, Server, ServerSide, ServerSide, CmsgKick, KickRequest, 0, Players, Free,   \
      Play)                                                                                                  \
    R(X, SMSG_KICK, 34, ToClient, Both, Real, Real, SmsgKick, Kick, 0, Never, Free, Lobby)                   \
    R(X, HMSG_UPDATE, 35, FromHost, Server, ServerSide, ServerSide, HmsgUpdate, HostUpdate, 0, Players,      \
      Free, Play)                                                                                            \
    R(X, SMSG_UPDATE, 36, ToClient, Both, Real, Real, SmsgUpdate, PieceUpdates, 0, Never, Free, Lobby)       \
    R(X, CMSG_CAPITULATE, 37, ToServer, Server, ServerSide, ServerSide, CmsgCapitulate, EmptyPayload, 0,     \
      Players, Free, Play)                                                                                   \
    R(X, SMSG_CAPITULATE, 38, ToClient, Both, Real, Empty, SmsgCapitulate, EmptyPayload, 0, Never, Free,     \
      Lobby)                                                                                                 \
    R(X, SMSG_END, 39, ToClient, Both, Real, Empty, SmsgEnd, EndScore, 0, Never, Free, Lobby)                \
    R(X, CMSG_EXIT, 40, ToServer, Server, ServerSide, ServerSide, CmsgExit, EmptyPayload, 0, Onlookers,      \
      Free, Lobby)                                                                                           \
    R(X, SMSG_DISCONNECT, 41, ToClient, Both, Real, Empty, SmsgDisconnect, EmptyPayload, 0, Never, Free,     \
      Lobby)

// Extension rows must keep rising values from 64 up, as opcodeValuesInOrder demands. The unused
// values between them, such as 90-95, 98-99, 111 and 122-127, stay unknown, and opcodeRow gives -1
// for them. A nonzero extension column names the bit a peer must have agreed on. SMSG_EXTENSIONS,
// CMSG_EXTENSIONS and CMSG_ONLOOK carry 0, so they are not tied to any bit. Gate Taken appears
// only on server-bound rows here. Example: SMSG_MATCH_CLOCK, 66, routes Both, so the game hands it
// to the client session and copies it to the model session, and both slots are Real.
#define ZELVIK_EXTENSION_ROWS(R, X)                                                                          \
    R(X, SMSG_EXTENSIONS, 64, ToClient, Client, Real, ClientSide, SmsgExtensions, ExtensionList, 0, Never,   \
      Free, Lobby)                                                                                           \
    R(X, CMSG_EXTENSIONS, 65, ToServer, Server, ServerSide, ServerSide, CmsgExtensions, ExtensionList, 0,    \
      Anyone, Free, Lobby)                                                                                   \
    R(X, SMSG_MATCH_CLOCK, 66, ToClient, Both, Real, Real, SmsgMatchClock, MatchClock, EXT_MATCH_CLOCK,      \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_END_REASON, 67, ToClient, Client, Real, ClientSide, SmsgEndReason, EndReason, EXT_END_REASON,  \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_RESUME_TOKEN, 68, ToClient, Client, Real, ClientSide, SmsgResumeToken, ResumeTokenInfo,        \
      EXT_RESUME, Never, Free, Lobby)                                                                        \
    R(X, CMSG_RESUME, 69, ToServer, Server, ServerSide, ServerSide, CmsgResume, ResumeRequest, EXT_RESUME,   \
      Anyone, Free, Lobby)                                                                                   \
    R(X, SMSG_OPPONENT_AWAY, 70, ToClient, Client, Real, ClientSide, SmsgOpponentAway, OpponentAway,         \
      EXT_RESUME, Never, Free, Lobby)                                                                        \
    R(X, SMSG_OPPONENT_BACK, 71, ToClient, Client, Real, ClientSide, SmsgOpponentBack, PlayerId, EXT_RESUME, \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_MATCH_RESUME, 72, ToClient, Client, Real, ClientSide, SmsgMatchResume, MatchResumeInfo,        \
      EXT_RESUME, Never, Free, Lobby)                                                                        \
    R(X, SMSG_MATCH_KICKS, 73, ToClient, Client, Real, ClientSide, SmsgMatchKicks, KickLog, EXT_RESUME,      \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_TAKE_MODEL, 74, ToClient, Client, Real, ClientSide, SmsgTakeModel, ModelHandover,              \
      EXT_HANDOVER, Never, Free, Lobby)                                                                      \
    R(X, CMSG_MATCHES, 75, ToServer, Server, ServerSide, ServerSide, CmsgMatches, EmptyPayload,              \
      EXT_SPECTATE, Onlookers, Taken, Lobby)                                                                 \
    R(X, SMSG_MATCHES, 76, ToClient, Client, Real, ClientSide, SmsgMatches, RunningMatches, EXT_SPECTATE,    \
      Never, Free, Lobby)                                                                                    \
    R(X, CMSG_WATCH, 77, ToServer, Server, ServerSide, ServerSide, CmsgWatch, WatchRequest, EXT_SPECTATE,    \
      Onlookers, Taken, Lobby)                                                                               \
    R(X, SMSG_WATCH_START, 78, ToClient, Client, Real, ClientSide, SmsgWatchStart, WatchStart, EXT_SPECTATE, \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_WATCH_KICKS, 79, ToClient, Client, Real, ClientSide, SmsgWatchKicks, KickLog, EXT_SPECTATE,    \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_WATCH_CLOCK, 80, ToClient, Client, Real, ClientSide, SmsgWatchClock, WatchClock, EXT_SPECTATE, \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_WATCH_END, 81, ToClient, Client, Real, ClientSide, SmsgWatchEnd, WatchEnd, EXT_SPECTATE,       \
      Never, Free, Lobby)                                                                                    \
    R(X, CMSG_WATCH_STOP, 82, ToServer, Server, ServerSide, ServerSide, CmsgWatchStop, EmptyPayload,         \
      EXT_SPECTATE, Onlookers, Taken, Lobby)                                                                 \
    R(X, CMSG_RECORD, 83, ToServer, Server, ServerSide, ServerSide, CmsgRecord, EmptyPayload, EXT_RECORDS,   \
      Players, Taken, Lobby)                                                                                 \
    R(X, SMSG_RECORD_PART, 84, ToClient, Client, Real, ClientSide, SmsgRecordPart, RecordPart, EXT_RECORDS,  \
      Never, Free, Lobby)                                                                                    \
    R(X, CMSG_MAP_CHOICE, 85, ToServer, Server, ServerSide, ServerSide, CmsgMapChoice, MapChoice, EXT_MAPS,  \
      Players, Free, Lobby)                                                                                  \
    R(X, SMSG_MAP_ANSWER, 86, ToClient, Client, Real, ClientSide, SmsgMapAnswer, MapAnswer, EXT_MAPS, Never, \
      Free, Lobby)                                                                                           \
    R(X, SMSG_INVITED_MAP, 87, ToClient, Client, Real, ClientSide, SmsgInvitedMap, InvitationMap, EXT_MAPS,  \
      Never, Free, Lobby)                                                                                    \
    R(X, CMSG_MAP_DECLINE, 88, ToServer, Server, ServerSide, ServerSide, CmsgMapDecline, MapDecline,         \
      EXT_MAPS, Players, Free, SetUp)                                                                        \
    R(X, SMSG_MATCH_MAP, 89, ToClient, Client, Real, ClientSide, SmsgMatchMap, MapChoice, EXT_MAPS, Never,   \
      Free, Lobby)                                                                                           \
    R(X, CMSG_MINE, 96, ToServer, Server, ServerSide, ServerSide, CmsgMine, MineRequest, EXT_MINES, Players, \
      Free, Play)                                                                                            \
    R(X, SMSG_MINE, 97, ToClient, Both, Real, Real, SmsgMine, MineLaid, EXT_MINES, Never, Free, Lobby)       \
    R(X, CMSG_CAST, 100, ToServer, Server, ServerSide, ServerSide, CmsgCast, CastRequest, EXT_SPELLS,        \
      Players, Free, Play)                                                                                   \
    R(X, SMSG_CAST, 101, ToClient, Both, Real, Real, SmsgCast, Cast, EXT_SPELLS, Never, Free, Lobby)         \
    R(X, SMSG_CAST_REFUSED, 102, ToClient, Client, Real, ClientSide, SmsgCastRefused, CastRefusalNotice,     \
      EXT_SPELLS, Never, Free, Lobby)                                                                        \
    R(X, SMSG_MATCH_MAGIC, 103, ToClient, Client, Real, ClientSide, SmsgMatchMagic, MatchMagic, EXT_SPELLS,  \
      Never, Free, Lobby)                                                                                    \
    R(X, SMSG_MATCH_RATINGS, 104, ToClient, Client, Real, ClientSide, SmsgMatchRatings, MatchRatings,        \
      EXT_RATINGS, Never, Free, Lobby)                                                                       \
    R(X, SMSG_LOBBY_RATINGS, 105, ToClient, Client, Real, ClientSide, SmsgLobbyRatings, LobbyRatings,        \
      EXT_RATINGS, Never, Free, Lobby)                                                                       \
    R(X, CMSG_RANKING, 106, ToServer, Server, ServerSide, ServerSide, CmsgRanking, RankingRequest,           \
      EXT_RATINGS, Players, Taken, Lobby)                                                                    \
    R(X, SMSG_RANKING, 107, ToClient, Client, Real, ClientSide, SmsgRanking, RankingAnswer, EXT_RATINGS,     \
      Never, Free, Lobby)                                                                                    \
    R(X, CMSG_HISTORY, 108, ToServer, Server, ServerSide, ServerSide, CmsgHistory, EmptyPayload,             \
      EXT_RATINGS, Players, Taken, Lobby)                                                                    \
    R(X, SMSG_HISTORY, 109, ToClient, Client, Real, ClientSide, SmsgHistory, HistoryAnswer, EXT_RATINGS,     \
      Never, Free, Lobby)                                                                                    \
    R(X, CMSG_RECORD_OF, 110, ToServer, Server, ServerSide, ServerSide, CmsgRecordOf, RecordName,            \
      EXT_RATINGS, Players, Free, Lobby)                                                                     \
    R(X, SMSG_ROOM, 112, ToClient, Client, Real, ClientSide, SmsgRoom, RoomInfo, EXT_ROOMS, Never, Free,     \
      Lobby)                                                                                                 \
    R(X, CMSG_ROOMS, 113, ToServer, Server, ServerSide, ServerSide, CmsgRooms, EmptyPayload, EXT_ROOMS,      \
      Players, Taken, Lobby)                                                                                 \
    R(X, SMSG_ROOMS, 114, ToClient, Client, Real, ClientSide, SmsgRooms, RoomList, EXT_ROOMS, Never, Free,   \
      Lobby)                                                                                                 \
    R(X, CMSG_ROOM_CHANGE, 115, ToServer, Server, ServerSide, ServerSide, CmsgRoomChange, RoomName,          \
      EXT_ROOMS, Players, Taken, Lobby)                                                                      \
    R(X, SMSG_ROOM_REFUSED, 116, ToClient, Client, Real, ClientSide, SmsgRoomRefused, RoomRefusal,           \
      EXT_ROOMS, Never, Free, Lobby)                                                                         \
    R(X, CMSG_INVITE_NAME, 117, ToServer, Server, ServerSide, ServerSide, CmsgInviteName, PlayerName,        \
      EXT_ROOMS, Players, Taken, Lobby)                                                                      \
    R(X, SMSG_PLAYER_ELSEWHERE, 118, ToClient, Client, Real, ClientSide, SmsgPlayerElsewhere,                \
      PlayerElsewhere, EXT_ROOMS, Never, Free, Lobby)                                                        \
    R(X, CMSG_ONLOOK, 119, ToServer, Server, ServerSide, ServerSide, CmsgOnlook, EmptyPayload, 0, Anyone,    \
      Free, Lobby)                                                                                           \
    R(X, CMSG_CLOCK, 120, ToServer, Server, ServerSide, ServerSide, CmsgClock, ClockProbe, EXT_CLOCK,        \
      Onlookers, Free, Lobby)                                                                                \
    R(X, SMSG_CLOCK, 121, ToClient, Client, Real, ClientSide, SmsgClock, ClockReading, EXT_CLOCK, Never,     \
      Free, Lobby)                                                                                           \
    R(X, CMSG_BLOCK, 128, ToServer, Server, ServerSide, ServerSide, CmsgBlock, BlockRequest, EXT_COMMUNITY,  \
      Players, Taken, Lobby)                                                                                 \
    R(X, SMSG_BLOCKS, 129, ToClient, Client, Real, ClientSide, SmsgBlocks, BlockList, EXT_COMMUNITY, Never,  \
      Free, Lobby)                                                                                           \
    R(X, CMSG_REPORT, 130, ToServer, Server, ServerSide, ServerSide, CmsgReport, ReportRequest,              \
      EXT_COMMUNITY, Players, Taken, Lobby)                                                                  \
    R(X, CMSG_PASSWORD, 131, ToServer, Server, ServerSide, ServerSide, CmsgPassword, PasswordChange,         \
      EXT_COMMUNITY, Players, Taken, Lobby)                                                                  \
    R(X, SMSG_COMMUNITY, 132, ToClient, Client, Real, ClientSide, SmsgCommunity, CommunityAnswer,            \
      EXT_COMMUNITY, Never, Free, Lobby)                                                                     \
    R(X, CMSG_DELETE_ACCOUNT, 133, ToServer, Server, ServerSide, ServerSide, CmsgDeleteAccount,              \
      AccountDeletion, EXT_COMMUNITY, Players, Taken, Lobby)

// The game's 42 first, then the extensions.
#define ZELVIK_PROTOCOL_ROWS(R, X) ZELVIK_GAME_ROWS(R, X) ZELVIK_EXTENSION_ROWS(R, X)

// The table's rows in full, or cut to what a use needs.
#define ZELVIK_ROW_ALL(X, ...) X(__VA_ARGS__)
// Cuts a row to name, value, route, client slot and model slot, which the Opcodes enum,
// opcodeValueAt and gameOpcodeRows take. For example, the CMSG_CHAT row becomes X(CMSG_CHAT, 5,
// Server, ServerSide, ServerSide). Every row macro and the entry macro in opcodes.cpp picks its
// columns by position. Adding or moving a column therefore means changing all of them together, or
// the columns shift without notice.
#define ZELVIK_ROW_OPCODE(X, name, value, sender, route, client, model, type, payload, extension, admit,     \
                          gate, inMatch)                                                                     \
    X(name, value, route, client, model)
// Cuts a row to name, type and payload, for example X(SMSG_CHAT, SmsgChat, ChatLine). Type names
// differ from row to row. Payload names repeat: CollisionPayload sits on four rows, ExtensionList,
// KickLog, PlayerId and MapChoice on more than one, and EmptyPayload on many. Anything generated
// once per payload from this list would therefore be defined more than once.
#define ZELVIK_ROW_MESSAGE(X, name, value, sender, route, client, model, type, payload, extension, admit,    \
                           gate, inMatch)                                                                    \
    X(name, type, payload)

//  X(name, value, sender, route, client slot, model slot, type, payload, extension, admit, gate, inMatch)
#define ZELVIK_PROTOCOL(X) ZELVIK_PROTOCOL_ROWS(ZELVIK_ROW_ALL, X)
//  X(name, value, route, client slot, model slot)
#define ZELVIK_OPCODES(X) ZELVIK_PROTOCOL_ROWS(ZELVIK_ROW_OPCODE, X)
#define ZELVIK_GAME_OPCODES(X) ZELVIK_GAME_ROWS(ZELVIK_ROW_OPCODE, X)
// Only the extension rows, cut the same way as ZELVIK_OPCODES, so every value it yields is 64 or
// more and isExtensionOpcode holds for each.
#define ZELVIK_EXTENSION_OPCODES(X) ZELVIK_EXTENSION_ROWS(ZELVIK_ROW_OPCODE, X)
//  X(name, type, payload)
#define ZELVIK_MESSAGES(X) ZELVIK_PROTOCOL_ROWS(ZELVIK_ROW_MESSAGE, X)
