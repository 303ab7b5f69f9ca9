// Restarts that lose nothing. A drain (SIGTERM, or an operator's
// `zelvikfootball-server admin drain` read from the database) shuts the door
// to new logins and matches, counts down to the players, lets the running
// matches finish for --drain-seconds and then asks the server to stop, the
// rest ending as a shutdown. With other instances beside it, the players in
// the lobby are sent on at once: their resume tokens work there.
#pragma once

#include "server/accounts.h"
#include "server/lobby.h"
#include "server/login.h"
#include "server/rowfeed.h"

#include <cstdint>
#include <memory>
#include <string>

// The countdown and the door; runs on the event loop.
class Drain {
public:
    // sendOffIdle: close the lines of players who play no match (there is
    // another instance to go to).
    Drain(Lobby& lobby, double seconds, bool sendOffIdle);

    // Starts the clock; false when it runs already (it is not restarted).
    bool begin(double steadyNow);
    bool draining() const { return started_; }
    // Whole seconds left, rounded up.
    int secondsLeft(double steadyNow) const;
    // From the server's sweep: tells the countdown, sends idle players on;
    // true once the server should stop (no match left, or time is up).
    bool tick(double steadyNow);

    static std::string countdown(int seconds);

private:
    void announce(int left);

    Lobby& lobby_;
    double seconds_;
    bool sendOffIdle_;
    bool started_ = false;
    double deadline_ = 0.0;
    int lastTold_ = -1;
};

// Brings the operator's drain orders from the database: on every sweep it
// asks for those after the last one it saw, every `everySeconds`, or at once
// when nudged over the bus. Orders stored before the start are history. The
// read runs on the login workers, never on the loop.
class DrainOrders {
public:
    DrainOrders(AccountStore& store, LoginService& reads, const std::string& instance, double everySeconds);

    bool start(std::string& error);
    void tick(double steadyNow) { feed_.tick(steadyNow); }
    void nudge() { feed_.nudge(); }
    // Called on the loop with each order for this instance (or for all).
    std::function<void(const DrainOrder&)> onOrder;

private:
    void take(const DrainOrder& d);

    std::string instance_;
    RowFeed<DrainOrder> feed_;
};
