/*
 * Per-connection protocol state. receive() feeds raw bytes to the frame decoder and charges each
 * whole packet against the message rate. Each packet is then dispatched through a table of
 * member-function slots built from the protocol table, after admission checks. Password logins,
 * stored resume tokens, rankings and history run on the login pool. Their callbacks hold only a
 * weak pointer to the session and check closed_, because the connection may have ended meanwhile.
 * loginPending_ makes sure only one login, resume or name claim is in flight per session.
 */
#include "server/session.h"

#include "net/extensions.h"
#include "net/messages.h"
#include "net/opcodes.h"
#include "server/federation.h"
#include "server/names.h"
#include "server/serverlog.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// What an onlooker may take up.
constexpr uint32_t onlookerExtensions =
    EXT_MATCH_CLOCK | EXT_END_REASON | EXT_SPECTATE | EXT_MAPS | EXT_SPELLS | EXT_MINES | EXT_CLOCK;

} // namespace

// Grace time and onlooker slots are forced to zero when extensions are off; every other limit is
// copied from the configuration as it stands.
LobbyLimits lobbyLimits(const ServerConfig& c) {
    LobbyLimits l;
    l.chatLines = c.chatLines;
    l.chatWindow = c.chatWindowSeconds;
    l.chatMaxBytes = c.chatMaxBytes;
    l.kicksPerSecond = c.kicksPerSecond;
    l.maxKickSpeed = c.maxKickSpeed;
    l.matchSeconds = c.matchSeconds;
    l.maxPlayers = c.maxConnections;
    l.maxInvitations = c.maxInvitations;
    l.graceSeconds = c.extensions ? c.graceSeconds : 0.0;
    l.goalTolerance = c.goalTolerance;
    l.goalRefusals = c.goalRefusals;
    l.watchDelay = c.watchDelay;
    l.maxSpectators = c.maxSpectators;
    l.maxOnlookers = c.extensions ? c.maxOnlookers : 0;
    l.roomSize = c.roomSize;
    l.onlineEvery = c.onlineSeconds;
    return l;
}

ServerSession::ServerSession(ServerContext& context, PlayerLink& link)
    : ctx_(context), link_(link), decoder_(context.config.maxPayload),
      messages_(context.config.messageRate, context.config.messageBurst) {
    // Both stamps start at construction, so the login deadline and the idle clock in overdue()
    // count from the moment the connection opened.
    connectedAt_ = lastMessage_ = ctx_.clock.steady();
}

void ServerSession::receive(const uint8_t* data, size_t n) {
    double now = ctx_.clock.steady();
    // One call may carry several packets, so the loop runs until the input is consumed; closed_
    // stops it once a violation or an exit has closed the session.
    while (n > 0 && !closed_) {
        bool wasMid = decoder_.midFrame();
        FrameDecoder::Result r = decoder_.feed(data, n);
        // The stamp is taken only when a frame begins in this call. A frame split over three reads
        // keeps the time of the first read, so a peer trickling bytes cannot reset the frame
        // deadline.
        if (!wasMid && (decoder_.midFrame() || r == FrameDecoder::Result::Packet))
            frameStarted_ = now;
        if (r == FrameDecoder::Result::TooBig) {
            return violation("payload of " + std::to_string(decoder_.payloadLength()) +
                                 " bytes is over the limit",
                             decoder_.headerOpcode());
        }
        if (r == FrameDecoder::Result::TooSmall)
            return violation("size field " + std::to_string(decoder_.headerSize()) + " below 4",
                             decoder_.headerOpcode());
        // Any other result means the bytes are used up in the middle of a frame; the rest arrives
        // in a later call.
        if (r != FrameDecoder::Result::Packet)
            break;
        std::unique_ptr<WorldPacket> packet = decoder_.takePacket();
        if (!packet)
            break;
        lastMessage_ = now;
        ctx_.counters.messagesIn.fetch_add(1, std::memory_order_relaxed);
        // The rate limit is charged per whole packet, not per byte; going over it closes the
        // connection before the packet is handled.
        if (!messages_.take(now))
            return violation("message rate over the limit", packet->getOpcode());
        handle(*packet);
        // The packet goes back to the decoder for reuse; handlers must not keep references into
        // it, which is why callers copy strings they need later.
        FrameDecoder::recycle(std::move(packet));
    }
}

// Returns why the session should be ended, or null. The checks run in order, so a stalled partial
// frame is reported ahead of a missing login. Example: loginSeconds 10, connected at 100, now 111
// and no login yields "no login in time".
const char* ServerSession::overdue(double now) const {
    if (closed_)
        return nullptr;
    if (decoder_.midFrame() && now - frameStarted_ > ctx_.config.frameSeconds)
        return "frame not completed in time";
    if (!authenticated() && now - connectedAt_ > ctx_.config.loginSeconds)
        return "no login in time";
    if (authenticated() && now - lastMessage_ > ctx_.config.idleSeconds)
        return "silent for too long";
    return nullptr;
}

// Marks extensions as both offered and declared, so a later CmsgExtensions from this session is a
// violation.
void ServerSession::adoptGuest(const Account& account, uint32_t extensions) {
    playerId_ = account.id;
    playerName_ = account.name;
    extensions_ = extensions;
    offered_ = declared_ = true;
}

// An onlooker leaves without a log line or a federation notice. A player's exited_ tells the lobby
// and federation whether it quit by CmsgExit. Clearing playerId_ lets pending callbacks such as
// tokenStored see that no player remains.
void ServerSession::disconnected() {
    closed_ = true;
    if (onlooker_) {
        ctx_.lobby.leave(playerId_, &link_);
        playerId_ = 0;
        return;
    }
    if (playerId_) {
        ctx_.lobby.leave(playerId_, &link_, exited_);
        if (ctx_.federation)
            ctx_.federation->left(playerId_, exited_);
        serverLog("player %s (%u) left from %s", playerName_.c_str(), playerId_, link_.peerAddress().c_str());
        playerId_ = 0;
    }
}

// Idempotent through closed_; handlers and callbacks that run later see closed_ and stop.
void ServerSession::close(const std::string& why) {
    if (closed_)
        return;
    closed_ = true;
    link_.close(why);
}

// Every violation is counted, logged and closes the link; callers return right after calling it.
void ServerSession::violation(const std::string& why, uint32_t opcode) {
    ctx_.counters.violations.fetch_add(1, std::memory_order_relaxed);
    serverLog("protocol violation from %s: %s (opcode %s, %u); closing", link_.peerAddress().c_str(),
              why.c_str(), opcodeName(opcode), opcode);
    close("protocol violation");
}

// The server's slot of each row of the protocol table: a message a player
// may send is decoded into its type (a malformed one is a violation) and
// handed to its on(); any other has no slot.
ServerSession::Slot ServerSession::slotOf(uint32_t opcode) {
    // Built once from the protocol X-macro, one entry per row in the same order. slotFor gives
    // null for rows the server does not receive, and the static_assert keeps the table in step
    // with OPCODE_ROWS.
    static const Slot slots[] = {
#define ZELVIK_SERVER_SLOT(name, value, sender, route, client, model, type, payload, ...)                    \
    slotFor<Sender::sender, type>(),
        ZELVIK_PROTOCOL(ZELVIK_SERVER_SLOT)
#undef ZELVIK_SERVER_SLOT
    };
    static_assert(sizeof(slots) / sizeof(slots[0]) == OPCODE_ROWS, "one slot per opcode");
    // A negative row means an unknown opcode, which gets no slot.
    const int row = opcodeRow(opcode);
    return row < 0 ? nullptr : slots[row];
}

// Unlike handle(), this applies admission to every message, Admit::Anyone ones included, and has
// no before-login branch.
void ServerSession::deliver(WorldPacket& packet) {
    const Slot slot = slotOf(packet.getOpcode());
    if (!slot)
        return violation("not a message for the server", packet.getOpcode());
    if (admitted(packet))
        (this->*slot)(packet);
}

void ServerSession::handle(WorldPacket& packet) {
    uint32_t op = packet.getOpcode();
    // Null for what only the server sends and for unknown opcodes.
    Slot slot = slotOf(op);
    if (!slot)
        return violation("not a message for the server", op);
    // Messages marked Admit::Anyone skip both the login requirement and the admission checks
    // below.
    const bool anyTime = opcodeInfo(op)->admit == Admit::Anyone;
    // Before login, other messages get no answer, but a malformed one still closes the connection.
    if (!anyTime && !playerId_) {
        // Before login only some are answered; the payload must still be sound.
        if (!isWellFormed(packet))
            violation("malformed payload", op);
        return;
    }
    if (!anyTime && !admitted(packet))
        return;
    (this->*slot)(packet);
}

void ServerSession::on(const CmsgPing& ping) {
    // The pong echoes the client's send time cut to 32 bits; latency is recorded only once logged
    // in.
    link_.send(SmsgPong(Pong{static_cast<uint32_t>(ping.sendTime)}).encode());
    if (playerId_)
        ctx_.lobby.setLatency(playerId_, ping.latency);
}

void ServerSession::on(const CmsgAuth& auth) {
    // A second login is only logged, not refused, so it does not count toward loginFailures.
    if (playerId_) {
        serverLog("second login ignored from %s (player %u)", link_.peerAddress().c_str(), playerId_);
        return;
    }
    if (loginPending_)
        return refuseLogin(LoginRefusal::busy, "A login is already in progress", false);
    if (!validLoginName(auth.login) || !validPassword(auth.password))
        return refuseLogin(LoginRefusal::malformed,
                           "Login names are 1-24 letters, digits, '_', '-' or '.'; passwords 1-128 bytes",
                           true);
    // Backoff is keyed by the name's key, not by address, so failures from several connections add
    // up for one name.
    std::string key = nameKey(auth.login);
    double wait = ctx_.backoff.wait(key, ctx_.clock.steady());
    if (wait > 0)
        return refuseLogin(LoginRefusal::backoff,
                           "Too many failed logins; try again in " +
                               std::to_string(static_cast<int>(std::ceil(wait))) + " s",
                           true);
    // Draining and full refusals do not count as failures; the malformed and backoff checks run
    // before them.
    if (ctx_.lobby.draining())
        return refuseLogin(LoginRefusal::draining, ctx_.lobby.loginRefusal(), false);
    if (ctx_.lobby.isFull())
        return refuseLogin(LoginRefusal::full, "Server full", false);
    // loginPending_ blocks a second auth, resume or onlook until the callback runs. The login is
    // copied because the packet is recycled after handling.
    loginPending_ = true;
    std::weak_ptr<ServerSession> self = shared_from_this();
    std::string login = auth.login;
    ctx_.logins.submit(auth.login, auth.password, [self, login](const LoginOutcome& outcome) {
        if (auto s = self.lock())
            s->loginDone(login, outcome);
    });
}

// loginPending_ is cleared before the closed_ check. Only a wrong password feeds the backoff and
// the per-connection failure count; an unavailable store and a ban do not.
void ServerSession::loginDone(const std::string& login, const LoginOutcome& outcome) {
    loginPending_ = false;
    if (closed_)
        return;
    std::string key = nameKey(login);
    switch (outcome.kind) {
    case LoginOutcome::Ok:
        return admit(outcome.account, false, outcome.created ? ", new account" : "");
    case LoginOutcome::WrongPassword:
        ctx_.backoff.failed(key, ctx_.clock.steady());
        serverLog("failed login as %s from %s", login.c_str(), link_.peerAddress().c_str());
        return refuseLogin(LoginRefusal::wrongPassword, "Wrong login name or password", true);
    case LoginOutcome::Failed:
        return refuseLogin(LoginRefusal::unavailable, "The server cannot log you in now; try again later",
                           false);
    case LoginOutcome::Banned:
        serverLog("banned login as %s refused from %s", login.c_str(), link_.peerAddress().c_str());
        return refuseLogin(LoginRefusal::banned, outcome.refusal, false);
    }
}

// lastMessage_ is reset so the idle deadline counts from login. The block list waits in
// blockedAtLogin_ until extensions are declared.
void ServerSession::loggedIn(const Account& account, const char* how) {
    playerId_ = account.id;
    playerName_ = account.name;
    blockedAtLogin_ = account.blockedNames;
    lastMessage_ = ctx_.clock.steady();
    ctx_.counters.logins.fetch_add(1, std::memory_order_relaxed);
    serverLog("login %s (%u) from %s%s", playerName_.c_str(), playerId_, link_.peerAddress().c_str(), how);
    if (ctx_.config.extensions)
        offerExtensions();
}

void ServerSession::offerExtensions() {
    // Right after the response: a client built to the 42 opcodes drops it as unknown.
    ExtensionList offer;
    for (const KnownExtension& e : knownExtensions)
        offer.extensions.push_back(ExtensionEntry{e.name, e.version});
    link_.send(SmsgExtensions(offer).encode());
    offered_ = true;
}

// The checks run in order: something must have been offered, the list may be declared only once,
// and it must be valid. A listed version above the offered one is a violation; a lower one is
// accepted. Example: with v2 offered, v1 passes and v3 closes the connection.
void ServerSession::on(const CmsgExtensions& m) {
    if (!offered_)
        return violation("extensions taken up before any were offered", CMSG_EXTENSIONS);
    if (declared_)
        return violation("extensions taken up twice", CMSG_EXTENSIONS);
    if (!m.valid())
        return violation("bad extension list", CMSG_EXTENSIONS);
    uint32_t bits = 0;
    for (const ExtensionEntry& e : m.extensions) {
        uint32_t bit = extensionBit(e.name);
        const KnownExtension* known = nullptr;
        // Linear search over the known extensions; when several share a bit, the last one found is
        // used.
        for (const KnownExtension& k : knownExtensions)
            if (k.bit == bit)
                known = &k;
        if (!known || e.version > known->version)
            return violation("extension " + e.name + " v" + std::to_string(e.version) + " was not offered",
                             CMSG_EXTENSIONS);
        bits |= bit;
    }
    declared_ = true;
    // An onlooker can use only what watching needs; it has nothing to resume.
    if (onlooker_)
        bits &= onlookerExtensions;
    extensions_ = bits;
    // With tokens in the store, the token and useExtensions are handled by issueStoredToken, and
    // this call returns there.
    if ((bits & EXT_RESUME) && ctx_.tokensInStore)
        return issueStoredToken(bits);
    if (bits & EXT_RESUME) {
        ResumeTokenInfo t;
        t.token = ctx_.tokens.issue(playerId_, nameKey(playerName_), ctx_.clock.steady());
        // matchFollows tells the client whether a match is waiting for this player to rejoin.
        t.matchFollows = ctx_.lobby.rejoining(playerId_) ? 1 : 0;
        link_.send(SmsgResumeToken(t).encode());
    }
    ctx_.lobby.useExtensions(playerId_, bits);
    // The block list is sent once; clearing it afterwards drops the copy held since login.
    if ((bits & EXT_COMMUNITY) && !blockedAtLogin_.empty())
        link_.send(SmsgBlocks(BlockList{std::move(blockedAtLogin_)}).encode());
    blockedAtLogin_.clear();
}

// Onlooking is only for a connection that is not logged in and has no login in flight; its
// refusals do not count as failures.
void ServerSession::on(const CmsgOnlook&) {
    if (playerId_ || loginPending_) {
        serverLog("onlook ignored from %s (logged in or logging in)", link_.peerAddress().c_str());
        return;
    }
    if (!ctx_.config.extensions || ctx_.config.maxOnlookers == 0)
        return refuseLogin(LoginRefusal::onlookers, "This server lets no one watch without an account",
                           false);
    // joinOnlooker returns 0 when no onlooker slot is free, and otherwise the id the onlooker is
    // known by.
    const uint32_t id = ctx_.lobby.joinOnlooker(link_);
    if (!id)
        return refuseLogin(LoginRefusal::onlookers, "Too many onlookers now; try again later", false);
    playerId_ = id;
    playerName_ = "onlooker";
    onlooker_ = true;
    lastMessage_ = ctx_.clock.steady();
    serverLog("onlooker (%u) from %s", id, link_.peerAddress().c_str());
    offerExtensions();
}

// The server's two moments, as close to the wire as the loop allows: the
// receipt when the handler starts, the sending right before the write.
void ServerSession::on(const CmsgClock& m) {
    // The receipt is read first. t3 takes the max so that it is never below t2, even if the wall
    // clock stepped back between the two reads: received 100.000 and a later read of 99.999 give
    // t3 = 100.000.
    const double received = ctx_.clock.now();
    if (!(extensions_ & EXT_CLOCK))
        return violation("clock was not taken up", CMSG_CLOCK);
    if (!m.valid())
        return violation("a clock probe that is not a number", CMSG_CLOCK);
    ClockReading r;
    r.t1 = m.t1;
    r.t2 = received;
    r.t3 = std::max(received, ctx_.clock.now());
    link_.send(SmsgClock(r).encode());
}

void ServerSession::on(const CmsgResume& m) {
    if (!ctx_.config.extensions)
        return violation("resume was never offered", CMSG_RESUME);
    if (playerId_) {
        serverLog("resume ignored from %s (player %u is logged in)", link_.peerAddress().c_str(), playerId_);
        return;
    }
    if (loginPending_)
        return refuseLogin(LoginRefusal::busy, "A login is already in progress", false);
    // No password work on this path, whatever the outcome.
    ResumeTokens::Redeemed r;
    // A bad name or a token of the wrong length is judged malformed without touching any token
    // store.
    if (!validLoginName(m.login) || m.token.size() != resumeTokenBytes)
        r.verdict = ResumeTokens::Verdict::Malformed;
    else if (ctx_.lobby.draining() && !ctx_.lobby.hasName(nameKey(m.login)))
        // Refused before the token is used up: it is good on another instance.
        return refuseLogin(LoginRefusal::draining, ctx_.lobby.loginRefusal(), false);
    else if (ctx_.tokensInStore) {
        loginPending_ = true;
        std::weak_ptr<ServerSession> self = shared_from_this();
        AccountStore* store = ctx_.store;
        const std::string login = m.login, hash = ResumeTokens::storedHash(m.token), key = nameKey(m.login);
        const int64_t now = static_cast<int64_t>(ctx_.clock.now() * 1000.0);
        ctx_.logins.read([self, store, login, hash, key, now]() -> std::function<void()> {
            TokenVerdict verdict = TokenVerdict::Unknown;
            uint32_t account = 0;
            const bool ok = store->redeemResumeToken(hash, key, now, verdict, account);
            return [self, login, ok, verdict, account] {
                if (auto s = self.lock())
                    s->tokenChecked(login, ok, verdict, account);
            };
        });
        return;
    } else
        r = ctx_.tokens.redeem(nameKey(m.login), m.token, ctx_.clock.steady());
    // Without a store, tokens are redeemed in memory against the steady clock.
    if (r.verdict != ResumeTokens::Verdict::Ok) {
        serverLog("resume refused from %s: %s", link_.peerAddress().c_str(), ResumeTokens::reason(r.verdict));
        return refuseLogin(LoginRefusal::token, ResumeTokens::reason(r.verdict), true);
    }
    lookUpResumed(m.login, r.account);
}

void ServerSession::lookUpResumed(const std::string& login, uint32_t account) {
    loginPending_ = true;
    std::weak_ptr<ServerSession> self = shared_from_this();
    ctx_.logins.lookup(login, [self, login, account](const LoginOutcome& outcome) {
        if (auto s = self.lock())
            s->resumeDone(login, account, outcome);
    });
}

// A failed store read is reported as "unavailable" and does not count as a failure. The store's
// verdict is mapped to ResumeTokens::Verdict by position in same[], so both enums must keep this
// order.
void ServerSession::tokenChecked(const std::string& login, bool ok, TokenVerdict verdict, uint32_t account) {
    loginPending_ = false;
    if (closed_)
        return;
    if (!ok)
        return refuseLogin(LoginRefusal::unavailable, "The server cannot log you in now; try again later",
                           false);
    static const ResumeTokens::Verdict same[] = {ResumeTokens::Verdict::Ok, ResumeTokens::Verdict::Unknown,
                                                 ResumeTokens::Verdict::Used, ResumeTokens::Verdict::Expired,
                                                 ResumeTokens::Verdict::OtherAccount};
    const ResumeTokens::Verdict v = same[static_cast<int>(verdict)];
    if (v != ResumeTokens::Verdict::Ok) {
        serverLog("resume refused from %s: %s", link_.peerAddress().c_str(), ResumeTokens::reason(v));
        return refuseLogin(LoginRefusal::token, ResumeTokens::reason(v), true);
    }
    lookUpResumed(login, account);
}

// Times are in milliseconds. With tokenSeconds 600, lifetime is 600000, the token expires at now +
// 600000, and tokens older than now − 600000 are pruned.
void ServerSession::issueStoredToken(uint32_t bits) {
    std::weak_ptr<ServerSession> self = shared_from_this();
    AccountStore* store = ctx_.store;
    const std::string token = ResumeTokens::fresh();
    StoredToken t;
    t.hash = ResumeTokens::storedHash(token);
    t.account = playerId_;
    t.nameKey = nameKey(playerName_);
    const int64_t now = static_cast<int64_t>(ctx_.clock.now() * 1000.0);
    const int64_t lifetime = static_cast<int64_t>(ctx_.config.tokenSeconds * 1000.0);
    t.expiresMs = now + lifetime;
    // Kept one more lifetime after they end, so that a late try hears
    // "expired" or "already used" rather than "unknown".
    const int64_t pruneBefore = now - lifetime;
    // Handed out once stored. The extensions take effect now, but for a
    // player coming back to its match: that match follows the token.
    const bool back = ctx_.lobby.rejoining(playerId_);
    // Without a match to rejoin, extensions apply at once. With one, they are held until
    // tokenStored has sent the token, so the match's messages reach the client after the token.
    if (!back)
        ctx_.lobby.useExtensions(playerId_, bits);
    ctx_.logins.read([self, store, token, t, pruneBefore, back, bits]() -> std::function<void()> {
        const bool stored = store->addResumeToken(t, pruneBefore);
        return [self, token, stored, back, bits] {
            if (auto s = self.lock())
                s->tokenStored(token, stored, back, bits);
        };
    });
}

// The token is sent even if storing failed; it just cannot be redeemed later. The playerId_ check
// covers a session that disconnected meanwhile.
void ServerSession::tokenStored(const std::string& token, bool stored, bool back, uint32_t bits) {
    if (closed_ || !playerId_)
        return;
    if (!stored)
        serverLog("resume token for %s not stored; it will not be taken", playerName_.c_str());
    ResumeTokenInfo t;
    t.token = token;
    // Rejoining is checked again because the match may have ended while the token was being
    // stored.
    t.matchFollows = back && ctx_.lobby.rejoining(playerId_) ? 1 : 0;
    link_.send(SmsgResumeToken(t).encode());
    if (back)
        ctx_.lobby.useExtensions(playerId_, bits);
}

// The account found for the name must be the one the token was issued to; otherwise the resume is
// refused as unavailable.
void ServerSession::resumeDone(const std::string& login, uint32_t account, const LoginOutcome& outcome) {
    loginPending_ = false;
    if (closed_)
        return;
    if (outcome.kind == LoginOutcome::Banned) {
        serverLog("banned resume as %s refused from %s", login.c_str(), link_.peerAddress().c_str());
        return refuseLogin(LoginRefusal::banned, outcome.refusal, false);
    }
    if (outcome.kind != LoginOutcome::Ok || outcome.account.id != account)
        return refuseLogin(LoginRefusal::unavailable, "The server cannot log you in now; try again later",
                           false);
    admit(outcome.account, true, ", resumed with a token");
}

// With no bus, or with the account already in the lobby, the name is not claimed. Otherwise the
// name is claimed across instances first. If the session is gone when the claim returns, a claim
// that succeeded is released again.
void ServerSession::admit(const Account& account, bool resumed, const char* how) {
    if (!ctx_.bus || ctx_.lobby.has(account.id))
        return enter(account, resumed, how, false);
    loginPending_ = true;
    std::weak_ptr<ServerSession> self = shared_from_this();
    Bus* bus = ctx_.bus;
    std::string key = nameKey(account.name);
    bus->claim(key, [self, bus, key, account, resumed, how](Bus::Claim claim) {
        auto s = self.lock();
        if (!s || s->closed_) {
            if (claim == Bus::Claim::Ours)
                bus->release(key);
            return;
        }
        s->loginPending_ = false;
        if (claim == Bus::Claim::Elsewhere)
            return s->refuseLogin(LoginRefusal::alreadyOnline, "Already online", false);
        if (claim == Bus::Claim::Unknown)
            return s->refuseLogin(LoginRefusal::unavailable,
                                  "The server cannot log you in now; try again later", false);
        s->enter(account, resumed, how, true);
    });
}

// A lobby refusal releases a claim taken by admit(). Backoff is reset only after a password login,
// not after a resume.
void ServerSession::enter(const Account& account, bool resumed, const char* how, bool claimed) {
    std::string why = ctx_.lobby.join(link_, account, resumed);
    if (!why.empty()) {
        if (claimed)
            ctx_.bus->release(nameKey(account.name));
        return refuseLogin(LoginRefusal::lobby, why, false);
    }
    if (!resumed)
        ctx_.backoff.succeeded(nameKey(account.name));
    loggedIn(account, how);
}

// Every refusal is counted by kind. Only refusals that count as failures add up: with
// loginFailures 3, the third wrong password sends its refusal and then closes the connection.
void ServerSession::refuseLogin(LoginRefusal kind, const std::string& reason, bool countsAsFailure) {
    ctx_.counters.refused(kind);
    link_.send(SmsgAuthRefuse(AuthRefusal{reason}).encode());
    if (countsAsFailure && ++loginFailures_ >= ctx_.config.loginFailures) {
        serverLog("too many failed logins from %s; closing", link_.peerAddress().c_str());
        close("too many failed logins");
    }
}

// Checks run in order: onlooker scope, empty payloads, spectators sending match messages, then
// gated extensions. Forwarding comes last, so a forwarded message has passed every local check; it
// returns false without any violation.
bool ServerSession::admitted(WorldPacket& packet) {
    const uint32_t op = packet.getOpcode();
    const OpcodeInfo& row = *opcodeInfo(op);
    if (onlooker_ && row.admit != Admit::Onlookers) {
        violation("an onlooker only watches", op);
        return false;
    }
    if (takesNoPayload(op) && packet.size() != 0) {
        violation("payload where none belongs", op);
        return false;
    }
    if (row.inMatch == InMatch::Play && ctx_.lobby.watching(playerId_)) {
        violation("match message from a spectator", op);
        return false;
    }
    if (row.gate == Gate::Taken && !(extensions_ & row.extension)) {
        violation(std::string(extensionName(row.extension)) + " was not taken up", op);
        return false;
    }
    // Its match runs on another instance: it goes there.
    if (ctx_.federation && ctx_.federation->forwards(playerId_, packet))
        return false;
    return true;
}

void ServerSession::on(const CmsgRooms&) {
    ctx_.lobby.roomsList(playerId_);
}

void ServerSession::on(const CmsgRoomChange& m) {
    if (!m.valid())
        return violation("a room name that is not one", CMSG_ROOM_CHANGE);
    ctx_.lobby.changeRoom(playerId_, m.name);
}

void ServerSession::on(const CmsgInviteName& m) {
    if (!validLoginName(m.name))
        return violation("an invitation by a name that is not a login name", CMSG_INVITE_NAME);
    ctx_.lobby.inviteByName(playerId_, m.name);
}

void ServerSession::on(const CmsgRanking& m) {
    if (!m.valid())
        return violation("bad ranking request", CMSG_RANKING);
    ranking(m);
}

void ServerSession::on(const CmsgHistory&) {
    history();
}

void ServerSession::on(const CmsgMatches&) {
    ctx_.lobby.matchesList(playerId_);
}

void ServerSession::on(const CmsgWatch& m) {
    ctx_.lobby.watch(playerId_, m.matchId);
}

void ServerSession::on(const CmsgWatchStop&) {
    ctx_.lobby.stopWatching(playerId_);
}

void ServerSession::on(const CmsgRecord&) {
    ctx_.lobby.requestRecord(playerId_);
}

void ServerSession::on(const CmsgRecordOf& m) {
    if (!(extensions_ & EXT_RATINGS) || !(extensions_ & EXT_RECORDS))
        return violation("ratings and records were not taken up", CMSG_RECORD_OF);
    if (!m.valid())
        return violation("a record name that is not one", CMSG_RECORD_OF);
    ctx_.lobby.requestRecordOf(playerId_, m.name);
}

void ServerSession::on(const CmsgPlayersList&) {
    ctx_.lobby.playersList(playerId_);
}

void ServerSession::on(const CmsgChat& m) {
    ctx_.lobby.chat(playerId_, m.text);
}

void ServerSession::on(const CmsgInvite& m) {
    // The protocol fixes these fields at 0 and 1; any other value closes the connection.
    if (m.constant0 != 0 || m.constant1 != 1)
        return violation("invitation constants out of range", CMSG_INVITE);
    ctx_.lobby.invite(playerId_, m.playerId);
}

void ServerSession::on(const CmsgInviteAll& m) {
    if (m.constant0 != 0)
        return violation("invitation constant out of range", CMSG_INVITE_ALL);
    ctx_.lobby.inviteAll(playerId_);
}

void ServerSession::on(const CmsgAccept& m) {
    // Only 0 and 1 are allowed; 1 becomes true for the lobby.
    if (m.flag > 1)
        return violation("accept flag out of range", CMSG_ACCEPT);
    ctx_.lobby.accept(playerId_, m.inviterId, m.flag == 1);
}

void ServerSession::on(const CmsgCancel&) {
    ctx_.lobby.cancel(playerId_);
}

void ServerSession::on(const CmsgReady& m) {
    ctx_.lobby.ready(playerId_, m);
}

void ServerSession::on(const CmsgKick& m) {
    ctx_.lobby.kick(playerId_, m);
}

void ServerSession::on(const CmsgCast& m) {
    if (!(extensions_ & EXT_SPELLS))
        return violation("spells were not taken up", CMSG_CAST);
    if (!m.valid())
        return violation("cast of an unknown spell or piece", CMSG_CAST);
    ctx_.lobby.cast(playerId_, m);
}

void ServerSession::on(const CmsgMine& m) {
    // Mines require both mines and spells to have been taken up.
    if (!(extensions_ & EXT_MINES) || !(extensions_ & EXT_SPELLS))
        return violation("mines were not taken up", CMSG_MINE);
    if (!m.valid())
        return violation("a mine at a point that is not one", CMSG_MINE);
    ctx_.lobby.layMine(playerId_, m);
}

void ServerSession::on(const CmsgMapChoice& m) {
    if (!(extensions_ & EXT_MAPS))
        return violation("maps were not taken up", CMSG_MAP_CHOICE);
    if (!m.valid())
        return violation("bad field or formation name, or a hash that is not 32 bytes", CMSG_MAP_CHOICE);
    ctx_.lobby.chooseMap(playerId_, m);
}

void ServerSession::on(const CmsgMapDecline& m) {
    if (!(extensions_ & EXT_MAPS))
        return violation("maps were not taken up", CMSG_MAP_DECLINE);
    if (!m.valid())
        return violation("map decline reason out of range", CMSG_MAP_DECLINE);
    ctx_.lobby.declineMap(playerId_, m);
}

void ServerSession::on(const CmsgCapitulate&) {
    ctx_.lobby.capitulate(playerId_);
}

void ServerSession::on(const CmsgExit&) {
    // exited_ is read by disconnected() to tell the lobby and federation that the player left on
    // purpose.
    exited_ = true;
    serverLog("player %s (%u) exits", playerName_.c_str(), playerId_);
    close("exit");
}

void ServerSession::on(const HmsgCollisionAfterChange& m) {
    refereed(ctx_.lobby.collision(playerId_, true, m), HMSG_COLLISION_AFTER_CHANGE);
}

void ServerSession::on(const HmsgCollision& m) {
    refereed(ctx_.lobby.collision(playerId_, false, m), HMSG_COLLISION);
}

void ServerSession::on(const HmsgUpdate& m) {
    refereed(ctx_.lobby.update(playerId_, m), HMSG_UPDATE);
}

void ServerSession::on(const HmsgGoal& m) {
    refereed(ctx_.lobby.goal(playerId_, m), HMSG_GOAL);
}

// No payload is defined for these two: nothing is relayed, but only the host may send them.
void ServerSession::on(const HmsgMap&) {
    refereed(ctx_.lobby.otherHostMessage(playerId_), HMSG_MAP);
}

void ServerSession::on(const HmsgPolicy&) {
    refereed(ctx_.lobby.otherHostMessage(playerId_), HMSG_POLICY);
}

// Only a Violation verdict closes the connection; any other verdict is accepted silently.
void ServerSession::refereed(HostVerdict verdict, uint32_t opcode) {
    if (verdict == HostVerdict::Violation)
        violation("host message refused (guest sender or bad values)", opcode);
}

// One ranking request is served at a time; more arriving while one is pending are dropped, and
// with no store there is no answer.
void ServerSession::ranking(const RankingRequest& request) {
    if (rankingPending_ || !ctx_.store)
        return;
    rankingPending_ = true;
    std::weak_ptr<ServerSession> self = shared_from_this();
    AccountStore* store = ctx_.store;
    const uint32_t account = playerId_;
    // Runs on a pool thread; the returned function carries the answer back to the session. pages[]
    // is indexed by request.which, which valid() was checked for in on(CmsgRanking). The count is
    // capped at maxRankingPage.
    ctx_.logins.read([self, store, account, request]() -> std::function<void()> {
        static const RankingPage pages[] = {RankingPage::Top, RankingPage::Around, RankingPage::After,
                                            RankingPage::Before};
        std::vector<RankingRow> rows;
        RankingAnswer answer;
        answer.which = request.which;
        // A failed read answers with an empty page, as one past the end.
        if (store->ranking(pages[request.which], account, RankingKey{request.rating, request.id},
                           std::min(request.count, maxRankingPage), rows))
            for (const RankingRow& r : rows)
                answer.rows.push_back(RankingLine{r.place, r.id, r.name, r.rating, r.deviation, r.played});
        return [self, answer]() {
            auto s = self.lock();
            if (!s)
                return;
            s->rankingPending_ = false;
            if (!s->closed_)
                s->link_.send(SmsgRanking(answer).encode());
        };
    });
}

// Same single-request rule as ranking(): another request while one is pending, or with no store,
// gets no answer.
void ServerSession::history() {
    if (historyPending_ || !ctx_.store)
        return;
    historyPending_ = true;
    std::weak_ptr<ServerSession> self = shared_from_this();
    AccountStore* store = ctx_.store;
    const uint32_t account = playerId_;
    const std::string records = ctx_.recordsDir;
    ctx_.logins.read([self, store, account, records]() -> std::function<void()> {
        std::vector<HistoryRow> rows;
        HistoryAnswer answer;
        if (store->history(account, maxHistoryLines, rows))
            for (const HistoryRow& r : rows) {
                HistoryLine h;
                h.match = r.match;
                h.opponent = r.opponent;
                h.opponentName = r.opponentName;
                h.ownScore = r.ownScore;
                h.opponentScore = r.opponentScore;
                // The stored result is shifted up by one for the wire, and a non-positive end time
                // is sent as 0.
                h.result = static_cast<uint8_t>(r.result + 1);
                h.rated = r.rated ? 1 : 0;
                h.ratingBefore = r.ratingBefore;
                h.ratingAfter = r.ratingAfter;
                h.endedMs = r.endedMs > 0 ? static_cast<uint64_t>(r.endedMs) : 0;
                // Only a record the server still keeps (old ones are pruned).
                std::error_code ec;
                // A record is named only if the name is at most 128 bytes, has no '/', and is a
                // regular file in the records directory. The error_code overload makes a failed
                // check count as absent instead of throwing.
                if (!r.record.empty() && !records.empty() && r.record.size() <= 128 &&
                    r.record.find('/') == std::string::npos &&
                    std::filesystem::is_regular_file(records + "/" + r.record, ec))
                    h.record = r.record;
                answer.matches.push_back(h);
            }
        return [self, answer]() {
            auto s = self.lock();
            if (!s)
                return;
            s->historyPending_ = false;
            if (!s->closed_)
                s->link_.send(SmsgHistory(answer).encode());
        };
    });
}
