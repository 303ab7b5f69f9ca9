// Brings the sanctions an operator stores (zelvikfootball-server admin) to
// this server's lobby: on every sweep it asks the database for those after
// the last one it saw, once a second, or at once when the bus says a new one
// was stored. The database read runs where logins are checked, never on the
// loop. Runs on the event loop.
#pragma once

#include "server/accounts.h"
#include "server/lobby.h"
#include "server/login.h"
#include "server/rowfeed.h"

#include <cstdint>
#include <string>

class ModerationFeed {
public:
    ModerationFeed(AccountStore& store, LoginService& reads, Lobby& lobby, double everySeconds);

    // Sanctions stored before the start are history: a login reads what holds.
    bool start(std::string& error);
    // From the server's sweep: reads if a second has passed or it was nudged.
    void tick(double steadyNow) { feed_.tick(steadyNow); }
    // A sanction was stored (the bus said so): read at the next tick.
    void nudge() { feed_.nudge(); }
    uint64_t seen() const { return feed_.seen(); }

private:
    RowFeed<Sanction> feed_;
};
