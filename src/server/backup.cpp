/*
 * Copies an SQLite database file into a new file through SQLite's online backup, checks the copy,
 * and reports its size and row counts. backupDatabase checks the paths, opens the source read-only
 * and a temporary ".part" target, and lets copyInto move the pages. It then runs the integrity
 * check and the counts through count before renaming the part into place. backupCommand parses the
 * command line around it and turns the outcome into exit status 0, 1 or 2, while Handles makes
 * both connections close before the rename and any cleanup.
 */
#include "server/backup.h"

#include "server/config.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

namespace {

// True when stat succeeds on the path, whatever it names (file, folder or anything else); a path
// that cannot be stat'ed counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Closes whatever it holds, on every way out.
struct Handles {
    // Both start null, so the destructor can run after a failed or skipped open; sqlite3_close on
    // a null pointer does nothing.
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    ~Handles() {
        sqlite3_close(from);
        sqlite3_close(to);
    }
};

int64_t count(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
}

// Copies every page of h.from's main database into h.to's and retries while the source is busy or
// locked; fills report.pages, and leaves the reason in error on failure.
bool copyInto(Handles& h, BackupReport& report, std::string& error) {
    sqlite3_backup* b = sqlite3_backup_init(h.to, "main", h.from, "main");
    if (!b) {
        error = sqlite3_errmsg(h.to);
        return false;
    }
    // All pages in one step: one read transaction, so the copy is one moment
    // of the database; in WAL mode the server's writes go on meanwhile. A
    // writer holding the file (a checkpoint) only makes it wait a little.
    int rc = SQLITE_OK;
    // 200 tries with 25 ms sleeps bound the wait at about 5 s, the figure the error message below
    // gives.
    for (int tries = 0; tries < 200; ++tries) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Read before sqlite3_backup_finish, which releases b.
    report.pages = sqlite3_backup_pagecount(b);
    sqlite3_backup_finish(b);
    // Only SQLITE_DONE means every page arrived; a retry loop that ran out still holds BUSY or
    // LOCKED and gets its own message.
    if (rc != SQLITE_DONE) {
        error = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? "the database stayed locked for 5 s"
                                                         : sqlite3_errstr(rc);
        return false;
    }
    return true;
}

} // namespace

bool backupDatabase(const std::string& db, const std::string& file, BackupReport& report,
                    std::string& error) {
    // Zeroed first, so a refused call never reports figures left from an earlier one.
    report = BackupReport();
    if (isDatabaseUrl(db)) {
        error = "a PostgreSQL database is copied with pg_dump (see docs/server.md, \"Backups\")";
        return false;
    }
    if (file.empty()) {
        error = "no file to write the copy to";
        return false;
    }
    // Refusing an existing target keeps the rename below from replacing an earlier backup.
    if (exists(file)) {
        error = file + " already exists; name a new file";
        return false;
    }
    if (!exists(db)) {
        error = "there is no database " + db;
        return false;
    }
    // The copy is built under FILE.part; removing any old file there first makes SQLite create a
    // fresh, empty database.
    const std::string part = file + ".part";
    std::remove(part.c_str());
    bool ok = false;
    {
        // Scoped so both connections are closed before the rename and the cleanup below touch the
        // part file; the early return inside also closes through it.
        Handles h;
        if (sqlite3_open_v2(db.c_str(), &h.from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            error = "cannot open " + db + ": " + (h.from ? sqlite3_errmsg(h.from) : "out of memory");
            return false;
        }
        // The read-only source waits up to 5 s for a writer's lock instead of failing at once.
        sqlite3_busy_timeout(h.from, 5000);
        if (sqlite3_open_v2(part.c_str(), &h.to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            error = "cannot write " + part + ": " + (h.to ? sqlite3_errmsg(h.to) : "out of memory");
        } else if (copyInto(h, report, error)) {
            // The copy must open as a database of ours with its data whole.
            sqlite3_stmt* s = nullptr;
            std::string check;
            // Only the first row is read: SQLite's integrity check returns the single row "ok"
            // when it finds nothing wrong, else a description of a problem.
            if (sqlite3_prepare_v2(h.to, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
                check = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
            report.accounts = count(h.to, "SELECT count(*) FROM accounts");
            report.matches = count(h.to, "SELECT count(*) FROM matches");
            // The byte size is the copied page count times the copy's page size; for example, 1000
            // pages of 4096 bytes give 4096000.
            report.bytes = report.pages * count(h.to, "PRAGMA page_size");
            if (check != "ok")
                error = "the copy does not pass SQLite's integrity check: " + check;
            else if (report.accounts < 0 || report.matches < 0)
                error = db + " is not a database of this server";
            else
                ok = true;
        }
    }
    // Renamed only once every check passed, so FILE appears whole or not at all.
    if (ok && std::rename(part.c_str(), file.c_str()) != 0) {
        error = "cannot rename " + part + " to " + file;
        ok = false;
    }
    // On any failure the part file is removed, along with the side files SQLite may have left
    // beside it.
    if (!ok)
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::remove((part + suffix).c_str());
    return ok;
}

int backupCommand(int argc, const char* const* argv) {
    const char* usage = "usage: zelvikfootball-server backup FILE [--db DB]\n"
                        "  copies a running SQLite database into FILE, a new file\n";
    // Without --db the copy is taken from the path a server with no settings would use.
    std::string file, db = ServerConfig().dbPath;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--db" && i + 1 < argc) {
            db = argv[++i];
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (file.empty() && !a.empty() && a[0] != '-') {
            file = a;
        } else {
            std::fprintf(stderr, "zelvikfootball-server backup: unexpected %s\n%s", a.c_str(), usage);
            return 2;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "zelvikfootball-server backup: no FILE\n%s", usage);
        return 2;
    }
    BackupReport report;
    std::string error;
    if (!backupDatabase(db, file, report, error)) {
        std::fprintf(stderr, "zelvikfootball-server backup: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "backup: %s copied into %s: %lld pages, %lld bytes, %lld accounts, %lld matches; integrity ok\n",
        db.c_str(), file.c_str(), static_cast<long long>(report.pages), static_cast<long long>(report.bytes),
        static_cast<long long>(report.accounts), static_cast<long long>(report.matches));
    return 0;
}
