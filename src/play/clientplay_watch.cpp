// ClientPlay: spectating a running match and receiving records
// (docs/protocol.md).
#include "play/clientplay.h"

#include "base/log.h"
#include "net/clientsession.h"
#include "play/watchedmatch.h"

// Sends nothing and returns false when the spectate extension is not in use or there is no
// session; the answer arrives in handle(SmsgMatches).
bool ClientPlay::sendMatchesRequest() {
    if (!(using_ & EXT_SPECTATE) || !session_)
        return false;
    send(CmsgMatches().encode());
    return true;
}

bool ClientPlay::sendWatch(uint32_t matchId) {
    if (!(using_ & EXT_SPECTATE) || !session_ || phase_ != Phase::lobby)
        return false;
    // Allowed only from the lobby. Any earlier watched match is dropped and watchAsked is set, so
    // that handle(SmsgWatchStart) accepts the start that answers this request.
    watch_.watched.reset();
    watch_.watchAsked = true;
    send(CmsgWatch(WatchRequest{matchId}).encode());
    return true;
}

void ClientPlay::stopWatching() {
    // Also while the start is still on its way: the server holds the watch already.
    if (watch_.watchAsked && (!watch_.watched || !watch_.watched->ended()))
        send(CmsgWatchStop().encode());
    // Cleared after the send, so the SMSG_WATCH_END with reason 0 that answers this stop finds
    // watchAsked false and is ignored.
    watch_.watchAsked = false;
    watch_.watched.reset();
}

bool ClientPlay::sendRecordRequest() {
    // Only one record request at a time: recordAsked stays set until the last part has come or a
    // part is refused. The buffer is emptied so the first part must arrive at offset 0.
    if (!(using_ & EXT_RECORDS) || !session_ || watch_.recordAsked)
        return false;
    watch_.recordAsked = true;
    watch_.record.clear();
    send(CmsgRecord().encode());
    return true;
}

bool ClientPlay::sendRecordRequest(const std::string& name) {
    // The request is built first so that valid() can judge the name before any state changes; this
    // form also needs the ratings extension.
    CmsgRecordOf ask;
    ask.name = name;
    if (!(using_ & EXT_RECORDS) || !(using_ & EXT_RATINGS) || !session_ || watch_.recordAsked || !ask.valid())
        return false;
    watch_.recordAsked = true;
    watch_.record.clear();
    send(ask.encode());
    return true;
}

void ClientPlay::handle(const SmsgMatches& m) {
    if (!(using_ & EXT_SPECTATE) || !m.valid()) {
        refuse("SMSG_MATCHES", "not taken up, or a malformed list");
        return;
    }
    // Each list replaces the previous one as a whole.
    watch_.running = m.matches;
    listener_.onRunningMatches();
}

void ClientPlay::handle(const SmsgWatchStart& m) {
    if (!(using_ & EXT_SPECTATE) || !m.valid() || !watch_.watchAsked || watch_.watched ||
        phase_ != Phase::lobby) {
        refuse("SMSG_WATCH_START", "no watch asked for, or a bad start");
        return;
    }
    World loaded;
    // loadTable has already logged the failure and told the listener.
    if (!loadTable(loaded))
        return;
    watch_.watched = std::make_unique<WatchedMatch>(loaded, m, matchSetup());
    if (!watch_.watched->ok()) {
        refuse("SMSG_WATCH_START", "the physics engine could not be set up");
        // stopWatching sends the stop unless the match already counts as ended, then clears both
        // the request and the match.
        stopWatching();
        return;
    }
    // Match time as the players have it, so that the delay shows.
    if (options_.queryTime)
        session_->Clock().synchronise(m.startMs);
    else
        session_->Clock().setStart(m.startMs, clockOffset());
    resume_.clock.follow(session_->Clock());
    listener_.onWatchStarted();
}

void ClientPlay::handle(const SmsgWatchKicks& m) {
    if (!watch_.watched || watch_.watched->ended())
        return; // a watch stopped here, still on its way
    // A malformed message, or kicks that addKicks rejects, ends the watch here and at the server.
    if (!m.valid() || !watch_.watched->addKicks(m.kicks)) {
        refuse("SMSG_WATCH_KICKS", "bad kicks, or out of order");
        stopWatching();
    }
}

void ClientPlay::handle(const SmsgWatchClock& m) {
    if (!watch_.watched || watch_.watched->ended())
        return;
    if (!watch_.watched->setClock(m)) {
        refuse("SMSG_WATCH_CLOCK", "a bad time, or one that goes back");
        stopWatching();
        return;
    }
    listener_.onWatchClock(m.time);
}

void ClientPlay::handle(const SmsgWatchEnd& m) {
    if (!(using_ & EXT_SPECTATE) || !m.valid()) {
        refuse("SMSG_WATCH_END", "not taken up, or a bad end");
        return;
    }
    if (m.reason == 0) {
        // The answer to a stop of our own is no news.
        if (!watch_.watchAsked)
            return;
        watch_.watchAsked = false;
        watch_.watched.reset();
        listener_.onWatchEnded(m);
        return;
    }
    // Any other reason ends a watch that is still running. The match is marked ended rather than
    // reset, so later kick and clock messages for it are dropped by their ended() checks, and
    // stopWatching sends no stop.
    if (!watch_.watched || watch_.watched->ended())
        return;
    watch_.watched->end(m);
    listener_.onWatchEnded(m);
}

void ClientPlay::handle(const SmsgRecordPart& m) {
    if (!(using_ & EXT_RECORDS) || !watch_.recordAsked) {
        refuse("SMSG_RECORD_PART", "no record asked for");
        return;
    }
    // Parts come in order, all of one total.
    if (!m.valid() || m.offset != watch_.record.size() ||
        (!watch_.record.empty() && watch_.recordTotal != m.total)) {
        refuse("SMSG_RECORD_PART", "a part out of order or of another size");
        watch_.recordAsked = false;
        watch_.record.clear();
        // An empty record tells the listener that the request failed.
        listener_.onRecordReceived({});
        return;
    }
    if (watch_.record.empty()) {
        watch_.recordTotal = m.total;
        // The total is taken from the first part and reserved once; later parts must repeat it.
        watch_.record.reserve(m.total);
    }
    watch_.record.insert(watch_.record.end(), m.bytes.begin(), m.bytes.end());
    // More parts are still to come.
    if (watch_.record.size() < m.total)
        return;
    watch_.recordAsked = false;
    std::vector<uint8_t> done;
    // The swap hands the bytes over and leaves the buffer empty for the next request.
    done.swap(watch_.record);
    listener_.onRecordReceived(done);
}
