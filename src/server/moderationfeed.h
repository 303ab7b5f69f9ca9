// Brings the sanctions an operator stores (zelvikfootball-server admin) to
// this server's lobby: on every sweep it asks the database for those after
// the last one it saw, once a second, or at once when the bus says a new one
// was stored. The database read runs where logins are checked, never on the
// loop. Runs on the event loop.
#pragma once

#include "server/accounts.h"
#include "server/lobby.h"
#include "server/login.h"

#include <cstdint>
#include <memory>

class ModerationFeed {
public:
    ModerationFeed(AccountStore& store, LoginService& reads, Lobby& lobby, double everySeconds);
    ~ModerationFeed();
    ModerationFeed(const ModerationFeed&) = delete;
    ModerationFeed& operator=(const ModerationFeed&) = delete;

    // Sanctions stored before the start are history: a login reads what holds.
    bool start(std::string& error);
    // From the server's sweep: reads if a second has passed or it was nudged.
    void tick(double steadyNow);
    // A sanction was stored (the bus said so): read at the next tick.
    void nudge() { nudged_ = true; }
    uint64_t seen() const { return seen_; }

private:
    void read(double steadyNow);

    AccountStore& store_;
    LoginService& reads_;
    Lobby& lobby_;
    double every_;
    double lastRead_ = -1e300;
    bool reading_ = false, nudged_ = false;
    uint64_t seen_ = 0;
    // Guards the answers of reads still running when the feed goes away.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
