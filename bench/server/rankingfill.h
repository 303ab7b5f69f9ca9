// An accounts database of N accounts with spread ratings, the same every
// run, for the ranking benchmarks.
#pragma once

#include <string>

// Into the SQLite file at path, whose schema the store has made. The
// accounts are named p0, p1, ...; their password hashes are no hashes (they
// cannot log in). False with the reason.
bool fillRankingSqlite(const std::string& path, unsigned n, std::string& error);
