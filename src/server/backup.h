// `zelvikfootball-server backup FILE --db DB`: a copy of a running SQLite
// database, taken through SQLite's online backup so that the server goes on
// writing meanwhile and the copy is one consistent moment of it.
#pragma once

#include <cstdint>
#include <string>

struct BackupReport {
    int64_t pages = 0, bytes = 0;
    int64_t accounts = 0, matches = 0;
};

// Copies the database into `file` (which must not exist yet; the copy is
// written beside it and renamed into place once whole and checked). False
// with the reason; nothing is left behind then.
bool backupDatabase(const std::string& db, const std::string& file, BackupReport& report, std::string& error);

// The command: its arguments after "backup"; prints what it did, or why not,
// and returns the exit status.
int backupCommand(int argc, const char* const* argv);
