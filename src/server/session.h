// One connection's side of the protocol, without the socket: cuts the byte
// stream into frames, enforces the per-connection limits, logs a player in and
// hands every message to the lobby. Output goes through the PlayerLink, so a
// test or a fuzzer can feed it bytes directly (see receive()).
#pragma once

#include "net/framedecoder.h"
#include "server/bus.h"
#include "server/config.h"
#include "server/lobby.h"
#include "server/login.h"
#include "server/metrics.h"
#include "server/password.h"
#include "server/ratelimit.h"
#include "server/resumetokens.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class Federation;

// What every session of a server shares. All of it is used on the loop only.
struct ServerContext {
    const ServerConfig& config;
    Lobby& lobby;
    LoginService& logins;
    LoginBackoff& backoff;
    const ServerClock& clock;
    ServerCounters& counters;
    ResumeTokens& tokens;
    // Several instances: where names are online. Null for one instance alone.
    Bus* bus = nullptr;
    // The ranking and the histories (read on the login workers); null: none.
    AccountStore* store = nullptr;
    // Where match records are kept: a history names those still there.
    std::string recordsDir;
    // Matches with players of other instances; null without a bus.
    Federation* federation = nullptr;
    // A player's new password (community extension, on the login workers); null: none.
    const PasswordHasher* hasher = nullptr;
    // Resume tokens kept in `store`, where every instance finds them, rather
    // than in `tokens` (this process only).
    bool tokensInStore = false;
};

// The lobby's share of the settings.
LobbyLimits lobbyLimits(const ServerConfig& config);

class ServerSession : public std::enable_shared_from_this<ServerSession> {
public:
    ServerSession(ServerContext& context, PlayerLink& link);

    // Bytes from the peer, any number at a time. Frames are handled as they
    // complete; after a violation the rest is dropped and link.close() called.
    void receive(const uint8_t* data, size_t n);
    // The connection is gone: the player leaves the lobby.
    void disconnected();

    // Why the connection must close now because a deadline passed (frame,
    // login or idle), or null.
    const char* overdue(double steadyNow) const;

    // A player of another instance, here for a match: in without a login,
    // with the extensions it took up there.
    void adoptGuest(const Account& account, uint32_t extensions);
    // One of that player's messages, come over the bus.
    void deliver(WorldPacket& packet);

    bool authenticated() const { return playerId_ != 0; }
    uint32_t playerId() const { return playerId_; }
    bool closed() const { return closed_; }

private:
    void handle(WorldPacket& packet);
    // The checks every message of a logged-in player passes (an empty
    // payload where one belongs, a spectator's match message, an extension
    // not taken up), and its forwarding to another instance; false: done.
    bool admitted(WorldPacket& packet);

    // Each message the server takes, decoded; generated from the protocol table.
    using Slot = void (ServerSession::*)(WorldPacket&);
    static Slot slotOf(uint32_t opcode);
    template <Sender S, class M> static constexpr Slot slotFor() {
        if constexpr (S == Sender::ToServer || S == Sender::FromHost)
            return &ServerSession::dispatch<M>;
        else
            return nullptr;
    }
    template <class M> void dispatch(WorldPacket& packet) {
        M m;
        if (decoded(packet, m))
            on(m);
    }
    void on(const CmsgPing& m);
    void on(const CmsgAuth& m);
    void on(const CmsgResume& m);
    void on(const CmsgExtensions& m);
    void on(const CmsgOnlook& m);
    void on(const CmsgClock& m);
    void on(const CmsgRooms& m);
    void on(const CmsgRoomChange& m);
    void on(const CmsgInviteName& m);
    void on(const CmsgRanking& m);
    void on(const CmsgHistory& m);
    void on(const CmsgMatches& m);
    void on(const CmsgWatch& m);
    void on(const CmsgWatchStop& m);
    void on(const CmsgRecord& m);
    void on(const CmsgRecordOf& m);
    void on(const CmsgPlayersList& m);
    void on(const CmsgChat& m);
    void on(const CmsgInvite& m);
    void on(const CmsgInviteAll& m);
    void on(const CmsgAccept& m);
    void on(const CmsgCancel& m);
    void on(const CmsgReady& m);
    void on(const CmsgKick& m);
    void on(const CmsgCast& m);
    void on(const CmsgMine& m);
    void on(const CmsgMapChoice& m);
    void on(const CmsgMapDecline& m);
    void on(const CmsgCapitulate& m);
    void on(const CmsgExit& m);
    void on(const HmsgCollisionAfterChange& m);
    void on(const HmsgCollision& m);
    void on(const HmsgUpdate& m);
    void on(const HmsgGoal& m);
    void on(const HmsgMap& m);
    void on(const HmsgPolicy& m);
    // Community extension (community.cpp, beside the lobby's share): each
    // answered with SMSG_COMMUNITY, one request of each kind at a time.
    void on(const CmsgBlock& m);
    void on(const CmsgReport& m);
    void on(const CmsgPassword& m);
    void on(const CmsgDeleteAccount& m);
    void answer(uint32_t request, bool done, const std::string& text);
    // A host message the lobby refused outright closes the connection.
    void refereed(HostVerdict verdict, uint32_t opcode);
    void resumeDone(const std::string& login, uint32_t account, const LoginOutcome& outcome);
    // Resume tokens in the store: one handed out once stored, one checked there.
    void issueStoredToken(uint32_t bits);
    void tokenStored(const std::string& token, bool stored, bool back, uint32_t bits);
    void tokenChecked(const std::string& login, bool ok, TokenVerdict verdict, uint32_t account);
    void lookUpResumed(const std::string& login, uint32_t account);
    // The player is in: the session's own state, the log line, the offer.
    void loggedIn(const Account& account, const char* how);
    void loginDone(const std::string& login, const LoginOutcome& outcome);
    // A checked account enters the lobby; with a bus, a name new here is
    // first claimed for this instance.
    void admit(const Account& account, bool resumed, const char* how);
    void enter(const Account& account, bool resumed, const char* how, bool claimed);
    void refuseLogin(LoginRefusal kind, const std::string& reason, bool countsAsFailure);
    void violation(const std::string& why, uint32_t opcode);
    // Decodes the whole payload; a malformed one is a violation.
    template <class M> bool decoded(WorldPacket& packet, M& m) {
        if (M::decode(packet, m))
            return true;
        violation("malformed payload", packet.getOpcode());
        return false;
    }
    void close(const std::string& why);
    // The ratings extension's reads, one of each kind at a time.
    void ranking(const RankingRequest& request);
    void history();
    // SMSG_EXTENSIONS, right after a login (or an onlooker's request).
    void offerExtensions();

    ServerContext& ctx_;
    PlayerLink& link_;
    FrameDecoder decoder_;
    TokenBucket messages_;
    double connectedAt_;
    double lastMessage_;
    double frameStarted_ = 0.0;
    uint32_t playerId_ = 0;
    std::string playerName_;
    bool loginPending_ = false;
    bool offered_ = false;    // SMSG_EXTENSIONS went out on this connection
    bool declared_ = false;   // CMSG_EXTENSIONS came
    uint32_t extensions_ = 0; // taken up on this connection
    // Whom the player blocked before this login: its game hears of them once
    // it takes up the community extension.
    std::vector<std::string> blockedAtLogin_;
    bool exited_ = false;   // CMSG_EXIT: the player waits for no grace
    bool onlooker_ = false; // no account: it only watches
    unsigned loginFailures_ = 0;
    bool closed_ = false;
    bool rankingPending_ = false, historyPending_ = false;
    bool blockPending_ = false, reportPending_ = false, passwordPending_ = false, deletePending_ = false;
};
