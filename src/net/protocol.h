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
// session's slot, the model session's slot, the message type, its payload.
//   Who sends it:  ToServer  any logged-in player (CMSG_)
//                  FromHost  only the player who runs the match model (HMSG_)
//                  ToClient  the server (SMSG_)
//                  Nobody    no one (MSG_NULL_ACTION)
//   Routing and slots: see Route and HandlerKind in net/opcodes.h.
#define ZELVIK_PROTOCOL_ROWS(R, X)                                                                           \
    R(X, MSG_NULL_ACTION, 0, Nobody, Server, Unhandled, Unhandled, MsgNullAction, EmptyPayload)              \
    R(X, SMSG_CONNECTION_REFUSED, 1, ToClient, Client, Unhandled, ClientSide, SmsgConnectionRefused,         \
      EmptyPayload)                                                                                          \
    R(X, CMSG_AUTH, 2, ToServer, Server, ServerSide, ServerSide, CmsgAuth, AuthRequest)                      \
    R(X, SMSG_AUTH_RESPONSE, 3, ToClient, Client, Real, ClientSide, SmsgAuthResponse, AuthResponse)          \
    R(X, SMSG_AUTH_REFUSE, 4, ToClient, Client, Real, ClientSide, SmsgAuthRefuse, AuthRefusal)               \
    R(X, CMSG_CHAT, 5, ToServer, Server, ServerSide, ServerSide, CmsgChat, ChatRequest)                      \
    R(X, SMSG_CHAT, 6, ToClient, Client, Real, ClientSide, SmsgChat, ChatLine)                               \
    R(X, CMSG_PLAYERSLIST, 7, ToServer, Server, ServerSide, ServerSide, CmsgPlayersList, EmptyPayload)       \
    R(X, SMSG_PLAYERSLIST, 8, ToClient, Client, Real, ClientSide, SmsgPlayersList, PlayersList)              \
    R(X, SMSG_ADDPLAYER, 9, ToClient, Client, Real, ClientSide, SmsgAddPlayer, PlayerEntry)                  \
    R(X, SMSG_REMOVEPLAYER, 10, ToClient, Client, Real, ClientSide, SmsgRemovePlayer, PlayerId)              \
    R(X, CMSG_INVITE, 11, ToServer, Server, ServerSide, ServerSide, CmsgInvite, InviteRequest)               \
    R(X, CMSG_INVITE_ALL, 12, ToServer, Server, ServerSide, ServerSide, CmsgInviteAll, InviteAllRequest)     \
    R(X, SMSG_INVITED, 13, ToClient, Client, Real, ClientSide, SmsgInvited, PlayerId)                        \
    R(X, SMSG_UNINVITED, 14, ToClient, Client, Real, ClientSide, SmsgUninvited, PlayerId)                    \
    R(X, CMSG_ACCEPT, 15, ToServer, Server, ServerSide, ServerSide, CmsgAccept, AcceptRequest)               \
    R(X, SMSG_ACCEPTED, 16, ToClient, Client, Real, ClientSide, SmsgAccepted, Acceptance)                    \
    R(X, HMSG_MAP, 17, FromHost, Server, ServerSide, ServerSide, HmsgMap, EmptyPayload)                      \
    R(X, HMSG_POLICY, 18, FromHost, Server, ServerSide, ServerSide, HmsgPolicy, EmptyPayload)                \
    R(X, SMSG_MAP, 19, ToClient, Client, HostSide, Unhandled, SmsgMap, EmptyPayload)                         \
    R(X, CMSG_PING, 20, ToServer, Server, ServerSide, ServerSide, CmsgPing, PingRequest)                     \
    R(X, SMSG_PONG, 21, ToClient, Socket, SocketOnly, ClientSide, SmsgPong, Pong)                            \
    R(X, CMSG_READY, 22, ToServer, Server, ServerSide, ServerSide, CmsgReady, ReadyRequest)                  \
    R(X, CMSG_CANCEL, 23, ToServer, Server, ServerSide, ServerSide, CmsgCancel, EmptyPayload)                \
    R(X, SMSG_START, 24, ToClient, Client, Real, ClientSide, SmsgStart, StartInfo)                           \
    R(X, SMSG_CANCEL, 25, ToClient, Client, Real, ClientSide, SmsgCancel, EmptyPayload)                      \
    R(X, HMSG_COLLISION_AFTER_CHANGE, 26, FromHost, Server, ServerSide, ServerSide,                          \
      HmsgCollisionAfterChange, CollisionPayload)                                                            \
    R(X, HMSG_COLLISION, 27, FromHost, Server, ServerSide, ServerSide, HmsgCollision, CollisionPayload)      \
    R(X, SMSG_COLLISION_AFTER_CHANGE, 28, ToClient, Client, Real, ClientSide, SmsgCollisionAfterChange,      \
      CollisionPayload)                                                                                      \
    R(X, SMSG_COLLISION, 29, ToClient, Client, Real, ClientSide, SmsgCollision, CollisionPayload)            \
    R(X, SMSG_COLLISION_CONFIRM, 30, ToClient, Model, HostSide, Empty, SmsgCollisionConfirm, EmptyPayload)   \
    R(X, HMSG_GOAL, 31, FromHost, Server, ServerSide, ServerSide, HmsgGoal, GoalReport)                      \
    R(X, SMSG_GOAL, 32, ToClient, Client, Real, ClientSide, SmsgGoal, GoalScore)                             \
    R(X, CMSG_KICK, 33, ToServer, Server, ServerSide, ServerSide, CmsgKick, KickRequest)                     \
    R(X, SMSG_KICK, 34, ToClient, Both, Real, Real, SmsgKick, Kick)                                          \
    R(X, HMSG_UPDATE, 35, FromHost, Server, ServerSide, ServerSide, HmsgUpdate, HostUpdate)                  \
    R(X, SMSG_UPDATE, 36, ToClient, Both, Real, Real, SmsgUpdate, PieceUpdates)                              \
    R(X, CMSG_CAPITULATE, 37, ToServer, Server, ServerSide, ServerSide, CmsgCapitulate, EmptyPayload)        \
    R(X, SMSG_CAPITULATE, 38, ToClient, Both, Real, Empty, SmsgCapitulate, EmptyPayload)                     \
    R(X, SMSG_END, 39, ToClient, Both, Real, Empty, SmsgEnd, EndScore)                                       \
    R(X, CMSG_EXIT, 40, ToServer, Server, ServerSide, ServerSide, CmsgExit, EmptyPayload)                    \
    R(X, SMSG_DISCONNECT, 41, ToClient, Both, Real, Empty, SmsgDisconnect, EmptyPayload)                     \
    R(X, SMSG_EXTENSIONS, 64, ToClient, Client, Real, ClientSide, SmsgExtensions, ExtensionList)             \
    R(X, CMSG_EXTENSIONS, 65, ToServer, Server, ServerSide, ServerSide, CmsgExtensions, ExtensionList)       \
    R(X, SMSG_MATCH_CLOCK, 66, ToClient, Both, Real, Real, SmsgMatchClock, MatchClock)                       \
    R(X, SMSG_END_REASON, 67, ToClient, Client, Real, ClientSide, SmsgEndReason, EndReason)                  \
    R(X, SMSG_RESUME_TOKEN, 68, ToClient, Client, Real, ClientSide, SmsgResumeToken, ResumeTokenInfo)        \
    R(X, CMSG_RESUME, 69, ToServer, Server, ServerSide, ServerSide, CmsgResume, ResumeRequest)               \
    R(X, SMSG_OPPONENT_AWAY, 70, ToClient, Client, Real, ClientSide, SmsgOpponentAway, OpponentAway)         \
    R(X, SMSG_OPPONENT_BACK, 71, ToClient, Client, Real, ClientSide, SmsgOpponentBack, PlayerId)             \
    R(X, SMSG_MATCH_RESUME, 72, ToClient, Client, Real, ClientSide, SmsgMatchResume, MatchResumeInfo)        \
    R(X, SMSG_MATCH_KICKS, 73, ToClient, Client, Real, ClientSide, SmsgMatchKicks, KickLog)                  \
    R(X, SMSG_TAKE_MODEL, 74, ToClient, Client, Real, ClientSide, SmsgTakeModel, ModelHandover)              \
    R(X, CMSG_MATCHES, 75, ToServer, Server, ServerSide, ServerSide, CmsgMatches, EmptyPayload)              \
    R(X, SMSG_MATCHES, 76, ToClient, Client, Real, ClientSide, SmsgMatches, RunningMatches)                  \
    R(X, CMSG_WATCH, 77, ToServer, Server, ServerSide, ServerSide, CmsgWatch, WatchRequest)                  \
    R(X, SMSG_WATCH_START, 78, ToClient, Client, Real, ClientSide, SmsgWatchStart, WatchStart)               \
    R(X, SMSG_WATCH_KICKS, 79, ToClient, Client, Real, ClientSide, SmsgWatchKicks, KickLog)                  \
    R(X, SMSG_WATCH_CLOCK, 80, ToClient, Client, Real, ClientSide, SmsgWatchClock, WatchClock)               \
    R(X, SMSG_WATCH_END, 81, ToClient, Client, Real, ClientSide, SmsgWatchEnd, WatchEnd)                     \
    R(X, CMSG_WATCH_STOP, 82, ToServer, Server, ServerSide, ServerSide, CmsgWatchStop, EmptyPayload)         \
    R(X, CMSG_RECORD, 83, ToServer, Server, ServerSide, ServerSide, CmsgRecord, EmptyPayload)                \
    R(X, SMSG_RECORD_PART, 84, ToClient, Client, Real, ClientSide, SmsgRecordPart, RecordPart)               \
    R(X, CMSG_MAP_CHOICE, 85, ToServer, Server, ServerSide, ServerSide, CmsgMapChoice, MapChoice)            \
    R(X, SMSG_MAP_ANSWER, 86, ToClient, Client, Real, ClientSide, SmsgMapAnswer, MapAnswer)                  \
    R(X, SMSG_INVITED_MAP, 87, ToClient, Client, Real, ClientSide, SmsgInvitedMap, InvitationMap)            \
    R(X, CMSG_MAP_DECLINE, 88, ToServer, Server, ServerSide, ServerSide, CmsgMapDecline, MapDecline)         \
    R(X, SMSG_MATCH_MAP, 89, ToClient, Client, Real, ClientSide, SmsgMatchMap, MapChoice)                    \
    R(X, CMSG_MINE, 96, ToServer, Server, ServerSide, ServerSide, CmsgMine, MineRequest)                     \
    R(X, SMSG_MINE, 97, ToClient, Both, Real, Real, SmsgMine, MineLaid)                                      \
    R(X, CMSG_CAST, 100, ToServer, Server, ServerSide, ServerSide, CmsgCast, CastRequest)                    \
    R(X, SMSG_CAST, 101, ToClient, Both, Real, Real, SmsgCast, Cast)                                         \
    R(X, SMSG_CAST_REFUSED, 102, ToClient, Client, Real, ClientSide, SmsgCastRefused, CastRefusalNotice)     \
    R(X, SMSG_MATCH_MAGIC, 103, ToClient, Client, Real, ClientSide, SmsgMatchMagic, MatchMagic)              \
    R(X, SMSG_MATCH_RATINGS, 104, ToClient, Client, Real, ClientSide, SmsgMatchRatings, MatchRatings)        \
    R(X, SMSG_LOBBY_RATINGS, 105, ToClient, Client, Real, ClientSide, SmsgLobbyRatings, LobbyRatings)        \
    R(X, CMSG_RANKING, 106, ToServer, Server, ServerSide, ServerSide, CmsgRanking, RankingRequest)           \
    R(X, SMSG_RANKING, 107, ToClient, Client, Real, ClientSide, SmsgRanking, RankingAnswer)                  \
    R(X, CMSG_HISTORY, 108, ToServer, Server, ServerSide, ServerSide, CmsgHistory, EmptyPayload)             \
    R(X, SMSG_HISTORY, 109, ToClient, Client, Real, ClientSide, SmsgHistory, HistoryAnswer)                  \
    R(X, CMSG_RECORD_OF, 110, ToServer, Server, ServerSide, ServerSide, CmsgRecordOf, RecordName)            \
    R(X, SMSG_ROOM, 112, ToClient, Client, Real, ClientSide, SmsgRoom, RoomInfo)                             \
    R(X, CMSG_ROOMS, 113, ToServer, Server, ServerSide, ServerSide, CmsgRooms, EmptyPayload)                 \
    R(X, SMSG_ROOMS, 114, ToClient, Client, Real, ClientSide, SmsgRooms, RoomList)                           \
    R(X, CMSG_ROOM_CHANGE, 115, ToServer, Server, ServerSide, ServerSide, CmsgRoomChange, RoomName)          \
    R(X, SMSG_ROOM_REFUSED, 116, ToClient, Client, Real, ClientSide, SmsgRoomRefused, RoomRefusal)           \
    R(X, CMSG_INVITE_NAME, 117, ToServer, Server, ServerSide, ServerSide, CmsgInviteName, PlayerName)        \
    R(X, SMSG_PLAYER_ELSEWHERE, 118, ToClient, Client, Real, ClientSide, SmsgPlayerElsewhere,                \
      PlayerElsewhere)                                                                                       \
    R(X, CMSG_ONLOOK, 119, ToServer, Server, ServerSide, ServerSide, CmsgOnlook, EmptyPayload)               \
    R(X, CMSG_CLOCK, 120, ToServer, Server, ServerSide, ServerSide, CmsgClock, ClockProbe)                   \
    R(X, SMSG_CLOCK, 121, ToClient, Client, Real, ClientSide, SmsgClock, ClockReading)                       \
    R(X, CMSG_BLOCK, 128, ToServer, Server, ServerSide, ServerSide, CmsgBlock, BlockRequest)                 \
    R(X, SMSG_BLOCKS, 129, ToClient, Client, Real, ClientSide, SmsgBlocks, BlockList)                        \
    R(X, CMSG_REPORT, 130, ToServer, Server, ServerSide, ServerSide, CmsgReport, ReportRequest)              \
    R(X, CMSG_PASSWORD, 131, ToServer, Server, ServerSide, ServerSide, CmsgPassword, PasswordChange)         \
    R(X, SMSG_COMMUNITY, 132, ToClient, Client, Real, ClientSide, SmsgCommunity, CommunityAnswer)            \
    R(X, CMSG_DELETE_ACCOUNT, 133, ToServer, Server, ServerSide, ServerSide, CmsgDeleteAccount,              \
      AccountDeletion)

// The table's rows in full, or cut to what a use needs.
#define ZELVIK_ROW_ALL(X, ...) X(__VA_ARGS__)
#define ZELVIK_ROW_OPCODE(X, name, value, sender, route, client, model, type, payload)                       \
    X(name, value, route, client, model)
#define ZELVIK_ROW_MESSAGE(X, name, value, sender, route, client, model, type, payload) X(name, type, payload)
#define ZELVIK_ROW_SENDER(X, name, value, sender, route, client, model, type, payload) X(name, sender)

//  X(name, value, sender, route, client slot, model slot, type, payload)
#define ZELVIK_PROTOCOL(X) ZELVIK_PROTOCOL_ROWS(ZELVIK_ROW_ALL, X)
//  X(name, value, route, client slot, model slot)
#define ZELVIK_OPCODES(X) ZELVIK_PROTOCOL_ROWS(ZELVIK_ROW_OPCODE, X)
//  X(name, type, payload)
#define ZELVIK_MESSAGES(X) ZELVIK_PROTOCOL_ROWS(ZELVIK_ROW_MESSAGE, X)
