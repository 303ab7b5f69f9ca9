// The lobby's players and the set-up of their matches: joining, leaving and
// coming back to a running match, the players list, chat, and a match from
// its set-up to its start and its record. Invitations, the relay, the referee
// and the match's end have files of their own.
#include "server/lobby.h"

#include "base/limits.h"
#include "base/textreader.h"
#include "net/extensions.h"
#include "server/names.h"
#include "server/sanctions.h"
#include "server/serverlog.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// Wall-clock seconds as a double so fractions survive; startMatch floors this to whole
// milliseconds.
double SystemClock::now() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The steady clock's epoch is arbitrary, so only differences of these values mean anything: grace
// periods, rate limits and sanction ages.
double SystemClock::steady() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A roomSize of 0 is raised to 1, so every room can hold at least one player.
Lobby::Lobby(const LobbyLimits& limits, const FieldRules& field, ResultStore& results,
             const ServerClock& clock)
    : limits_(limits), field_(field), results_(results), clock_(clock) {
    // Room 1 is always there: the first login finds it.
    if (limits_.roomSize == 0)
        limits_.roomSize = 1;
    // operator[] default-constructs room 1, and it is listed as having space, so roomWithSpace has
    // a room to offer before the first login.
    rooms_[1];
    roomsWithSpace_.insert(1);
    // Without a spell file, book_ stays empty and each match's budget is reset with a size of 0.
    if (field_.magic.empty())
        return;
    std::string text, why;
    // An unreadable or oversized file is only logged: the lobby still constructs, and matches play
    // without spells.
    if (readTextFile(field_.magic, text, limits::maxSpellFileBytes, &why) != TextFileResult::Ok) {
        serverLog("no spells in network matches: %s", why.c_str());
        return;
    }
    // The parsed spells fill book_, whose size later sizes every match's SpellBudget.
    ClAllSpell::read(text, bookContext_, 1, field_.magic, book_);
}

Lobby::~Lobby() = default;

// Reuses the const lookup, so both overloads share one search.
Lobby::Player* Lobby::find(uint32_t id) {
    return const_cast<Player*>(static_cast<const Lobby*>(this)->find(id));
}

const Lobby::Player* Lobby::find(uint32_t id) const {
    // Ids from kFirstOnlooker up are looked up in onlookers_, and all others in byId_. Either way
    // an unknown id gives null.
    if (isOnlooker(id)) {
        auto it = onlookers_.find(id);
        return it == onlookers_.end() ? nullptr : it->second.get();
    }
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

// Nothing is sent for an unknown id or a null link, which is what a player away from its match
// has.
void Lobby::sendTo(uint32_t id, const WorldPacket& packet) {
    if (Player* p = find(id); p && p->link)
        p->link->send(packet);
}

// Only clients whose taken-up extensions include bit get the packet. Before CMSG_EXTENSIONS,
// extensions is 0, so nothing goes out.
void Lobby::sendExtension(uint32_t id, uint32_t bit, const WorldPacket& packet) {
    if (Player* p = find(id); p && p->link && (p->extensions & bit))
        p->link->send(packet);
}

// relayed counts calls, not recipients. A rejoining player is skipped so live traffic cannot reach
// it before sendRebuild has resent the match.
void Lobby::sendMatch(const LobbyMatch& m, const WorldPacket& packet) {
    ++stats_.relayed;
    for (uint32_t who : {m.host, m.guest})
        if (Player* p = find(who); p && p->link && !p->rejoining)
            p->link->send(packet);
}

// A notice is an ordinary chat line whose sender name is "*".
void Lobby::notice(uint32_t id, const std::string& text) {
    sendTo(id, SmsgChat(ChatLine{"*", text}).encode());
}

size_t Lobby::matchCount() const {
    return matches_.size();
}

// The level is derived from the stored rating. Extensions start at 0 until useExtensions sets
// them.
std::unique_ptr<Lobby::Player> Lobby::newPlayer(PlayerLink& link, const Account& account) const {
    auto player = std::make_unique<Player>(limits_);
    player->id = account.id;
    player->name = account.name;
    player->link = &link;
    player->rating = account.rating;
    player->level = playerLevelFor(account.rating.rating);
    player->mutedUntilMs = account.mutedUntilMs;
    player->muteReason = account.muteReason;
    player->blocked.insert(account.blocked.begin(), account.blocked.end());
    return player;
}

// A known id is checked first, so a resumed player can take its place back even while draining or
// full. New players then face drain, capacity and a ban stored in the last minute, in that order.
std::string Lobby::join(PlayerLink& link, const Account& account, bool resumed) {
    if (Player* known = find(account.id)) {
        // Still here as the guest of another instance's player: it leaves in a moment.
        if (known->remote)
            return "Already online";
        // A fresh (non-resumed) login for an id already online is refused; it never replaces the
        // player.
        return resumed ? rejoin(*known, link, account) : "Already online";
    }
    if (draining())
        return noLogins_;
    if (isFull())
        return "Server full";
    const std::string banned = recentBan(account.id);
    if (!banned.empty())
        return banned;
    std::unique_ptr<Player> player = newPlayer(link, account);
    // Applies a mute stored recently for this account before the player can send any chat.
    recentMute(*player);
    AuthResponse r;
    r.name = account.name;
    r.id = account.id;
    r.values = {account.stats.played, account.stats.won, account.stats.lost, account.stats.drawn};
    link.send(SmsgAuthResponse(r).encode());
    const uint32_t room = roomWithSpace();
    // The room is told before the player enters it, so the newcomer gets no announcement of
    // itself.
    toRoom(room, SmsgAddPlayer(PlayerEntry{account.id, account.name}).encode());
    Player& p = *player;
    // players_ owns the Player and byId_ holds a raw pointer to the same object, so the two are
    // always filled and erased together.
    players_[account.id] = std::move(player);
    byId_[account.id] = &p;
    enterRoom(p, room);
    byName_[nameKey(account.name)] = account.id;
    // Only marks the count dirty; onlineTick sends it at most once every onlineEvery seconds.
    onlineChanged_ = true;
    broadcastRatings({account.id});
    return std::string();
}

// A remote player is not put in any room or in byName_ and is never announced; it only adds to
// guests_. Refused if the id is already here or the lobby is draining.
bool Lobby::joinRemote(PlayerLink& link, const Account& account, uint32_t extensions,
                       const std::string& room) {
    if (find(account.id) || draining())
        return false;
    std::unique_ptr<Player> player = newPlayer(link, account);
    player->extensions = extensions;
    player->extensionsAnswered = true;
    player->remote = true;
    player->homeRoom = room;
    // The raw pointer is taken before the move, after which player is empty.
    byId_[account.id] = player.get();
    players_[account.id] = std::move(player);
    ++guests_;
    return true;
}

bool Lobby::isRemote(uint32_t id) const {
    auto it = players_.find(id);
    return it != players_.end() && it->second->remote;
}

// Only a change does anything. Becoming elsewhere stops any watching and withdraws invitations
// involving the player; clearing the flag just resets it.
void Lobby::setElsewhere(uint32_t id, bool elsewhere) {
    Player* p = find(id);
    if (!p || p->elsewhere == elsewhere)
        return;
    p->elsewhere = elsewhere;
    if (elsewhere) {
        if (p->watching)
            stopWatching(id);
        withdrawInvolving(id, id);
    }
}

// A match pointer, set up or running, counts, and otherwise every open invitation is scanned for
// the id on either side.
bool Lobby::engaged(uint32_t id) const {
    auto it = players_.find(id);
    if (it == players_.end())
        return false;
    if (it->second->match)
        return true;
    for (const auto& inv : invitations_)
        if (inv.first == id || inv.second == id)
            return true;
    return false;
}

// Unlike engaged, invitations do not count here, but a match on another instance does.
bool Lobby::busy(uint32_t id) const {
    auto it = players_.find(id);
    return it != players_.end() && (it->second->match || it->second->elsewhere);
}

uint32_t Lobby::extensionsOf(uint32_t id) const {
    auto it = players_.find(id);
    return it == players_.end() ? 0 : it->second->extensions;
}

// Refused for remote players. The Account is reset, so only id, name and rating carry values; the
// stats stay at their defaults.
bool Lobby::describe(uint32_t id, Account& account, uint32_t& extensions, std::string& room) const {
    auto it = players_.find(id);
    if (it == players_.end() || it->second->remote)
        return false;
    const Player& p = *it->second;
    account = Account();
    account.id = p.id;
    account.name = p.name;
    account.rating = p.rating;
    extensions = p.extensions;
    room = roomName(p.room);
    return true;
}

PlayerLink* Lobby::linkOf(uint32_t id) {
    Player* p = find(id);
    return p ? p->link : nullptr;
}

// The room's ratings go out in chunks of maxLobbyRatings. With a chunk size of 100 and 250
// members, the chunks are 100, 100 and then 50 from the final check.
void Lobby::sendLobbyRatings(uint32_t id) {
    Player* p = find(id);
    if (!p || p->remote || !p->link || !(p->extensions & EXT_RATINGS))
        return;
    LobbyRatings batch;
    for (uint32_t member : rooms_[p->room].members) {
        // at() relies on every room member also being in players_.
        const Player& other = *players_.at(member);
        batch.players.push_back(LobbyRating{member, other.rating.rating, other.rating.deviation});
        if (batch.players.size() == maxLobbyRatings) {
            p->link->send(SmsgLobbyRatings(batch).encode());
            batch.players.clear();
        }
    }
    if (!batch.players.empty())
        p->link->send(SmsgLobbyRatings(batch).encode());
}

// Changed ratings are grouped by room, so each room gets one packet. For example, A and B in room
// 1 and C in room 2 give a two-entry packet to room 1's members and a one-entry packet to room
// 2's. Unknown and remote ids are skipped.
void Lobby::broadcastRatings(const std::vector<uint32_t>& ids) {
    if (closing_)
        return;
    // Each rating goes to its player's room: the others do not list it.
    std::map<uint32_t, LobbyRatings> byRoom;
    for (uint32_t id : ids)
        if (Player* p = find(id); p && !p->remote)
            byRoom[p->room].players.push_back(LobbyRating{id, p->rating.rating, p->rating.deviation});
    for (const auto& entry : byRoom) {
        WorldPacket packet = SmsgLobbyRatings(entry.second).encode();
        for (uint32_t member : rooms_[entry.first].members) {
            Player& other = *players_.at(member);
            if (other.link && (other.extensions & EXT_RATINGS))
                other.link->send(packet);
        }
    }
}

std::string Lobby::rejoin(Player& p, PlayerLink& link, const Account& account) {
    PlayerLink* old = p.link;
    // The new link is installed before the old one closes, so the leave() triggered by that close
    // sees a different link and returns early.
    p.link = &link;
    AuthResponse r;
    r.name = account.name;
    r.id = account.id;
    r.values = {account.stats.played, account.stats.won, account.stats.lost, account.stats.drawn};
    link.send(SmsgAuthResponse(r).encode());
    // The old line may be half dead without the server knowing: the new one
    // wins, and the old one's departure is ignored (see leave()).
    if (old)
        old->close("replaced by a resumed connection");
    std::shared_ptr<LobbyMatch> m = p.match;
    // A set-up is called off with leaver 0, so both players get SMSG_CANCEL. A running match
    // instead keeps the player rejoining until useExtensions leads to sendRebuild.
    if (m && !m->running) {
        dissolveSetUp(m, 0);
    } else if (m) {
        // A player the server still thought online starts its grace now. One already away keeps
        // its first awaySince.
        if (!p.away)
            p.awaySince = clock_.steady();
        p.away = false;
        p.rejoining = true;
    }
    serverLog("player %s (%u) resumed from %s%s", p.name.c_str(), p.id, link.peerAddress().c_str(),
              m && m->running ? ", back to its match" : "");
    return std::string();
}

// Onlookers are handled apart. A stale link is ignored. Only then does the player's match decide
// between holding it, losing it, or calling off a set-up.
void Lobby::leave(uint32_t id, const PlayerLink* link, bool exited) {
    if (isOnlooker(id))
        return leaveOnlooker(id, link);
    Player* p = find(id);
    if (!p)
        return;
    if (link && p->link != link)
        return; // a resumed connection took over
    if (std::shared_ptr<LobbyMatch> m = p->match) {
        // Held for the grace only when all of these hold: the match runs, the player did not exit,
        // no shutdown, a positive grace, and the resume extension. Otherwise the player loses.
        if (m->running && !exited && !closing_ && limits_.graceSeconds > 0 && (p->extensions & EXT_RESUME))
            return goAway(*p, *m);
        // The leaver loses: a host leaving gives GuestWon, a guest leaving HostWon.
        if (m->running)
            finish(m, m->host == id ? MatchOutcome::GuestWon : MatchOutcome::HostWon, EndReasonCode::left);
        else
            dissolveSetUp(m, id);
    }
    removePlayer(id);
}

void Lobby::goAway(Player& p, LobbyMatch& m) {
    double now = clock_.steady();
    // A drop while coming back keeps the first drop's grace running.
    if (!p.away && !p.rejoining)
        p.awaySince = now;
    p.link = nullptr;
    p.away = true;
    p.rejoining = false;
    // The remaining grace is measured from the first drop. With a grace of 30 s, a first drop at
    // 100 and a second drop at 112 while rejoining, left = 30 − 12 = 18.
    double left = std::max(0.0, limits_.graceSeconds - (now - p.awaySince));
    uint32_t other = opponentOf(m, p.id);
    sendExtension(other, EXT_RESUME, SmsgOpponentAway(OpponentAway{p.id, left}).encode());
    notice(other, p.name + " lost the connection; the match waits up to " +
                      std::to_string(static_cast<int>(std::ceil(left))) + " s for them");
    serverLog("player %s (%u) dropped from its match; waiting %.0f s", p.name.c_str(), p.id, left);
    // The other player holds the same match, from the same kicks: it runs the
    // model while this one is away.
    Player* o = find(other);
    // The model moves only off the dropped player, and only to an opponent who is present, not
    // away, and whose client supports handover. Otherwise it stays with the absent player.
    if (m.model == p.id && o && !o->away && (o->extensions & EXT_HANDOVER)) {
        m.model = other;
        sendTo(other, SmsgTakeModel(ModelHandover{m.hostScore, m.guestScore}).encode());
        serverLog("player %s (%u) runs the model of its match from now on", o->name.c_str(), o->id);
    }
}

// The bits are stored first so that sendLobbyRatings and sendRoom see them. extensionsAnswered is
// set after those and before the invitations waiting on this player's extensions are released.
void Lobby::useExtensions(uint32_t id, uint32_t bits) {
    Player* p = find(id);
    if (!p)
        return;
    p->extensions = bits;
    // Onlookers have no room and no ratings, so only the bits are kept.
    if (isOnlooker(id)) {
        p->extensionsAnswered = true;
        return;
    }
    sendLobbyRatings(id);
    if (bits & EXT_ROOMS)
        sendRoom(*p);
    p->extensionsAnswered = true;
    releaseMapInvitations(id);
    // The match is rebuilt only for a player that took resume. Without it the player stays
    // rejoining, and the grace runs on.
    if (p->rejoining && (bits & EXT_RESUME) && p->match && p->match->running)
        sendRebuild(*p);
}

// True only while the held match is still running.
bool Lobby::rejoining(uint32_t id) const {
    auto it = players_.find(id);
    return it != players_.end() && it->second->rejoining && it->second->match && it->second->match->running;
}

void Lobby::sendRebuild(Player& p) {
    LobbyMatch& m = *p.match;
    if (m.rules && !(p.extensions & EXT_MAPS)) {
        // It would rebuild the match on the default field: a wrong match.
        // It stays away; the grace runs on.
        return notice(p.id, "Your game cannot load this match's field; it goes on without you");
    }
    MatchResumeInfo info;
    info.opponentId = opponentOf(m, p.id);
    // A model whose player is away comes back with the first to return.
    Player* runner = find(m.model);
    // If the model's runner is gone or away, the first player back with handover support takes the
    // model.
    if (m.model != p.id && (!runner || runner->away) && (p.extensions & EXT_HANDOVER)) {
        m.model = p.id;
        serverLog("player %s (%u) runs the model of its match from now on", p.name.c_str(), p.id);
    }
    // The flag is computed after any handover above, so it reflects who runs the model now.
    info.hostFlag = MatchResumeInfo::flagFor(m.host == p.id, m.model == p.id);
    info.startMs = m.startMs;
    info.pieces = m.startPieces;
    info.hostScore = m.hostScore;
    info.guestScore = m.guestScore;
    info.kickCount = static_cast<uint32_t>(m.kicks.size());
    sendMatchMap(p, m);
    p.link->send(SmsgMatchResume(info).encode());
    // Kicks are resent in slices of maxKicksPerMessage. With 100 per slice and 250 kicks, the
    // slices are [0,100), [100,200) and [200,250).
    for (size_t at = 0; at < m.kicks.size(); at += maxKicksPerMessage) {
        KickLog batch;
        size_t end = std::min(m.kicks.size(), at + maxKicksPerMessage);
        batch.kicks.assign(m.kicks.begin() + static_cast<std::ptrdiff_t>(at),
                           m.kicks.begin() + static_cast<std::ptrdiff_t>(end));
        p.link->send(SmsgMatchKicks(batch).encode());
    }
    // Spell state is replayed only with the spells extension; mines need both spells and mines.
    if (p.extensions & EXT_SPELLS) {
        p.link->send(
            SmsgMatchMagic(MatchMagic{static_cast<uint32_t>(m.levels[0]), static_cast<uint32_t>(m.levels[1])})
                .encode());
        for (const Cast& c : m.casts)
            p.link->send(SmsgCast(c).encode());
        if (p.extensions & EXT_MINES)
            for (const MineLaid& mine : m.mines)
                p.link->send(SmsgMine(mine).encode());
    }
    // Cleared only after the whole rebuild is queued, so sendMatch's live traffic follows it.
    p.rejoining = false;
    p.away = false;
    uint32_t other = opponentOf(m, p.id);
    sendExtension(other, EXT_RESUME, SmsgOpponentBack(PlayerId{p.id}).encode());
    notice(other, p.name + " is back");
    serverLog("player %s (%u) back in its match after %.1f s, %zu kicks resent", p.name.c_str(), p.id,
              clock_.steady() - p.awaySince, m.kicks.size());
}

// The Player is erased from players_ and byId_ last, so p stays valid through unwatch, onGone and
// leaveRoom. During shutdown, withdrawals and the room announcement are skipped.
void Lobby::removePlayer(uint32_t id) {
    Player* p = find(id);
    if (!p)
        return;
    unwatch(*p);
    if (p->remote) {
        --guests_;
    } else {
        if (onGone)
            onGone(p->name);
        byName_.erase(nameKey(p->name));
    }
    const uint32_t room = p->room;
    leaveRoom(*p);
    onlineChanged_ = true;
    recordReaders_.erase(id);
    // Waiting map invitations go in either direction: as inviter or as invitee.
    for (auto it = mapInvitationsWaiting_.begin(); it != mapInvitationsWaiting_.end();)
        it = it->first == id || it->second == id ? mapInvitationsWaiting_.erase(it) : std::next(it);
    if (closing_) {
        byId_.erase(id);
        players_.erase(id);
        return;
    }
    withdrawFrom(id);
    // Invitations to the leaver vanish quietly: the inviters keep no list.
    for (auto it = invitations_.begin(); it != invitations_.end();)
        it = it->second == id ? invitations_.erase(it) : std::next(it);
    byId_.erase(id);
    players_.erase(id);
    // Sent after the player has left the room, so the leaver itself is not told.
    toRoom(room, SmsgRemovePlayer(PlayerId{id}).encode());
}

// Room members form a set, so the list comes out in id order, followed by that room's ratings.
void Lobby::playersList(uint32_t id) {
    Player* p = find(id);
    if (!p)
        return;
    PlayersList list;
    const Room& room = rooms_[p->room];
    list.players.reserve(room.members.size());
    for (uint32_t member : room.members)
        list.players.push_back(PlayerEntry{member, players_.at(member)->name});
    p->link->send(SmsgPlayersList(list).encode());
    sendLobbyRatings(id);
}

// The rate limit is taken only after the text and mute checks pass, so a refused line does not use
// up the player's chat allowance.
void Lobby::chat(uint32_t id, const std::string& text) {
    Player* p = find(id);
    if (!p)
        return;
    std::string why = chatRefusal(text, limits_.chatMaxBytes);
    if (!why.empty())
        return notice(id, why);
    if (muted(*p))
        return notice(id, muteNotice(p->mutedUntilMs, p->muteReason));
    if (!p->chatLimit.take(clock_.steady()))
        return notice(id, "You are chatting too fast; wait a few seconds");
    toRoomUnblocked(*p, SmsgChat(ChatLine{p->name, text}).encode());
    keepChat(*p, text);
}

void Lobby::setLatency(uint32_t id, uint32_t latency) {
    if (Player* p = find(id))
        p->latency = latency;
}

// Taking the shared_ptr by value keeps the match alive while it is erased from matches_. The
// leaver gets no SMSG_CANCEL, while leaver 0 tells both.
void Lobby::dissolveSetUp(std::shared_ptr<LobbyMatch> m, uint32_t leaver) {
    for (uint32_t who : {m->host, m->guest}) {
        Player* p = find(who);
        if (!p)
            continue;
        p->match.reset();
        if (who != leaver)
            p->link->send(SmsgCancel().encode());
    }
    matches_.erase(m->serial);
}

// Ignored without a set-up match. Side 1 is the host and 2 the guest. A refused layout leaves the
// side unready, and a second accepted ready overwrites the pieces.
void Lobby::ready(uint32_t id, const ReadyRequest& request) {
    Player* p = find(id);
    if (!p || !p->match || p->match->running)
        return;
    LobbyMatch& m = *p->match;
    int side = m.host == id ? 1 : 2;
    std::string why = rulesOf(m).refusal(side, request.pieces);
    if (!why.empty())
        return notice(id, why);
    (side == 1 ? m.hostPieces : m.guestPieces) = request.pieces;
    (side == 1 ? m.hostReady : m.guestReady) = true;
    if (m.hostReady && m.guestReady)
        startMatch(m);
}

void Lobby::startMatch(LobbyMatch& m) {
    // Whole milliseconds, so that the instant the clients get is the match's zero.
    uint64_t startMs = static_cast<uint64_t>(std::floor(clock_.now() * 1000.0));
    m.start = static_cast<double>(startMs) / 1000.0;
    m.startMs = startMs;
    m.running = true;
    StartInfo info;
    info.startMs = startMs;
    info.pieces = m.hostPieces;
    info.pieces.insert(info.pieces.end(), m.guestPieces.begin(), m.guestPieces.end());
    // Both sides' positions are merged and sorted by piece index, so the start list does not
    // depend on which side readied first.
    std::sort(info.pieces.begin(), info.pieces.end(),
              [](const PiecePosition& a, const PiecePosition& b) { return a.index < b.index; });
    m.startPieces = info.pieces;
    // The host runs the model at the start.
    m.model = m.host;
    // The same match the clients build: the kick-off world with the readied
    // positions, on the network clock.
    const FieldRules& rules = rulesOf(m);
    // The server's run is built only for an 11-piece kick-off world that the Match accepts.
    // Otherwise sim stays null, and startRecord records nothing.
    if (rules.kickOff.dibs.size() == 11) {
        World kickOff = rules.kickOff;
        for (const PiecePosition& p : m.startPieces) {
            Piece& d = kickOff.dibs[p.index];
            d.setPosition(MyVector3<double>(p.position.x, p.position.y, 0.0));
            d.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
        }
        MatchSetup setup = networkSetup();
        setup.magic = rules.magic;
        m.sim = std::make_unique<::Match>(kickOff, setup);
        if (m.sim->ok())
            m.sim->start();
        else
            m.sim.reset();
    }
    m.budget.reset(book_.size());
    Player* hostPlayer = find(m.host);
    Player* guestPlayer = find(m.guest);
    // A player no longer found plays at level 1.
    m.levels = {{hostPlayer ? hostPlayer->level : 1, guestPlayer ? guestPlayer->level : 1}};
    // The record is opened before SMSG_START goes out.
    startRecord(m);
    sendMatch(m, SmsgStart(info).encode());
    const WorldPacket magic =
        SmsgMatchMagic(MatchMagic{static_cast<uint32_t>(m.levels[0]), static_cast<uint32_t>(m.levels[1])})
            .encode();
    sendExtension(m.host, EXT_SPELLS, magic);
    sendExtension(m.guest, EXT_SPELLS, magic);
    Player* h = find(m.host);
    if (m.record)
        serverLog("match %llu recorded in %s", static_cast<unsigned long long>(m.serial),
                  m.record->path().c_str());
    Player* g = find(m.guest);
    ++stats_.matchesStarted;
    serverLog("match started: %s against %s", h ? h->name.c_str() : "?", g ? g->name.c_str() : "?");
}

void Lobby::recorded(LobbyMatch& m) {
    // A no-op without batching or when this match is already queued. Only the first match queued
    // in a turn posts the flush, and the shared_ptr keeps each match alive until then.
    if (!flushLater_ || m.recordWaiting)
        return;
    m.recordWaiting = true;
    recordsWaiting_.push_back(m.shared_from_this());
    if (!flushPosted_) {
        flushPosted_ = true;
        flushLater_();
    }
}

void Lobby::flushRecords() {
    // Cleared first, so entries recorded after this flush post a new one.
    flushPosted_ = false;
    for (const std::shared_ptr<LobbyMatch>& m : recordsWaiting_) {
        m->recordWaiting = false;
        if (m->record)
            m->record->flush();
    }
    recordsWaiting_.clear();
}

void Lobby::startRecord(LobbyMatch& m) {
    // Records are made only with a folder set and the server's own run present.
    if (recordsDir_.empty() || !m.sim)
        return;
    record::Header h;
    const FieldRules& rules = rulesOf(m);
    h.formHash = rules.formHash;
    h.arrangementHash = rules.arrangementHash;
    if (rules.choice) {
        h.fieldName = rules.choice->field;
        h.formationName = rules.choice->formation;
    }
    h.startMs = m.startMs;
    Player* host = find(m.host);
    Player* guest = find(m.guest);
    h.hostName = host ? host->name : "?";
    h.guestName = guest ? guest->name : "?";
    for (const PiecePosition& p : m.startPieces)
        h.pieces.push_back(record::StartPiece{p.index, p.position.x, p.position.y});
    // The start instant and the serial: unique across restarts of the server.
    std::string path =
        recordsDir_ + "/" + std::to_string(m.startMs) + "-" + std::to_string(m.serial) + ".zfr";
    auto w = std::make_unique<record::Writer>();
    std::string error;
    if (!w->open(path, h, error)) {
        serverLog("match %llu not recorded: %s", static_cast<unsigned long long>(m.serial), error.c_str());
        return;
    }
    // The writer batches only when flushLater_ exists, which pairs it with recorded() and
    // flushRecords().
    w->setBatched(static_cast<bool>(flushLater_));
    m.record = std::move(w);
    m.recordPath = path;
}
