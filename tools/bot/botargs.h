// Command line of the headless network client.
#pragma once

#include <string>
#include <vector>

struct BotKick {
    double t = 0.0; // match time at which it is sent
    int index = 0;
    double vx = 0.0;
    double vy = 0.0;
};

// A spell the bot casts: by name (Fast, Slow, Freeze) on piece index, from
// its own piece nearest that piece of a role the spell allows.
struct BotCast {
    double t = 0.0;
    std::string spell;
    int index = 0;
};

// A mine the bot lays at a point of the table.
struct BotMine {
    double t = 0.0;
    double x = 0.0, y = 0.0;
};

// A line the bot cuts itself: at a match time, or in the set-up (before Ready).
struct BotDrop {
    bool setUp = false;
    double t = 0.0;
};

struct BotOptions {
    std::string host;
    std::string port;
    std::string login;
    std::string password;
    std::string data = "Data";    // holds playgrounds/default.form and arrangements/default.arr
    std::string invite;           // invite this player, or
    std::string accept;           // accept this player's invitation
    std::string field, formation; // the inviting bot's choice (maps extension); empty: the default
    std::vector<BotKick> kicks;
    std::vector<BotCast> casts; // in time order
    std::vector<BotMine> mines; // in time order
    bool play = false;          // kick like a simple computer player
    double statesEvery = 0.0;   // 0: no state lines
    double grace = 0.5;         // state lines trail their match time by this much
    double until = 0.0;         // 0: until the match ends
    std::vector<BotDrop> drops; // in the order given
    std::string watch;          // spectate the match of this player
    std::string saveRecord;     // after the match, fetch its record into this file
    std::string room;           // move to this lobby room right after login (rooms extension)
    // Community extension, right after login: players to block and unblock,
    // one to report with a reason, a new password for the own account, and
    // deleting it.
    std::vector<std::string> block, unblock;
    std::string report, reason;
    std::string newPassword;
    bool deleteAccount = false; // last: delete the own account (confirmed with --password)
    bool extensions = true;     // take up the server's extensions
    bool help = false;
};

// Fills options from argv; on a bad argument returns false with a message.
bool parseBotArgs(int argc, const char* const* argv, BotOptions& options, std::string& error);

const char* botUsage();
