// Spectators of running matches and the records sent to players: the lobby's
// spectate and records extensions (docs/protocol.md).
#include "server/lobby.h"

#include "net/extensions.h"
#include "server/serverlog.h"

#include <algorithm>
#include <cstdio>

// Does nothing for an unknown player or one without a link; otherwise sends the list built by
// runningMatches.
void Lobby::matchesList(uint32_t id) {
    Player* p = find(id);
    if (!p || !p->link)
        return;
    p->link->send(SmsgMatches(runningMatches()).encode());
}

// Walks matches_ in map order, skips matches not yet running and stops once maxListedMatches
// entries are in the list. A host or guest no longer found is shown as "?". The elapsed time is
// clamped at zero, so a start stamp ahead of the clock reads as 0 rather than a negative time.
RunningMatches Lobby::runningMatches() const {
    double now = clock_.now();
    RunningMatches list;
    for (const auto& entry : matches_) {
        const LobbyMatch& m = *entry.second;
        if (!m.running)
            continue;
        if (list.matches.size() >= maxListedMatches)
            break;
        const Player* h = find(m.host);
        const Player* g = find(m.guest);
        RunningMatch r;
        r.id = static_cast<uint32_t>(m.serial);
        r.hostId = m.host;
        r.hostName = h ? h->name : "?";
        r.guestId = m.guest;
        r.guestName = g ? g->name : "?";
        r.hostScore = m.hostScore;
        r.guestScore = m.guestScore;
        r.time = std::max(0.0, now - m.start);
        r.spectators = static_cast<uint32_t>(m.spectators.size());
        list.matches.push_back(r);
    }
    return list;
}

// An onlooker never counts as watching: isOnlooker short-circuits to a null player before find
// runs.
bool Lobby::watching(uint32_t id) const {
    const Player* p = isOnlooker(id) ? nullptr : find(id);
    return p && p->watching != nullptr;
}

// Sums every match's spectator set, running or not, so the count is of seats held rather than of
// distinct players.
size_t Lobby::spectatorCount() const {
    size_t n = 0;
    for (const auto& entry : matches_)
        n += entry.second->spectators.size();
    return n;
}

// Reason 0 with a text is the refusal form of WatchEnd; stopWatching also uses it to confirm a
// stop. A player without a link gets nothing.
void Lobby::refuseWatch(Player& p, const std::string& why) {
    WatchEnd e;
    e.reason = 0;
    e.text = why;
    if (p.link)
        p.link->send(SmsgWatchEnd(e).encode());
}

// No-op when not watching. Zeroing both counters makes a later watch resend the kick and cast logs
// from their start.
void Lobby::unwatch(Player& p) {
    if (!p.watching)
        return;
    p.watching->spectators.erase(p.id);
    p.watching.reset();
    p.watchSent = 0;
    p.watchCastsSent = 0;
}

void Lobby::stopWatching(uint32_t id) {
    Player* p = find(id);
    if (!p || !p->watching)
        return;
    unwatch(*p);
    refuseWatch(*p, "You stopped watching");
}

// Checks run in order: playing or setting up a match, the switch rate limit, then whether the
// match runs. The limiter token is taken before the match is looked up, so a refused request for a
// dead match still uses one up.
void Lobby::watch(uint32_t id, uint32_t matchId) {
    Player* p = find(id);
    if (!p || !p->link)
        return;
    if (p->match)
        return refuseWatch(*p, "You cannot watch while you play or set up a match");
    if (!p->watchLimit.take(clock_.steady()))
        return refuseWatch(*p, "You are switching matches too fast; wait a few seconds");
    auto it = matches_.find(matchId);
    if (it == matches_.end() || !it->second->running)
        return refuseWatch(*p, "That match is not running any more");
    // The shared_ptr copy keeps the match alive for the rest of this call, whatever happens to its
    // entry in matches_.
    std::shared_ptr<LobbyMatch> m = it->second;
    // The same match again starts the watch over: the client asks only when it has none.
    unwatch(*p);
    // The capacity test runs after unwatch, so a player already on this match frees its own seat
    // first. Example: maxSpectators 10 with 10 seated including p gives 9, and p gets back in. A
    // refusal from here on leaves p watching nothing.
    if (m->spectators.size() >= limits_.maxSpectators)
        return refuseWatch(*p,
                           "That match has " + std::to_string(limits_.maxSpectators) + " spectators already");
    // A match with rules is played on a custom field and can only be shown to clients that
    // announced EXT_MAPS.
    if (m->rules && !(p->extensions & EXT_MAPS))
        return refuseWatch(*p, "That match is played on a field your game cannot load");
    m->spectators.insert(id);
    p->watching = m;
    p->watchSent = 0;
    p->watchCastsSent = 0;
    // The visible point of the match lags the live one by watchDelay. Example: 30 s played with a
    // 10 s delay gives t = 20; during the first 10 s, t stays at 0.
    double t = std::max(0.0, clock_.now() - m->start - limits_.watchDelay);
    const Player* h = find(m->host);
    const Player* g = find(m->guest);
    WatchStart s;
    s.matchId = static_cast<uint32_t>(m->serial);
    s.hostId = m->host;
    s.hostName = h ? h->name : "?";
    s.guestId = m->guest;
    s.guestName = g ? g->name : "?";
    s.startMs = m->startMs;
    s.delay = limits_.watchDelay;
    s.pieces = m->startPieces;
    // Stamps only go up: the kicks before t are a prefix of the log.
    s.kickCount =
        static_cast<uint32_t>(std::lower_bound(m->kicks.begin(), m->kicks.end(), t,
                                               [](const Kick& k, double v) { return k.kickTime < v; }) -
                              m->kicks.begin());
    // The map goes first, then WatchStart, then the kicks before t and a clock, so the spectator
    // has the field and the start before any kick arrives.
    sendMatchMap(*p, *m);
    p->link->send(SmsgWatchStart(s).encode());
    feedSpectator(*p, *m, t);
    serverLog("player %s (%u) watches match %llu (%zu spectators)", p->name.c_str(), id,
              static_cast<unsigned long long>(m->serial), m->spectators.size());
}

// With clock false only the logs are sent; spectatorsEnd passes false because its WatchEnd carries
// the final time itself.
void Lobby::feedSpectator(Player& p, LobbyMatch& m, double t, bool clock) {
    if (!p.link)
        return;
    sendWatchKicks(p, m, t);
    if (clock)
        p.link->send(watchClock(m, t));
}

// Resumes at watchSent and extends end over the kicks stamped before t, which relies on kick
// stamps rising through the log. Sends them in batches of at most maxKicksPerMessage. Example:
// watchSent 0, end 250, limit 100 gives three messages covering 0–100, 100–200 and 200–250.
void Lobby::sendWatchKicks(Player& p, LobbyMatch& m, double t) {
    size_t end = p.watchSent;
    while (end < m.kicks.size() && m.kicks[end].kickTime < t)
        ++end;
    while (p.watchSent < end) {
        KickLog batch;
        size_t to = std::min(end, p.watchSent + maxKicksPerMessage);
        batch.kicks.assign(m.kicks.begin() + static_cast<std::ptrdiff_t>(p.watchSent),
                           m.kicks.begin() + static_cast<std::ptrdiff_t>(to));
        p.link->send(SmsgWatchKicks(batch).encode());
        p.watchSent = to;
    }
    // Casts go as the players get them; a spectator without spells could not
    // play them (and sees the match without them).
    if (!(p.extensions & EXT_SPELLS))
        return;
    // Casts go one message each, only to EXT_SPELLS clients; mines need EXT_MINES as well, because
    // the return above already left clients without spells.
    while (p.watchCastsSent < m.casts.size() && m.casts[p.watchCastsSent].castTime < t)
        p.link->send(SmsgCast(m.casts[p.watchCastsSent++]).encode());
    if (!(p.extensions & EXT_MINES))
        return;
    while (p.watchMinesSent < m.mines.size() && m.mines[p.watchMinesSent].mineTime < t)
        p.link->send(SmsgMine(m.mines[p.watchMinesSent++]).encode());
}

// Recounts the score from goalLog up to t instead of using the live score, so the delayed view
// never shows a goal before its kick. A goal whose side is 1 counts for the host and any other
// value counts for the guest.
WorldPacket Lobby::watchClock(const LobbyMatch& m, double t) const {
    WatchClock c;
    c.time = t;
    for (const auto& goal : m.goalLog)
        if (goal.first < t)
            ++(goal.second == 1 ? c.hostScore : c.guestScore);
    return SmsgWatchClock(c).encode();
}

// Runs each tick for a match. The clock packet is encoded once and sent to every linked spectator.
// Spectators with no link are skipped but keep their seat.
void Lobby::spectatorsTick(LobbyMatch& m, double now) {
    if (m.spectators.empty())
        return;
    // Every kick stamped from now on carries a stamp of now or later: those
    // before now minus the delay are all in the log.
    double t = std::max(0.0, now - m.start - limits_.watchDelay);
    // One clock message for all of them; the kicks each has not had yet.
    WorldPacket clock = watchClock(m, t);
    for (uint32_t id : m.spectators)
        if (Player* p = find(id); p && p->link) {
            sendWatchKicks(*p, m, t);
            p->link->send(clock);
        }
}

// Swapping the set out leaves m.spectators empty before any spectator is fed. upTo is the next
// double above the later of the end time and the last kick, so the strict "before t" tests also
// let through a kick stamped exactly there. Example: last kick at 95.0 and end at 94.8 give an
// upTo just above 95.0, and that kick is sent.
void Lobby::spectatorsEnd(LobbyMatch& m, double end, const EndReason& because) {
    if (m.spectators.empty())
        return;
    // The match is over: nothing is left to hide, the rest goes at once and
    // the spectator plays it out at its own pace.
    double last = m.kicks.empty() ? 0.0 : m.kicks.back().kickTime;
    double upTo = std::nextafter(std::max(end, last), HUGE_VAL);
    WatchEnd e;
    e.reason = because.reason;
    e.winner = because.winner;
    e.hostScore = m.hostScore;
    e.guestScore = m.guestScore;
    e.time = std::max(end, last);
    e.text = "The match is over";
    std::set<uint32_t> ids;
    ids.swap(m.spectators);
    for (uint32_t id : ids) {
        Player* p = find(id);
        if (!p)
            continue;
        feedSpectator(*p, m, upTo, false); // the end says up to when
        if (p->link)
            p->link->send(SmsgWatchEnd(e).encode());
        // Spectator state is cleared here directly because the seat set was already emptied by the
        // swap, so unwatch would find nothing to erase.
        p->watching.reset();
        p->watchSent = 0;
        p->watchCastsSent = 0;
    }
}

// Ignored while another record is still being sent to this player; an empty lastRecord path is
// answered with an empty part.
void Lobby::requestRecord(uint32_t id) {
    Player* p = find(id);
    if (!p || !p->link || p->recordSending)
        return;
    sendRecordFile(*p, p->lastRecord, false);
}

// With no records directory, or a name that fails validRecordName, the path is empty and the
// player gets an empty part. ownOnly is set so only a record of the player's own match is sent.
void Lobby::requestRecordOf(uint32_t id, const std::string& name) {
    Player* p = find(id);
    if (!p || !p->link || p->recordSending)
        return;
    // The name is checked to be a plain file name before it gets here.
    sendRecordFile(
        *p, recordsDir_.empty() || !validRecordName(name) ? std::string() : recordsDir_ + "/" + name, true);
}

// Loads the whole file into recordBytes, drops it if too big or (with ownOnly) if it does not
// parse or names the player as neither host nor guest, and answers an empty part in every such
// case. Otherwise marks the send as running, registers the player in recordReaders_ and sends the
// first parts at once; recordTick sends the rest.
void Lobby::sendRecordFile(Player& p, const std::string& path, bool ownOnly) {
    p.recordBytes.clear();
    p.recordSent = 0;
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (f) {
        uint8_t chunk[16384];
        size_t n;
        // Reading stops on the first chunk that takes the buffer past maxRecordBytes, so at most
        // one 16 KiB chunk beyond the limit is read before the whole buffer is dropped below.
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && p.recordBytes.size() <= maxRecordBytes)
            p.recordBytes.insert(p.recordBytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    if (!p.recordBytes.empty() && p.recordBytes.size() > maxRecordBytes) {
        serverLog("record %s of %s (%u) is too big to send", path.c_str(), p.name.c_str(), p.id);
        p.recordBytes.clear();
    }
    if (ownOnly && !p.recordBytes.empty()) {
        record::Record r;
        std::string error;
        if (!record::parse(p.recordBytes.data(), p.recordBytes.size(), r, error) ||
            (r.header.hostName != p.name && r.header.guestName != p.name)) {
            serverLog("record %s not sent to %s (%u): not a match of theirs%s%s", path.c_str(),
                      p.name.c_str(), p.id, error.empty() ? "" : ": ", error.c_str());
            p.recordBytes.clear();
        }
    }
    if (p.recordBytes.empty()) {
        p.link->send(SmsgRecordPart(RecordPart{}).encode());
        return;
    }
    p.recordSending = true;
    recordReaders_.insert(p.id);
    serverLog("sending %s (%zu bytes) to %s (%u)", path.c_str(), p.recordBytes.size(), p.name.c_str(), p.id);
    recordTick(p);
}

// Each call sends at most two parts of up to maxRecordPart bytes, each carrying the total size and
// its offset. Once the last byte is out, the swap with an empty vector releases the buffer's
// memory. A player whose link is gone stops being sent to.
void Lobby::recordTick(Player& p) {
    // A few parts a tick: a record of a long match fits well under the write limit.
    for (int i = 0; i < 2 && p.recordSending && p.link; ++i) {
        RecordPart part;
        part.total = static_cast<uint32_t>(p.recordBytes.size());
        part.offset = static_cast<uint32_t>(p.recordSent);
        size_t n = std::min<size_t>(maxRecordPart, p.recordBytes.size() - p.recordSent);
        part.bytes.assign(reinterpret_cast<const char*>(p.recordBytes.data()) + p.recordSent, n);
        p.link->send(SmsgRecordPart(part).encode());
        p.recordSent += n;
        if (p.recordSent >= p.recordBytes.size()) {
            p.recordSending = false;
            std::vector<uint8_t>().swap(p.recordBytes);
        }
    }
    if (!p.link)
        p.recordSending = false;
}
