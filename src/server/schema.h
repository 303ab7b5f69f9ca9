// The one schema of the accounts database, as numbered migrations. Each step
// is written once for SQLite and once for PostgreSQL with the same tables and
// columns; a database records the last step it took (SQLite in user_version,
// PostgreSQL in the schema_version table) and a server takes the steps it is
// missing at start.
#pragma once

#include <cstddef>

struct Migration {
    int version; // the version once this step is taken
    const char* sqlite;
    const char* postgres;
};

extern const Migration migrations[];
extern const size_t migrationCount;

// The version this server writes.
int schemaVersion();
