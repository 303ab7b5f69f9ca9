// `zelvikfootball-server admin --db DB [--bus URL] COMMAND ...`: an
// operator's moderation of the community, on the same database as the
// servers. A sanction (or a drain order) is stored with its author and time
// and logged; every running server reads it within a second (at once with
// --bus, which tells them over Redis). Bad input changes nothing.
#pragma once

#include <cstdint>
#include <string>

struct AdminRequest {
    std::string db, passwordFile, bus, author;
    std::string command, name;
    std::string instance;          // drain: the instance's name; empty: every one on the database
    int64_t minutes = 0, days = 0; // 0: not given
    bool forever = false;
    std::string reason;
};

// Reads and checks the arguments after "admin"; false with a line saying
// what is wrong. Nothing is opened.
bool parseAdminArgs(int argc, const char* const* argv, AdminRequest& out, std::string& error);

// The command: its arguments after "admin"; prints what it did, or why not,
// and returns the exit status (0; 2 bad input; 1 the database failed).
int adminCommand(int argc, const char* const* argv);
