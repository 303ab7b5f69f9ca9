#include "server/lobby.h"

#include "sim/halves.h"
#include "sim/minelaying.h"

#include "base/limits.h"
#include "base/textreader.h"
#include "net/extensions.h"
#include "server/names.h"
#include "server/sanctions.h"
#include "server/serverlog.h"
#include "sim/spells/special.h"

#include <algorithm>
#include <chrono>
#include <cmath>

double SystemClock::now() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double SystemClock::steady() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Lobby::Lobby(const LobbyLimits& limits, const FieldRules& field, ResultStore& results,
             const ServerClock& clock)
    : limits_(limits), field_(field), results_(results), clock_(clock) {
    // Room 1 is always there: the first login finds it.
    if (limits_.roomSize == 0)
        limits_.roomSize = 1;
    rooms_[1];
    roomsWithSpace_.insert(1);
    if (field_.magic.empty())
        return;
    std::string text, why;
    if (readTextFile(field_.magic, text, limits::maxSpellFileBytes, &why) != TextFileResult::Ok) {
        serverLog("no spells in network matches: %s", why.c_str());
        return;
    }
    ClAllSpell::read(text, bookContext_, 1, field_.magic, book_);
}

Lobby::~Lobby() = default;

Lobby::Player* Lobby::find(uint32_t id) {
    return const_cast<Player*>(static_cast<const Lobby*>(this)->find(id));
}

const Lobby::Player* Lobby::find(uint32_t id) const {
    if (isOnlooker(id)) {
        auto it = onlookers_.find(id);
        return it == onlookers_.end() ? nullptr : it->second.get();
    }
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

void Lobby::sendTo(uint32_t id, const WorldPacket& packet) {
    if (Player* p = find(id); p && p->link)
        p->link->send(packet);
}

void Lobby::sendExtension(uint32_t id, uint32_t bit, const WorldPacket& packet) {
    if (Player* p = find(id); p && p->link && (p->extensions & bit))
        p->link->send(packet);
}

void Lobby::sendMatch(const LobbyMatch& m, const WorldPacket& packet) {
    ++stats_.relayed;
    for (uint32_t who : {m.host, m.guest})
        if (Player* p = find(who); p && p->link && !p->rejoining)
            p->link->send(packet);
}

void Lobby::notice(uint32_t id, const std::string& text) {
    sendTo(id, SmsgChat(ChatLine{"*", text}).encode());
}

size_t Lobby::matchCount() const {
    return matches_.size();
}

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

std::string Lobby::join(PlayerLink& link, const Account& account, bool resumed) {
    if (Player* known = find(account.id)) {
        // Still here as the guest of another instance's player: it leaves in a moment.
        if (known->remote)
            return "Already online";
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
    recentMute(*player);
    AuthResponse r;
    r.name = account.name;
    r.id = account.id;
    r.values = {account.stats.played, account.stats.won, account.stats.lost, account.stats.drawn};
    link.send(SmsgAuthResponse(r).encode());
    const uint32_t room = roomWithSpace();
    toRoom(room, SmsgAddPlayer(PlayerEntry{account.id, account.name}).encode());
    Player& p = *player;
    players_[account.id] = std::move(player);
    byId_[account.id] = &p;
    enterRoom(p, room);
    byName_[nameKey(account.name)] = account.id;
    onlineChanged_ = true;
    broadcastRatings({account.id});
    return std::string();
}

bool Lobby::joinRemote(PlayerLink& link, const Account& account, uint32_t extensions,
                       const std::string& room) {
    if (find(account.id) || draining())
        return false;
    std::unique_ptr<Player> player = newPlayer(link, account);
    player->extensions = extensions;
    player->extensionsAnswered = true;
    player->remote = true;
    player->homeRoom = room;
    byId_[account.id] = player.get();
    players_[account.id] = std::move(player);
    ++guests_;
    return true;
}

bool Lobby::isRemote(uint32_t id) const {
    auto it = players_.find(id);
    return it != players_.end() && it->second->remote;
}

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

bool Lobby::busy(uint32_t id) const {
    auto it = players_.find(id);
    return it != players_.end() && (it->second->match || it->second->elsewhere);
}

uint32_t Lobby::extensionsOf(uint32_t id) const {
    auto it = players_.find(id);
    return it == players_.end() ? 0 : it->second->extensions;
}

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

void Lobby::sendLobbyRatings(uint32_t id) {
    Player* p = find(id);
    if (!p || p->remote || !p->link || !(p->extensions & EXT_RATINGS))
        return;
    LobbyRatings batch;
    for (uint32_t member : rooms_[p->room].members) {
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
    if (m && !m->running) {
        dissolveSetUp(m, 0);
    } else if (m) {
        if (!p.away)
            p.awaySince = clock_.steady();
        p.away = false;
        p.rejoining = true;
    }
    serverLog("player %s (%u) resumed from %s%s", p.name.c_str(), p.id, link.peerAddress().c_str(),
              m && m->running ? ", back to its match" : "");
    return std::string();
}

void Lobby::leave(uint32_t id, const PlayerLink* link, bool exited) {
    if (isOnlooker(id))
        return leaveOnlooker(id, link);
    Player* p = find(id);
    if (!p)
        return;
    if (link && p->link != link)
        return; // a resumed connection took over
    if (std::shared_ptr<LobbyMatch> m = p->match) {
        if (m->running && !exited && !closing_ && limits_.graceSeconds > 0 && (p->extensions & EXT_RESUME))
            return goAway(*p, *m);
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
    double left = std::max(0.0, limits_.graceSeconds - (now - p.awaySince));
    uint32_t other = opponentOf(m, p.id);
    sendExtension(other, EXT_RESUME, SmsgOpponentAway(OpponentAway{p.id, left}).encode());
    notice(other, p.name + " lost the connection; the match waits up to " +
                      std::to_string(static_cast<int>(std::ceil(left))) + " s for them");
    serverLog("player %s (%u) dropped from its match; waiting %.0f s", p.name.c_str(), p.id, left);
    // The other player holds the same match, from the same kicks: it runs the
    // model while this one is away.
    Player* o = find(other);
    if (m.model == p.id && o && !o->away && (o->extensions & EXT_HANDOVER)) {
        m.model = other;
        sendTo(other, SmsgTakeModel(ModelHandover{m.hostScore, m.guestScore}).encode());
        serverLog("player %s (%u) runs the model of its match from now on", o->name.c_str(), o->id);
    }
}

void Lobby::useExtensions(uint32_t id, uint32_t bits) {
    Player* p = find(id);
    if (!p)
        return;
    p->extensions = bits;
    if (isOnlooker(id)) {
        p->extensionsAnswered = true;
        return;
    }
    sendLobbyRatings(id);
    if (bits & EXT_ROOMS)
        sendRoom(*p);
    p->extensionsAnswered = true;
    releaseMapInvitations(id);
    if (p->rejoining && (bits & EXT_RESUME) && p->match && p->match->running)
        sendRebuild(*p);
}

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
    if (m.model != p.id && (!runner || runner->away) && (p.extensions & EXT_HANDOVER)) {
        m.model = p.id;
        serverLog("player %s (%u) runs the model of its match from now on", p.name.c_str(), p.id);
    }
    info.hostFlag = MatchResumeInfo::flagFor(m.host == p.id, m.model == p.id);
    info.startMs = m.startMs;
    info.pieces = m.startPieces;
    info.hostScore = m.hostScore;
    info.guestScore = m.guestScore;
    info.kickCount = static_cast<uint32_t>(m.kicks.size());
    sendMatchMap(p, m);
    p.link->send(SmsgMatchResume(info).encode());
    for (size_t at = 0; at < m.kicks.size(); at += maxKicksPerMessage) {
        KickLog batch;
        size_t end = std::min(m.kicks.size(), at + maxKicksPerMessage);
        batch.kicks.assign(m.kicks.begin() + static_cast<std::ptrdiff_t>(at),
                           m.kicks.begin() + static_cast<std::ptrdiff_t>(end));
        p.link->send(SmsgMatchKicks(batch).encode());
    }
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
    p.rejoining = false;
    p.away = false;
    uint32_t other = opponentOf(m, p.id);
    sendExtension(other, EXT_RESUME, SmsgOpponentBack(PlayerId{p.id}).encode());
    notice(other, p.name + " is back");
    serverLog("player %s (%u) back in its match after %.1f s, %zu kicks resent", p.name.c_str(), p.id,
              clock_.steady() - p.awaySince, m.kicks.size());
}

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
    toRoom(room, SmsgRemovePlayer(PlayerId{id}).encode());
}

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

void Lobby::invite(uint32_t id, uint32_t target) {
    Player* p = find(id);
    if (!p || p->match || p->elsewhere)
        return;
    if (draining())
        return notice(id, noMatches_);
    if (p->watching)
        stopWatching(id);
    Player* t = find(target);
    // Nor by one it blocks, which is not told so.
    if (!t || t->match || t->elsewhere || t->remote || target == id || t->blocked.count(id))
        return notice(id, "That player cannot be invited now");
    if (invitations_.count({id, target}))
        return;
    if (openInvitations(id) >= limits_.maxInvitations)
        return notice(id, "Too many open invitations");
    introduce(*t, *p);
    const MapOffer offer = offerMap(*p, *t, false);
    if (offer == MapOffer::refused)
        return;
    invitations_.insert({id, target});
    if (offer == MapOffer::later) {
        mapInvitationsWaiting_.insert({id, target});
        return;
    }
    t->link->send(SmsgInvited(PlayerId{id}).encode());
}

size_t Lobby::openInvitations(uint32_t inviter) const {
    size_t n = 0;
    for (auto it = invitations_.lower_bound({inviter, 0}); it != invitations_.end() && it->first == inviter;
         ++it)
        ++n;
    return n;
}

void Lobby::inviteAll(uint32_t id) {
    Player* p = find(id);
    if (!p || p->match || p->elsewhere || p->remote)
        return;
    if (draining())
        return notice(id, noMatches_);
    if (p->watching)
        stopWatching(id);
    WorldPacket invited = SmsgInvited(PlayerId{id}).encode();
    size_t open = openInvitations(id);
    // Everyone idle in the player's room; other rooms are invited by name.
    for (uint32_t member : rooms_[p->room].members) {
        Player& other = *players_.at(member);
        if (member == id || other.match || other.elsewhere || other.blocked.count(id) ||
            invitations_.count({id, member}))
            continue;
        if (open >= limits_.maxInvitations)
            return notice(id, "Too many open invitations");
        const MapOffer offer = offerMap(*p, other, true);
        if (offer == MapOffer::refused)
            continue;
        invitations_.insert({id, member});
        ++open;
        if (offer == MapOffer::later)
            mapInvitationsWaiting_.insert({id, member});
        else
            other.link->send(invited);
    }
}

void Lobby::withdrawFrom(uint32_t inviter) {
    WorldPacket uninvited = SmsgUninvited(PlayerId{inviter}).encode();
    auto it = invitations_.lower_bound({inviter, 0});
    while (it != invitations_.end() && it->first == inviter) {
        sendTo(it->second, uninvited);
        it = invitations_.erase(it);
    }
}

void Lobby::withdrawInvolving(uint32_t a, uint32_t b) {
    for (auto it = invitations_.begin(); it != invitations_.end();) {
        if (it->first == a || it->first == b || it->second == a || it->second == b) {
            sendTo(it->second, SmsgUninvited(PlayerId{it->first}).encode());
            it = invitations_.erase(it);
        } else {
            ++it;
        }
    }
}

void Lobby::cancel(uint32_t id) {
    Player* p = find(id);
    if (!p)
        return;
    if (!p->match)
        return withdrawFrom(id);
    if (!p->match->running)
        dissolveSetUp(p->match, 0);
}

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

void Lobby::accept(uint32_t id, uint32_t inviterId, bool yes) {
    Player* p = find(id);
    if (!p || p->match || p->elsewhere)
        return;
    if (yes && p->watching)
        stopWatching(id);
    Player* inviter = find(inviterId);
    bool stands = invitations_.count({inviterId, id}) && inviter && !inviter->match && !inviter->elsewhere;
    if (stands && yes && draining()) {
        invitations_.erase({inviterId, id});
        p->link->send(SmsgUninvited(PlayerId{inviterId}).encode());
        notice(inviterId, noMatches_);
        return notice(id, noMatches_);
    }
    if (!stands) {
        invitations_.erase({inviterId, id});
        return p->link->send(SmsgUninvited(PlayerId{inviterId}).encode());
    }
    invitations_.erase({inviterId, id});
    if (yes && inviter->watching)
        stopWatching(inviterId);
    if (!yes) {
        p->link->send(SmsgUninvited(PlayerId{inviterId}).encode());
        return notice(inviterId, p->name + " declined your invitation");
    }
    if (inviter->map && !(p->extensions & EXT_MAPS)) {
        // Only after a line came back without the extension: never a wrong match.
        p->link->send(SmsgUninvited(PlayerId{inviterId}).encode());
        return notice(inviterId, p->name + "'s game cannot play on a chosen field");
    }
    auto m = std::make_shared<LobbyMatch>();
    m->host = inviterId;
    m->guest = id;
    inviter->match = m;
    p->match = m;
    m->serial = nextSerial_++;
    matches_[m->serial] = m;
    withdrawInvolving(inviterId, id);
    m->rules = inviter->map;
    introduce(*inviter, *p);
    introduce(*p, *inviter);
    sendMatchMap(*inviter, *m);
    sendMatchMap(*p, *m);
    inviter->link->send(SmsgAccepted(Acceptance{id, 1, 1}).encode());
    p->link->send(SmsgAccepted(Acceptance{inviterId, 1, 0}).encode());
    serverLog("match set up: %s (host, %u) and %s (guest, %u)", inviter->name.c_str(), inviterId,
              p->name.c_str(), id);
}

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
    std::sort(info.pieces.begin(), info.pieces.end(),
              [](const PiecePosition& a, const PiecePosition& b) { return a.index < b.index; });
    m.startPieces = info.pieces;
    m.model = m.host;
    // The same match the clients build: the kick-off world with the readied
    // positions, on the network clock.
    const FieldRules& rules = rulesOf(m);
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
    m.levels = {{hostPlayer ? hostPlayer->level : 1, guestPlayer ? guestPlayer->level : 1}};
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
    flushPosted_ = false;
    for (const std::shared_ptr<LobbyMatch>& m : recordsWaiting_) {
        m->recordWaiting = false;
        if (m->record)
            m->record->flush();
    }
    recordsWaiting_.clear();
}

void Lobby::startRecord(LobbyMatch& m) {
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
    w->setBatched(static_cast<bool>(flushLater_));
    m.record = std::move(w);
    m.recordPath = path;
}

void Lobby::kick(uint32_t id, const KickRequest& request) {
    Player* p = find(id);
    if (!p || !p->match || !p->match->running)
        return;
    LobbyMatch& m = *p->match;
    uint32_t side = m.host == id ? 1 : 2;
    double len = std::sqrt(request.velocity.x * request.velocity.x + request.velocity.y * request.velocity.y);
    if (!isOwnPiece(side, request.index) || !isFinite(request.velocity) || !(len <= limits_.maxKickSpeed)) {
        serverLog("kick refused from %s (%s): piece %u", p->name.c_str(), p->link->peerAddress().c_str(),
                  request.index);
        return;
    }
    if (!p->kickLimit.take(clock_.steady()))
        return;
    // Stamps only go up, past every earlier stamp and every clock message
    // sent: a clock message promises that no kick before it is still to come.
    Kick k;
    k.kickTime = std::max({clock_.now() - m.start, std::nextafter(m.lastStamp, HUGE_VAL),
                           std::nextafter(m.lastClock, HUGE_VAL)});
    k.index = request.index;
    k.velocity = request.velocity;
    m.lastStamp = k.kickTime;
    m.kicks.push_back(k);
    followClock(m);
    // Stamps only go up, so the server's run gets every kick in order (late
    // only after a goal was looked for just ahead of the clock).
    if (m.sim)
        m.sim->kickAt(k.kickTime, static_cast<int>(k.index),
                      MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
    if (m.record) {
        m.record->kick(k.kickTime, k.index, k.velocity.x, k.velocity.y);
        recorded(m);
    }
    // As SmsgKick(k).encode(), without a new buffer for every kick.
    relayed_.clear();
    relayed_.setOpcode(SMSG_KICK);
    writePayload(relayed_, k);
    sendMatch(m, relayed_);
}

void Lobby::refuseCast(Player& p, uint32_t spell, const std::string& why) {
    serverLog("cast refused from %s (%s): spell %u: %s", p.name.c_str(), p.link->peerAddress().c_str(), spell,
              why.c_str());
    p.link->send(SmsgCastRefused(CastRefusalNotice{spell, why}).encode());
}

void Lobby::layMine(uint32_t id, const MineRequest& request) {
    Player* p = find(id);
    if (!p || !p->link || !p->match || !p->match->running)
        return;
    LobbyMatch& m = *p->match;
    const int side = m.host == id ? 1 : 2;
    uint32_t spell = 0;
    while (spell < book_.size() && !book_[spell]->placesMines())
        ++spell;
    if (spell >= book_.size())
        return refuseCast(*p, maxSpells - 1, "this server plays without mines");
    Player* other = find(opponentOf(m, id));
    if (!other || !(other->extensions & EXT_MINES))
        return refuseCast(*p, spell, "your opponent's game has no mines");
    const ClSpell& mines = *book_[spell];
    const int level = spellLevelFor(mines, m.levels[static_cast<size_t>(side - 1)]);
    if (level < 0)
        return refuseCast(*p, spell, castRefusalText(CastRefusal::badLevel));
    const Halves& halves = rulesOf(m).halves;
    const double radius = static_cast<double>(mines.levels[static_cast<size_t>(level)].radial);
    const Vec2d at = request.position;
    if (!halves.onTable(at.x, at.y, radius) || !halves.onHalf(side, at.x, at.y))
        return refuseCast(*p, spell, mineRefusalText(MineRefusal::offHalf));
    if (!p->kickLimit.take(clock_.steady()))
        return;
    MineLaid laid;
    laid.mineTime = std::max({clock_.now() - m.start, std::nextafter(m.lastStamp, HUGE_VAL),
                              std::nextafter(m.lastClock, HUGE_VAL)});
    laid.side = static_cast<uint32_t>(side);
    laid.level = static_cast<uint32_t>(level);
    laid.position = at;
    const CastRefusal budget = m.budget.check(book_, side, static_cast<int>(spell), level, laid.mineTime);
    if (budget != CastRefusal::none)
        return refuseCast(*p, spell, castRefusalText(budget));
    m.budget.charge(book_, side, static_cast<int>(spell), level, laid.mineTime);
    m.lastStamp = laid.mineTime;
    m.mines.push_back(laid);
    if (m.sim)
        m.sim->mineAt(laid.mineTime, side, level, at.x, at.y);
    if (m.record) {
        m.record->mine(laid.mineTime, laid.side, spell, laid.level, at.x, at.y);
        recorded(m);
    }
    sendMatch(m, SmsgMine(laid).encode());
}

void Lobby::cast(uint32_t id, const CastRequest& request) {
    Player* p = find(id);
    if (!p || !p->link || !p->match || !p->match->running)
        return;
    LobbyMatch& m = *p->match;
    const int side = m.host == id ? 1 : 2;
    Player* other = find(opponentOf(m, id));
    // Both players play the cast; one whose game has no spells would not.
    if (!other || !(other->extensions & EXT_SPELLS))
        return refuseCast(*p, request.spell, "your opponent's game has no spells");
    if (request.spell >= book_.size() || book_[request.spell]->placesMines())
        return refuseCast(*p, request.spell, castRefusalText(CastRefusal::unknownSpell));
    const ClSpell& spell = *book_[request.spell];
    const int level = spellLevelFor(spell, m.levels[static_cast<size_t>(side - 1)]);
    if (level < 0)
        return refuseCast(*p, request.spell, castRefusalText(CastRefusal::badLevel));
    // Roles and kinds stay as at the kick-off (no piece dies in a network
    // match); the range is the match's own business at the cast's moment.
    const World& kickOff = rulesOf(m).kickOff;
    if (!isOwnPiece(static_cast<uint32_t>(side), request.caster) || kickOff.dibs.size() != 11 ||
        !(kickOff.dibs[request.caster].role & spell.typeMask))
        return refuseCast(*p, request.spell, std::string(spell.name()) + " cannot be cast from that piece");
    const int32_t kinds = spellKindBitsFor(kickOff.dibs[request.target], side);
    if ((kinds & spell.teamMask) != kinds)
        return refuseCast(*p, request.spell, std::string(spell.name()) + " does not take that piece");
    if (!p->kickLimit.take(clock_.steady()))
        return;
    Cast c;
    c.castTime = std::max({clock_.now() - m.start, std::nextafter(m.lastStamp, HUGE_VAL),
                           std::nextafter(m.lastClock, HUGE_VAL)});
    c.side = static_cast<uint32_t>(side);
    c.spell = request.spell;
    c.level = static_cast<uint32_t>(level);
    c.caster = request.caster;
    c.target = request.target;
    const CastRefusal budget = m.budget.check(book_, side, static_cast<int>(c.spell), level, c.castTime);
    if (budget != CastRefusal::none)
        return refuseCast(*p, request.spell, castRefusalText(budget));
    m.budget.charge(book_, side, static_cast<int>(c.spell), level, c.castTime);
    m.lastStamp = c.castTime;
    m.casts.push_back(c);
    if (m.sim)
        m.sim->castAt(c.castTime, side, static_cast<int>(c.spell), level, static_cast<int>(c.caster),
                      static_cast<int>(c.target));
    if (m.record) {
        m.record->cast(c.castTime, c.side, c.spell, c.level, c.caster, c.target);
        recorded(m);
    }
    sendMatch(m, SmsgCast(c).encode());
}

void Lobby::clockTick() {
    double now = clock_.now();
    for (auto it = recordReaders_.begin(); it != recordReaders_.end();) {
        Player* p = find(*it);
        if (p)
            recordTick(*p);
        it = p && p->recordSending ? std::next(it) : recordReaders_.erase(it);
    }
    for (const auto& entry : matches_) {
        LobbyMatch& m = *entry.second;
        if (!m.running)
            continue;
        spectatorsTick(m, now);
        m.lastClock = std::max({0.0, now - m.start, m.lastClock, m.lastStamp});
        WorldPacket packet;
        bool made = false;
        for (uint32_t who : {m.host, m.guest}) {
            Player* p = find(who);
            if (!p || !p->link || p->rejoining || !(p->extensions & EXT_MATCH_CLOCK))
                continue;
            if (!made)
                packet = SmsgMatchClock(MatchClock{m.lastClock}).encode();
            made = true;
            p->link->send(packet);
        }
    }
}

void Lobby::capitulate(uint32_t id) {
    Player* p = find(id);
    if (!p || !p->match)
        return;
    std::shared_ptr<LobbyMatch> m = p->match;
    if (!m->running)
        return dissolveSetUp(m, 0);
    finish(m, m->host == id ? MatchOutcome::GuestWon : MatchOutcome::HostWon, EndReasonCode::capitulation);
}

void Lobby::cutShort(uint32_t id, const std::string& why) {
    Player* p = find(id);
    if (!p || !p->match)
        return;
    std::shared_ptr<LobbyMatch> m = p->match;
    for (uint32_t who : {m->host, m->guest})
        notice(who, why);
    endOnScore(m, "bus lost");
}

MatchOutcome Lobby::onScore(const LobbyMatch& m) {
    return m.hostScore > m.guestScore   ? MatchOutcome::HostWon
           : m.guestScore > m.hostScore ? MatchOutcome::GuestWon
                                        : MatchOutcome::Drawn;
}

void Lobby::endOnScore(const std::shared_ptr<LobbyMatch>& m, const char* storedReason) {
    if (!m->running)
        return dissolveSetUp(m, 0);
    // As a shutdown: on its score, moving no rating.
    finish(m, onScore(*m), EndReasonCode::shutdown, storedReason);
}

HostVerdict Lobby::otherHostMessage(uint32_t id) {
    Player* p = find(id);
    if (!p || !p->match)
        return HostVerdict::Ignored; // after the end
    // The host that handed the model over may still have a report on its way.
    if (p->match->model != id)
        return p->match->host == id ? HostVerdict::Ignored : HostVerdict::Violation;
    return HostVerdict::Ignored;
}

void Lobby::advanceSim(LobbyMatch& m, double t) {
    if (!m.sim)
        return;
    // A stalled loop or a jump of the clock must not make it play for ever.
    t = std::min(t, limits_.matchSeconds + 1.0);
    // Keyframes at their exact moments, once no kick can be stamped before
    // them; one the run has passed already (looking ahead for a goal) is left out.
    double settled = clock_.now() - m.start;
    // Kicks are stamped at the clock or later: a late one reaches back no
    // further, so the states the run passes before it need not be kept.
    m.sim->keepStatesFrom(settled);
    while (m.record && m.nextKeyframe <= t && m.nextKeyframe < settled) {
        if (m.sim->world().simTime <= m.nextKeyframe) {
            m.sim->advanceTo(m.nextKeyframe);
            m.sim->dropEvents();
            m.record->keyframe(m.nextKeyframe, record::piecesOf(m.sim->world()));
            recorded(m);
        }
        m.nextKeyframe += record::kKeyframeEvery;
    }
    if (!(t > m.sim->world().simTime))
        return;
    m.sim->advanceTo(t);
    m.sim->dropEvents();
    // No kick can be stamped before now: what lies behind it is settled.
    m.sim->commitUpTo(std::min(m.sim->world().simTime, clock_.now() - m.start));
}

void Lobby::followClock(LobbyMatch& m) {
    if (!m.sim)
        return;
    // Keyframes due on the way are written here too: a run held before one
    // until the tick would have the tick play every match's wait at once.
    const double t = clock_.now() - m.start - limits_.reportWindow;
    if (t - m.sim->world().simTime > kFollowStep)
        advanceSim(m, t);
}

bool Lobby::confirmGoal(LobbyMatch& m, uint32_t side, double& when) {
    double upTo = clock_.now() - m.start + limits_.goalTolerance;
    advanceSim(m, upTo);
    const std::vector<::Match::Goal>& goals = m.sim->goals();
    m.goalCounted.resize(goals.size(), false);
    for (size_t i = 0; i < goals.size(); ++i)
        if (!m.goalCounted[i] && goals[i].side == static_cast<int>(side) && goals[i].time <= upTo) {
            m.goalCounted[i] = true;
            when = goals[i].time;
            return true;
        }
    return false;
}

void Lobby::checkReport(LobbyMatch& m, const CollisionPayload& payload) {
    if (!m.sim)
        return;
    double now = clock_.now() - m.start;
    // A report from beyond the clock could make the server play on for ever.
    if (payload.time > now + limits_.goalTolerance) {
        serverLog("match %llu: host report at %.6f s is ahead of the clock (%.6f s); not checked",
                  static_cast<unsigned long long>(m.serial), payload.time, now);
        return;
    }
    if (payload.time < m.sim->world().simTime)
        return; // behind the server's run: cannot be checked
    advanceSim(m, payload.time);
    const World& w = m.sim->world();
    double largest = 0.0;
    uint32_t worst = 0;
    for (const CollisionPiece& p : payload.pieces) {
        const Piece& d = w.dibs[p.index];
        for (double diff :
             {p.first.x - d.mpos.x, p.first.y - d.mpos.y, p.second.x - d.vel.x, p.second.y - d.vel.y})
            if (std::fabs(diff) > largest) {
                largest = std::fabs(diff);
                worst = p.index;
            }
    }
    if (largest > 0.0) {
        ++stats_.hostDiffers;
        serverLog("match %llu: host report at %.6f s differs from the server's match by %.9g (piece %u)",
                  static_cast<unsigned long long>(m.serial), payload.time, largest, worst);
    }
}

HostVerdict Lobby::collision(uint32_t id, bool afterChange, const CollisionPayload& payload) {
    HostVerdict v = otherHostMessage(id);
    if (v == HostVerdict::Violation || !find(id) || !find(id)->match)
        return v;
    if (!payload.valid())
        return HostVerdict::Violation;
    LobbyMatch& m = *find(id)->match;
    if (m.model != id)
        return HostVerdict::Ignored; // handed over; in flight
    if (!m.running)
        return HostVerdict::Ignored;
    checkReport(m, payload);
    ++stats_.corrections;
    sendMatch(m, afterChange ? SmsgCollisionAfterChange(payload).encode() : SmsgCollision(payload).encode());
    return HostVerdict::Relayed;
}

HostVerdict Lobby::update(uint32_t id, const HostUpdate& payload) {
    HostVerdict v = otherHostMessage(id);
    if (v == HostVerdict::Violation || !find(id) || !find(id)->match)
        return v;
    if (!payload.valid())
        return HostVerdict::Violation;
    LobbyMatch& m = *find(id)->match;
    if (m.model != id)
        return HostVerdict::Ignored; // handed over; in flight
    if (!m.running)
        return HostVerdict::Ignored;
    PieceUpdates out;
    for (const HostPieceUpdate& u : payload.pieces) {
        PieceUpdate e;
        e.index = u.index;
        e.x = u.position.x;
        e.y = u.position.y;
        e.vx = u.velocity.x;
        e.vy = u.velocity.y;
        e.spin = 0.0;
        out.pieces.push_back(e);
    }
    ++stats_.corrections;
    sendMatch(m, SmsgUpdate(out).encode());
    return HostVerdict::Relayed;
}

HostVerdict Lobby::goal(uint32_t id, const GoalReport& payload) {
    HostVerdict v = otherHostMessage(id);
    if (v == HostVerdict::Violation || !find(id) || !find(id)->match)
        return v;
    if (!payload.valid())
        return HostVerdict::Violation;
    LobbyMatch& m = *find(id)->match;
    if (m.model != id)
        return HostVerdict::Ignored; // handed over; in flight
    if (!m.running)
        return HostVerdict::Ignored;
    double when = clock_.now() - m.start;
    // Unchecked goals are still looked up, for the moment the record gives them.
    bool confirmed = m.sim && confirmGoal(m, payload.side, when);
    if (limits_.goalRefusals > 0 && m.sim && !confirmed) {
        ++m.refusedGoals;
        ++stats_.goalsRefused;
        Player* p = find(id);
        serverLog("match %llu: goal for side %u reported by %s (%u) at %.3f s refused: the server's match "
                  "has none (%u of %u)",
                  static_cast<unsigned long long>(m.serial), payload.side, p ? p->name.c_str() : "?", id,
                  clock_.now() - m.start, m.refusedGoals, limits_.goalRefusals);
        notice(id, "Goal refused: the server's match has no such goal");
        if (m.refusedGoals >= limits_.goalRefusals) {
            serverLog("match %llu: %s (%u) loses by forfeit after %u refused goals",
                      static_cast<unsigned long long>(m.serial), p ? p->name.c_str() : "?", id,
                      m.refusedGoals);
            finish(find(id)->match, m.host == id ? MatchOutcome::GuestWon : MatchOutcome::HostWon,
                   EndReasonCode::capitulation, "forfeit");
        }
        return HostVerdict::Ignored;
    }
    (payload.side == 1 ? m.hostScore : m.guestScore) += 1;
    m.goalLog.emplace_back(when, payload.side);
    if (m.record) {
        m.record->goal(when, payload.side, m.hostScore, m.guestScore);
        recorded(m);
    }
    GoalScore g;
    g.present = true;
    g.side = payload.side;
    g.hostScore = m.hostScore;
    g.guestScore = m.guestScore;
    sendMatch(m, SmsgGoal(g).encode());
    return HostVerdict::Relayed;
}

void Lobby::finish(std::shared_ptr<LobbyMatch> m, MatchOutcome outcome, EndReasonCode why,
                   const char* storedReason) {
    static const char* const reasons[] = {"", "time", "capitulation", "disconnect", "dropped", "shutdown"};
    const std::string reason = storedReason ? storedReason : reasons[static_cast<uint32_t>(why)];
    double endTime = std::max(0.0, clock_.now() - m->start);
    ++stats_.matchesEnded;
    Player* h = find(m->host);
    Player* g = find(m->guest);
    std::string hostName = h ? h->name : "?", guestName = g ? g->name : "?";
    MatchResult r;
    r.host = m->host;
    r.guest = m->guest;
    r.hostScore = m->hostScore;
    r.guestScore = m->guestScore;
    r.outcome = outcome;
    r.reason = reason;
    r.started = m->start;
    r.ended = clock_.now();
    // The same on every instance: one that ends the match for a dead
    // instance writes it once.
    r.uid = matchUid(m->host, m->guest, m->startMs);
    // A match given up (or left, or lost by forfeit or a dropped line) before
    // both players kicked says nothing about either: it counts, but moves no
    // rating. Nor does one the server's shutdown cut short.
    bool kicked[2] = {false, false};
    for (const Kick& k : m->kicks)
        kicked[isOwnPiece(1, k.index) ? 0 : 1] = true;
    r.rated = why == EndReasonCode::timeUp || (why != EndReasonCode::shutdown && kicked[0] && kicked[1]);
    if (!m->recordPath.empty())
        r.record = m->recordPath.substr(m->recordPath.find_last_of('/') + 1);
    // Once only, whatever ends it next: the match leaves the table before
    // anyone hears of the result.
    matches_.erase(m->serial);
    m->running = false;
    // The result is durable before either player hears of it.
    RatingChange change;
    bool stored = results_.recordResult(r, change);
    // The record's end after the result: a record without one is a match
    // whose result a restart still has to write.
    if (m->record) {
        advanceSim(*m, endTime);
        m->record->end(endTime, static_cast<uint32_t>(why), reason, m->hostScore, m->guestScore);
        m->record.reset();
    }
    WorldPacket ratingsPacket;
    const bool rated = stored && change.rated;
    if (rated) {
        MatchRatings ratings;
        for (uint32_t side = 0; side < 2; ++side) {
            Player* p = side == 0 ? h : g;
            const rating::Rating& after = side == 0 ? change.hostAfter : change.guestAfter;
            if (p) {
                p->rating = after;
                p->level = playerLevelFor(after.rating);
            }
            ratings.players.push_back(PlayerRating{side == 0 ? m->host : m->guest,
                                                   side == 0 ? hostName : guestName, after.rating,
                                                   after.deviation, after.volatility});
        }
        ratingsPacket = SmsgMatchRatings(ratings).encode();
        serverLog("ratings: %s %.1f -> %.1f, %s %.1f -> %.1f", hostName.c_str(), change.hostBefore.rating,
                  change.hostAfter.rating, guestName.c_str(), change.guestBefore.rating,
                  change.guestAfter.rating);
    }
    const char* verdict = outcome == MatchOutcome::HostWon    ? "won by the host"
                          : outcome == MatchOutcome::GuestWon ? "won by the guest"
                                                              : "drawn";
    serverLog("match result: %s %u - %u %s, %s (%s)%s", hostName.c_str(), m->hostScore, m->guestScore,
              guestName.c_str(), verdict, reason.c_str(), stored ? "" : " NOT STORED");
    EndScore end;
    end.present = true;
    end.hostScore = m->hostScore;
    end.guestScore = m->guestScore;
    WorldPacket endPacket = SmsgEnd(end).encode();
    EndReason because;
    because.reason = static_cast<uint32_t>(why);
    because.winner = outcome == MatchOutcome::HostWon ? 1 : outcome == MatchOutcome::GuestWon ? 2 : 0;
    WorldPacket reasonPacket = SmsgEndReason(because).encode();
    spectatorsEnd(*m, endTime, because);
    std::string winner = outcome == MatchOutcome::HostWon ? hostName : guestName;
    std::string text = "Match over: " + hostName + " " + std::to_string(m->hostScore) + " - " +
                       std::to_string(m->guestScore) + " " + guestName + ", " +
                       (outcome == MatchOutcome::Drawn ? std::string("a draw") : winner + " wins") +
                       (reason == "forfeit"                  ? " (forfeit: goals that did not happen)"
                        : why == EndReasonCode::capitulation ? " (gave up)"
                        : why == EndReasonCode::left         ? " (opponent left)"
                        : why == EndReasonCode::dropped      ? " (opponent's line dropped)"
                                                             : "");
    std::vector<uint32_t> gone;
    for (Player* p : {h, g}) {
        if (!p)
            continue;
        p->match.reset();
        p->rejoining = false;
        if (!m->recordPath.empty())
            p->lastRecord = m->recordPath;
        if (p->away) {
            gone.push_back(p->id);
            continue;
        }
        if (!p->link)
            continue;
        if (why == EndReasonCode::capitulation)
            p->link->send(SmsgCapitulate().encode());
        if (p->extensions & EXT_END_REASON)
            p->link->send(reasonPacket);
        if (rated && (p->extensions & EXT_RATINGS))
            p->link->send(ratingsPacket);
        p->link->send(endPacket);
        notice(p->id, text);
        // Never silently: the counts did not change.
        if (!stored)
            notice(p->id, "The server could not save this result; it does not count");
    }
    if (rated)
        broadcastRatings({m->host, m->guest});
    // A player still away when its match ends has nothing left to come back to.
    for (uint32_t id : gone)
        removePlayer(id);
}

void Lobby::tick() {
    onlineTick();
    double now = clock_.now();
    double steady = clock_.steady();
    std::vector<std::pair<std::shared_ptr<LobbyMatch>, uint32_t>> lost;
    for (const auto& entry : matches_) {
        const auto& m = entry.second;
        if (!m->running)
            continue;
        for (uint32_t who : {m->host, m->guest}) {
            Player* p = find(who);
            if (p && (p->away || p->rejoining) && steady - p->awaySince >= limits_.graceSeconds) {
                lost.emplace_back(m, who);
                break;
            }
        }
    }
    for (const auto& l : lost)
        if (matches_.count(l.first->serial))
            finish(l.first, l.first->host == l.second ? MatchOutcome::GuestWon : MatchOutcome::HostWon,
                   EndReasonCode::dropped);
    // The server's runs follow the clock, a little behind it (see reportWindow).
    // A run its kicks keep close (followClock) waits, unless a keyframe is due:
    // playing every match's last steps at once would hold up every relay.
    for (const auto& entry : matches_) {
        LobbyMatch& m = *entry.second;
        if (!m.running || !m.sim)
            continue;
        const double t = now - m.start - limits_.reportWindow;
        const bool keyframeDue = m.record && m.nextKeyframe <= t && m.nextKeyframe < now - m.start;
        if (keyframeDue || !(t - m.sim->world().simTime <= 2 * kFollowStep))
            advanceSim(m, t);
    }
    std::vector<std::shared_ptr<LobbyMatch>> due;
    for (const auto& entry : matches_)
        if (const auto& m = entry.second; m->running && now - m->start >= limits_.matchSeconds)
            due.push_back(m);
    for (const auto& m : due)
        finish(m, onScore(*m), EndReasonCode::timeUp);
}

void Lobby::endAll() {
    closing_ = true;
    std::vector<std::shared_ptr<LobbyMatch>> all;
    for (const auto& entry : matches_)
        all.push_back(entry.second);
    for (const auto& m : all)
        endOnScore(m);
}
