// The host's own copy of a network match (the model): it runs on a thread of
// its own, takes the kicks and updates the server relays, plays the match
// from event to event on the match clock and reports every event, every kick
// and every goal to the server.
//
// Threads: the constructor, StartThread, Stop and the destructor run on the
// main thread; QueuePacket on the receive thread; everything else on the
// model thread. The match is touched by the model thread only once it runs.
#pragma once

#include <boost/thread/thread.hpp>

#include <atomic>
#include <functional>
#include <memory>

#include "net/messages.h"
#include "net/worldsession.h"
#include "sim/match.h"

class ModelSession : public WorldSession {
public:
    using Sender = std::function<void(const WorldPacket&)>;

    // kickOff: the world at the match's start, with the readied positions.
    // Without a sender, packets go out through the socket.
    ModelSession(WorldSocket* socket, const World& kickOff, const MatchSetup& setup = networkSetup(),
                 Sender sender = nullptr);
    // Stops and joins the thread.
    ~ModelSession() override;

    // Takes over a running match whose host is gone: plays the kicks so far
    // (in stamp order) up to match time upTo, before the thread starts. What
    // they led to was reported by the old host and is not reported again,
    // nor are the first goalsReported goals.
    void preload(const std::vector<SmsgKick>& kicks, const std::vector<SmsgCast>& casts,
                 const std::vector<SmsgMine>& mines, double upTo, std::size_t goalsReported);
    // The clock must be set first: the thread reads it from its first instant.
    void startThread();
    // Ends the thread and waits for it. Safe to call more than once.
    void stop();
    bool running() const { return running_.load(); }

    // Handlers of the model column's real slots (model thread).
    void handle(const SmsgKick& m);
    void handle(const SmsgCast& m);
    void handle(const SmsgMine& m);
    void handle(const SmsgUpdate& m);
    void handle(const SmsgMatchClock& m);

    // The server's word that every kick before t has come (model thread):
    // goals up to t are final and are reported from then on. Until the first
    // such word, goals are reported at once.
    void onMatchClock(double t);

    // Reports sent so far (for tests and logs).
    uint64_t Sent() const { return sent_.load(); }

private:
    void Loop();
    void dispatch(WorldPacket& packet);
    void Report(const MatchEvent& e, bool afterChange);
    void reportEvents();
    void reportGoals();
    void send(const WorldPacket& packet);

    Match match_; // model thread once it runs
    Sender sender_;
    boost::thread thread_;
    bool stop_ = false; // under queueMutex_
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> sent_{0};
    std::size_t goalsReported_ = 0; // model thread
    bool finality_ = false;         // model thread
    double finalUpTo_ = -1.0;       // model thread
};
