// ClientPlay: spectating a running match and receiving records
// (docs/protocol.md).
#include "play/clientplay.h"

#include "base/log.h"
#include "net/clientsession.h"
#include "play/watchedmatch.h"

bool ClientPlay::sendMatchesRequest() {
    if (!(using_ & EXT_SPECTATE) || !session_)
        return false;
    send(CmsgMatches().encode());
    return true;
}

bool ClientPlay::sendWatch(uint32_t matchId) {
    if (!(using_ & EXT_SPECTATE) || !session_ || phase_ != Phase::lobby)
        return false;
    watched_.reset();
    watchAsked_ = true;
    send(CmsgWatch(WatchRequest{matchId}).encode());
    return true;
}

void ClientPlay::stopWatching() {
    // Also while the start is still on its way: the server holds the watch already.
    if (watchAsked_ && (!watched_ || !watched_->ended()))
        send(CmsgWatchStop().encode());
    watchAsked_ = false;
    watched_.reset();
}

bool ClientPlay::sendRecordRequest() {
    if (!(using_ & EXT_RECORDS) || !session_ || recordAsked_)
        return false;
    recordAsked_ = true;
    record_.clear();
    send(CmsgRecord().encode());
    return true;
}

bool ClientPlay::sendRecordRequest(const std::string& name) {
    CmsgRecordOf ask;
    ask.name = name;
    if (!(using_ & EXT_RECORDS) || !(using_ & EXT_RATINGS) || !session_ || recordAsked_ || !ask.valid())
        return false;
    recordAsked_ = true;
    record_.clear();
    send(ask.encode());
    return true;
}

void ClientPlay::handle(const SmsgMatches& m) {
    if (!(using_ & EXT_SPECTATE) || !m.valid()) {
        refuse("SMSG_MATCHES", "not taken up, or a malformed list");
        return;
    }
    running_ = m.matches;
    listener_.onRunningMatches();
}

void ClientPlay::handle(const SmsgWatchStart& m) {
    if (!(using_ & EXT_SPECTATE) || !m.valid() || !watchAsked_ || watched_ || phase_ != Phase::lobby) {
        refuse("SMSG_WATCH_START", "no watch asked for, or a bad start");
        return;
    }
    World loaded;
    if (!loadTable(loaded))
        return;
    watched_ = std::make_unique<WatchedMatch>(loaded, m, matchSetup());
    if (!watched_->ok()) {
        refuse("SMSG_WATCH_START", "the physics engine could not be set up");
        stopWatching();
        return;
    }
    // Match time as the players have it, so that the delay shows.
    if (options_.queryTime)
        session_->Clock().synchronise(m.startMs);
    else
        session_->Clock().setStart(m.startMs, clockOffset());
    clock_.follow(session_->Clock());
    listener_.onWatchStarted();
}

void ClientPlay::handle(const SmsgWatchKicks& m) {
    if (!watched_ || watched_->ended())
        return; // a watch stopped here, still on its way
    if (!m.valid() || !watched_->addKicks(m.kicks)) {
        refuse("SMSG_WATCH_KICKS", "bad kicks, or out of order");
        stopWatching();
    }
}

void ClientPlay::handle(const SmsgWatchClock& m) {
    if (!watched_ || watched_->ended())
        return;
    if (!watched_->setClock(m)) {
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
        if (!watchAsked_)
            return;
        watchAsked_ = false;
        watched_.reset();
        listener_.onWatchEnded(m);
        return;
    }
    if (!watched_ || watched_->ended())
        return;
    watched_->end(m);
    listener_.onWatchEnded(m);
}

void ClientPlay::handle(const SmsgRecordPart& m) {
    if (!(using_ & EXT_RECORDS) || !recordAsked_) {
        refuse("SMSG_RECORD_PART", "no record asked for");
        return;
    }
    // Parts come in order, all of one total.
    if (!m.valid() || m.offset != record_.size() || (!record_.empty() && recordTotal_ != m.total)) {
        refuse("SMSG_RECORD_PART", "a part out of order or of another size");
        recordAsked_ = false;
        record_.clear();
        listener_.onRecordReceived({});
        return;
    }
    if (record_.empty()) {
        recordTotal_ = m.total;
        record_.reserve(m.total);
    }
    record_.insert(record_.end(), m.bytes.begin(), m.bytes.end());
    if (record_.size() < m.total)
        return;
    recordAsked_ = false;
    std::vector<uint8_t> done;
    done.swap(record_);
    listener_.onRecordReceived(done);
}
