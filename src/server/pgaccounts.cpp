/*
 * Stores accounts, match results, rankings, moderation, drain orders and resume tokens in
 * PostgreSQL through a fixed pool of libpq connections. Each connection is migrated to the current
 * schema and given its named prepared statements when it connects. Every operation leases one
 * connection through Lease, which waits in acquire and returns it through release, both under
 * mutex_ and freed_. A read that fails because the line dropped marks its connection not ready and
 * tries once more, and the new lease reconnects it. Writes of several statements run in one
 * transaction that is rolled back on failure.
 */
#include "server/pgaccounts.h"

#include "rating/matchrating.h"
#include "server/drainsql.h"
#include "server/moderationsql.h"
#include "server/rankingsql.h"
#include "server/schema.h"
#include "server/serverlog.h"
#include "server/tokensql.h"

#include <libpq-fe.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

// Any two instances migrating at once take turns on this lock.
const char* const migrationLock = "SELECT pg_advisory_xact_lock(7320185)";

// Names match case-insensitively. A null rated_ms reads as 0, so an account never rated gets
// ratedMs 0.
const char* const findSql = "SELECT id, name, hash, played, won, lost, drawn, rating, deviation, volatility,"
                            " coalesce(rated_ms, 0) FROM accounts WHERE lower(name) = lower($1)";
// When the name is taken, the conflict makes RETURNING give no row, and create reports that as
// Exists.
const char* const createSql =
    "INSERT INTO accounts (name, hash) VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING id";
// A result is written in one transaction of a few statements: both accounts
// locked in id order (two instances writing results of the same player take
// turns, and never deadlock), the match looked up by its uid (a retry whose
// first COMMIT did commit changes nothing), then the row and both accounts.
const char* const lockSql = "SELECT id, rating, deviation, volatility, coalesce(rated_ms, 0) FROM accounts"
                            " WHERE id IN ($1, $2) ORDER BY id FOR UPDATE";
// The before ratings this returns are read back when a retry finds that the match was already
// written.
const char* const seenSql = "SELECT rated, host_rating_before, host_rating_after, guest_rating_before,"
                            " guest_rating_after FROM matches WHERE uid = $1";
// Fills in the record only where none is set, so a record already named stays as it is.
const char* const nameRecordSql = "UPDATE matches SET record = $2 WHERE uid = $1 AND record IS NULL";
// Takes fifteen parameters in the order writeResult passes them. started_ms, the four ratings and
// record may be null.
const char* const matchSql =
    "INSERT INTO matches (uid, host, guest, host_score, guest_score, outcome, end_reason, started_ms, "
    "ended_ms,"
    " rated, host_rating_before, host_rating_after, guest_rating_before, guest_rating_after, record)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)";
// The kept counts of the ranking that a rated result moves, locked in one
// order (points, then hundreds, each sorted) before the accounts' triggers
// move them: two instances writing results never wait on each other in a
// circle, nor on an account being made (which takes its point, then its
// hundred). $1 the points or hundreds, $2 their shards.
const char* const lockBucketsSql = "SELECT 1 FROM rating_buckets WHERE (bucket, shard) IN (SELECT * FROM "
                                   "unnest($1::integer[], $2::integer[]))"
                                   " ORDER BY bucket, shard FOR UPDATE";
// Does for the hundreds what lockBucketsSql does for the points. Callers run it after
// lockBucketsSql.
const char* const lockBlocksSql =
    "SELECT 1 FROM rating_blocks WHERE (block, shard) IN (SELECT * FROM unnest($1::integer[], $2::integer[]))"
    " ORDER BY block, shard FOR UPDATE";
// Adds one played and 0 or 1 to each outcome count. A null $8 keeps rated_ms as it was, as for an
// unrated match.
const char* const accountSql =
    "UPDATE accounts SET played = played + 1, won = won + $2, lost = lost + $3, drawn = drawn + $4,"
    " rating = $5, deviation = $6, volatility = $7, rated_ms = coalesce($8, rated_ms) WHERE id = $1";

// A double as text that reads back to the same value.
std::string exact(double v) {
    // %.17g gives enough significant digits for any double to read back exactly. 40 bytes hold the
    // longest such text, such as -1.2345678901234567e-308 at 24 characters.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Owns one PGresult and clears it at the end of its scope, so every early return frees it. A null
// result, from a call that failed outright, reads as a fatal error with no rows.
struct Result {
    PGresult* r;
    explicit Result(PGresult* p) : r(p) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ExecStatusType status() const { return r ? PQresultStatus(r) : PGRES_FATAL_ERROR; }
    bool ok() const { return status() == PGRES_COMMAND_OK || status() == PGRES_TUPLES_OK; }
    int rows() const { return r ? PQntuples(r) : 0; }
    const char* text(int row, int col) const { return PQgetvalue(r, row, col); }
    // Columns are read as text. libpq gives a null column as an empty string, which these parsers
    // turn into 0.
    uint64_t number(int row, int col) const { return std::strtoull(text(row, col), nullptr, 10); }
    int64_t signedNumber(int row, int col) const { return std::strtoll(text(row, col), nullptr, 10); }
    double real(int row, int col) const { return std::strtod(text(row, col), nullptr); }
    bool null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
};

// libpq's message on one line.
std::string oneLine(std::string e) {
    // Trailing line ends go first, so the text does not end in a separator. Inner newlines then
    // become "; ", so "a\nb\n" gives "a; b".
    while (!e.empty() && (e.back() == '\n' || e.back() == '\r'))
        e.pop_back();
    std::string out;
    for (char ch : e) {
        if (ch == '\n')
            out += "; ";
        else if (ch == '\t' || ch == '\r')
            out += ' ';
        else
            out += ch;
    }
    return out;
}

// A null connection means PQconnectdbParams could not allocate one.
std::string errorOf(pg_conn* pg) {
    return oneLine(pg ? PQerrorMessage(pg) : "out of memory");
}

// The server's notices (a table that already exists and the like) are not news.
void quiet(void*, const char*) {}

// Puts the file's first line into out. It refuses a file that group or others may access, a first
// line over 1024 bytes, or an empty line, and error tells which.
bool readPasswordFile(const std::string& path, std::string& out, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read the password file " + path;
        return false;
    }
    // The same rule as libpq's own password file.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        error = "the password file " + path + " may be read by others; chmod 600 it";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the password file " + path;
        return false;
    }
    // The first line only, and never more than a password's worth of it.
    char buf[1025];
    in.read(buf, sizeof buf);
    out.assign(buf, static_cast<size_t>(in.gcount()));
    size_t end = out.find('\n');
    if (end == std::string::npos && out.size() == sizeof buf) {
        error = "the first line of the password file " + path + " is longer than 1024 bytes";
        return false;
    }
    if (end != std::string::npos)
        out.resize(end);
    // A CRLF line end leaves a '\r', which is not part of the password.
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    if (out.empty()) {
        error = "the password file " + path + " is empty";
        return false;
    }
    return true;
}

} // namespace

// Holds one pooled connection for a scope and returns it on destruction. get() is null when
// acquire gave up, and then nothing is released.
class PgAccounts::Lease {
public:
    explicit Lease(PgAccounts& store) : store_(store), conn_(store.acquire()) {}
    ~Lease() {
        if (conn_)
            store_.release(conn_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn* get() const { return conn_; }

private:
    PgAccounts& store_;
    Conn* conn_;
};

// close waits for every leased connection to come back before it frees them, so destroying the
// store blocks while a lease is held.
PgAccounts::~PgAccounts() {
    close();
}

// Refuses a URL that carries a non-empty password, so a password cannot travel inside the URL. A
// URL that libpq cannot parse is refused with libpq's own reason, flattened to one line.
bool PgAccounts::checkUrl(const std::string& url, std::string& error) {
    char* why = nullptr;
    PQconninfoOption* opts = PQconninfoParse(url.c_str(), &why);
    if (!opts) {
        error = oneLine(why ? why : "out of memory");
        PQfreemem(why);
        return false;
    }
    bool password = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val && *o->val)
            password = true;
    PQconninfoFree(opts);
    if (password) {
        error = "no password in the database URL: put it in --db-password-file, PGPASSWORD or PGPASSFILE";
        return false;
    }
    return true;
}

std::string PgAccounts::describe(const std::string& url) {
    char* why = nullptr;
    PQconninfoOption* opts = PQconninfoParse(url.c_str(), &why);
    PQfreemem(why);
    if (!opts)
        return "postgresql://(unreadable URL)";
    std::string user, host, port, db;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        std::string k = o->keyword, v = o->val ? o->val : "";
        if (k == "user")
            user = v;
        else if (k == "host")
            host = v;
        else if (k == "port")
            port = v;
        else if (k == "dbname")
            db = v;
    }
    PQconninfoFree(opts);
    return "postgresql://" + (user.empty() ? "" : user + "@") + host + (port.empty() ? "" : ":" + port) +
           "/" + db;
}

// Builds the keyword lists once; every later connect and reconnect reads them. It then connects
// the whole pool under the lock. If any connection fails, all the connections made so far are
// finished and the store stays closed, with error set.
bool PgAccounts::open(const std::string& url, const StoreOptions& options, std::string& error) {
    close();
    if (!checkUrl(url, error))
        return false;
    // The URL goes in as dbname, and connect passes expand_dbname 1, so libpq reads it as a full
    // connection string. Keywords after it, such as the password from the file, override what the
    // URL holds.
    keys_ = {"dbname", "application_name"};
    values_ = {url, "zelvikfootball-server"};
    if (!options.passwordFile.empty()) {
        std::string password;
        if (!readPasswordFile(options.passwordFile, password, error))
            return false;
        keys_.push_back("password");
        values_.push_back(password);
    }
    // A 5 s connect timeout is added only when the URL text does not mention connect_timeout, so a
    // URL's own timeout is kept.
    if (url.find("connect_timeout") == std::string::npos) {
        keys_.push_back("connect_timeout");
        values_.push_back("5");
    }
    // Asking for zero connections still opens one.
    unsigned n = options.connections ? options.connections : 1;
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned i = 0; i < n; ++i) {
        all_.push_back(std::make_unique<Conn>());
        if (!connect(*all_.back(), error)) {
            for (auto& c : all_)
                PQfinish(c->pg);
            all_.clear();
            return false;
        }
        idle_.push_back(all_.back().get());
    }
    open_ = true;
    return true;
}

// Brings one connection up. An existing handle is reset, and a missing one is created. The schema
// is then migrated and every named statement prepared. ready becomes true only after the last
// step, so a connection that failed anywhere stays not ready and acquire tries it again later.
bool PgAccounts::connect(Conn& c, std::string& error) {
    c.ready = false;
    if (c.pg) {
        PQreset(c.pg);
    } else {
        std::vector<const char*> k, v;
        for (size_t i = 0; i < keys_.size(); ++i) {
            k.push_back(keys_[i].c_str());
            v.push_back(values_[i].c_str());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        c.pg = PQconnectdbParams(k.data(), v.data(), 1);
    }
    if (!c.pg || PQstatus(c.pg) != CONNECTION_OK) {
        error = errorOf(c.pg);
        return false;
    }
    PQsetNoticeProcessor(c.pg, quiet, nullptr);
    if (!migrate(c.pg, error))
        return false;
    // These strings are locals so that the c_str pointers placed in statements stay valid through
    // the prepare loop.
    const std::string top = rankingsql::forPostgres(rankingsql::top()),
                      after = rankingsql::forPostgres(rankingsql::after()),
                      before = rankingsql::forPostgres(rankingsql::before()),
                      ahead = rankingsql::forPostgres(rankingsql::ahead),
                      key = rankingsql::forPostgres(rankingsql::key),
                      history = rankingsql::forPostgres(rankingsql::history(false)),
                      ratedHistory = rankingsql::forPostgres(rankingsql::history(true)),
                      match = rankingsql::forPostgres(rankingsql::match);
    const std::pair<const char*, const char*> statements[] = {{"find", findSql},
                                                              {"create", createSql},
                                                              {"lock", lockSql},
                                                              {"seen", seenSql},
                                                              {"name_record", nameRecordSql},
                                                              {"match", matchSql},
                                                              {"account", accountSql},
                                                              {"lock_buckets", lockBucketsSql},
                                                              {"lock_blocks", lockBlocksSql},
                                                              {"top", top.c_str()},
                                                              {"after", after.c_str()},
                                                              {"before", before.c_str()},
                                                              {"ahead", ahead.c_str()},
                                                              {"key", key.c_str()},
                                                              {"history", history.c_str()},
                                                              {"rated_history", ratedHistory.c_str()},
                                                              {"match_by_id", match.c_str()}};
    // Any statement that fails to prepare fails the whole connect, so a ready connection has all
    // of them.
    for (const auto& s : statements) {
        Result r(PQprepare(c.pg, s.first, s.second, 0, nullptr));
        if (!r.ok()) {
            error = std::string("cannot prepare ") + s.first + ": " + errorOf(c.pg);
            return false;
        }
    }
    c.ready = true;
    return true;
}

// Runs in one transaction under the advisory lock. It reads the version, starting it at 0 when the
// table is empty, and refuses a database newer than this server. It applies each migration above
// that version in table order and stores the version after each step. Any failure rolls everything
// back.
bool PgAccounts::migrate(pg_conn* pg, std::string& error) {
    auto exec = [&](const std::string& sql) {
        Result r(PQexec(pg, sql.c_str()));
        if (!r.ok())
            error = errorOf(pg);
        return r.ok();
    };
    auto fail = [&](const std::string& what) {
        error = what + ": " + error;
        Result r(PQexec(pg, "ROLLBACK"));
        return false;
    };
    if (!exec("BEGIN") || !exec(migrationLock) ||
        !exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))
        return fail("cannot read the schema version");
    int version = 0;
    {
        Result r(PQexec(pg, "SELECT version FROM schema_version"));
        if (!r.ok())
            return fail("cannot read the schema version");
        if (r.rows() == 0) {
            if (!exec("INSERT INTO schema_version VALUES (0)"))
                return fail("cannot write the schema version");
        } else {
            // atoi gives 0 for text it cannot read, so such a row counts as version 0.
            version = std::atoi(r.text(0, 0));
        }
    }
    if (version > schemaVersion()) {
        error = "the database was written by a newer server (schema " + std::to_string(version) + ")";
        Result r(PQexec(pg, "ROLLBACK"));
        return false;
    }
    for (size_t i = 0; i < migrationCount; ++i) {
        const Migration& m = migrations[i];
        if (m.version <= version)
            continue;
        if (!exec(m.postgres) || !exec("UPDATE schema_version SET version = " + std::to_string(m.version)))
            return fail("schema step " + std::to_string(m.version));
        // A line is logged only when the database started above version 0, so a first install
        // moves through every step quietly.
        if (version > 0)
            serverLog("database: schema moved to version %d", m.version);
    }
    return exec("COMMIT") || fail("cannot commit the schema");
}

void PgAccounts::close() {
    std::unique_lock<std::mutex> lock(mutex_);
    // With open_ false, acquire refuses new leases, so once the leased connections return, idle_
    // matches all_ and the wait below ends.
    open_ = false;
    // Callers still waiting for a connection give up; leased ones come back
    // before they are closed.
    freed_.notify_all();
    freed_.wait(lock, [this] { return idle_.size() == all_.size(); });
    for (auto& c : all_)
        PQfinish(c->pg);
    all_.clear();
    idle_.clear();
}

// Runs SELECT 1 on a leased connection. If the line is down, the connection is also marked not
// ready, so the next lease reconnects it.
bool PgAccounts::reachable(std::string& why) {
    Lease lease(*this);
    Conn* c = lease.get();
    if (!c || !c->ready) {
        why = "no connection to the database";
        return false;
    }
    Result r(PQexec(c->pg, "SELECT 1"));
    if (!r.ok()) {
        why = errorOf(c->pg);
        if (PQstatus(c->pg) != CONNECTION_OK)
            c->ready = false;
        return false;
    }
    return true;
}

// Waits up to 10 s for an idle connection. It returns null on timeout, or when the store closes
// meanwhile, and logs only the timeout.
PgAccounts::Conn* PgAccounts::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also wakes when the store closes. The second test of open_ turns that wake
    // into a refusal, even if a connection is idle.
    if (!freed_.wait_for(lock, std::chrono::seconds(10), [this] { return !open_ || !idle_.empty(); }) ||
        !open_) {
        if (open_)
            serverLog("database: no free connection within 10 s");
        return nullptr;
    }
    Conn* c = idle_.back();
    idle_.pop_back();
    lock.unlock();
    // A connection that broke since its last use is made again, here and not
    // under the pool's lock; while the server is down, at most once every 2 s,
    // so that callers fail fast rather than each wait for the connect timeout.
    if (!c->ready || PQstatus(c->pg) != CONNECTION_OK) {
        c->ready = false;
        auto now = std::chrono::steady_clock::now();
        if (now >= c->retryAfter) {
            std::string error;
            if (!connect(*c, error)) {
                // Only a failed connect sets the 2 s pause. The connection is still handed out,
                // not ready, and every caller checks ready before using it.
                c->retryAfter = now + std::chrono::seconds(2);
                serverLog("database: cannot reconnect: %s", error.c_str());
            }
        }
    }
    return c;
}

// notify_all wakes both the callers waiting in acquire and a close waiting for every connection to
// come back, since both wait on freed_.
void PgAccounts::release(Conn* c) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(c);
    }
    freed_.notify_all();
}

// Makes two attempts. When a failure leaves the line down, the connection is marked not ready, and
// the next lease makes acquire reconnect it. A failure with the line up is final.
AccountStore::Lookup PgAccounts::find(const std::string& name, Account& out) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready)
            return Lookup::Failed;
        const char* params[] = {name.c_str()};
        Result r(PQexecPrepared(c->pg, "find", 1, params, nullptr, nullptr, 0));
        if (!r.ok()) {
            serverLog("database: account lookup failed: %s", errorOf(c->pg).c_str());
            // A dropped line is tried once more on a fresh connection; a read is safe to repeat.
            if (PQstatus(c->pg) == CONNECTION_OK)
                return Lookup::Failed;
            c->ready = false;
            continue;
        }
        if (r.rows() == 0)
            return Lookup::Missing;
        // Columns follow findSql: id, name, hash, the four counts, then rating, deviation,
        // volatility and rated_ms.
        out.id = static_cast<uint32_t>(r.number(0, 0));
        out.name = r.text(0, 1);
        out.hash = r.text(0, 2);
        out.stats.played = static_cast<uint32_t>(r.number(0, 3));
        out.stats.won = static_cast<uint32_t>(r.number(0, 4));
        out.stats.lost = static_cast<uint32_t>(r.number(0, 5));
        out.stats.drawn = static_cast<uint32_t>(r.number(0, 6));
        out.rating = rating::Rating{r.real(0, 7), r.real(0, 8), r.real(0, 9)};
        out.ratedMs = r.signedNumber(0, 10);
        return Lookup::Found;
    }
    return Lookup::Failed;
}

AccountStore::Create PgAccounts::create(const std::string& name, const std::string& hash, Account& out) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready)
            return Create::Failed;
        const char* params[] = {name.c_str(), hash.c_str()};
        Result r(PQexecPrepared(c->pg, "create", 2, params, nullptr, nullptr, 0));
        if (!r.ok()) {
            serverLog("database: cannot create an account: %s", errorOf(c->pg).c_str());
            if (PQstatus(c->pg) == CONNECTION_OK)
                return Create::Failed;
            // If the lost reply did create it, the repeat finds the name taken
            // and the caller logs in as usual.
            c->ready = false;
            continue;
        }
        // No row means the insert hit a conflict, so the name already exists.
        if (r.rows() == 0)
            return Create::Exists;
        uint64_t id = r.number(0, 0);
        // An id of 0, or one that does not fit below the largest 32-bit value, is reported as a
        // failure rather than truncated.
        if (id == 0 || id >= 0xFFFFFFFFull)
            return Create::Failed;
        out = Account();
        out.id = static_cast<uint32_t>(id);
        out.name = name;
        out.hash = hash;
        return Create::Created;
    }
    return Create::Failed;
}

// Writes one result in a single transaction, in this order: lock both accounts, look up the uid,
// rate the match if it is rated, lock the ranking counts, insert the match row, update both
// accounts, commit. On failure it rolls back if the line is up. Otherwise it marks the connection
// not ready and sets retry, so recordResult tries once more.
bool PgAccounts::writeResult(Conn& c, const MatchResult& m, const std::string& uid, RatingChange& change,
                             bool& retry) {
    retry = false;
    // The database's message follows what, which is empty for plain database errors.
    auto fail = [&](const char* what) {
        serverLog("database: result of %u against %u not written: %s%s", m.host, m.guest, what,
                  errorOf(c.pg).c_str());
        if (PQstatus(c.pg) != CONNECTION_OK) {
            c.ready = false;
            retry = true;
        } else {
            Result r(PQexec(c.pg, "ROLLBACK"));
        }
        return false;
    };
    auto exec = [&](const char* name, std::vector<const char*> params) {
        return PQexecPrepared(c.pg, name, static_cast<int>(params.size()), params.data(), nullptr, nullptr,
                              0);
    };
    {
        Result r(PQexec(c.pg, "BEGIN"));
        if (!r.ok())
            return fail("");
    }
    const std::string host = std::to_string(m.host), guest = std::to_string(m.guest);
    rating::Standing standings[2];
    {
        Result r(exec("lock", {host.c_str(), guest.c_str()}));
        if (!r.ok())
            return fail("");
        // Fewer than two rows means an account is missing. It also happens when host and guest are
        // the same id, because IN then matches one row.
        if (r.rows() != 2)
            return fail("no such account");
        for (int row = 0; row < 2; ++row) {
            // Rows come in id order, not host-first, so each is placed by its id: standings[0] for
            // the host, standings[1] for the guest.
            const bool isHost = r.number(row, 0) == m.host;
            rating::Standing& s = standings[isHost ? 0 : 1];
            s.rating = rating::Rating{r.real(row, 1), r.real(row, 2), r.real(row, 3)};
            s.ratedMs = r.signedNumber(row, 4);
        }
    }
    RatingChange ch;
    // Before and after start equal. An unrated match leaves them so, and the accounts are
    // rewritten with the ratings they already have.
    ch.hostBefore = ch.hostAfter = standings[0].rating;
    ch.guestBefore = ch.guestAfter = standings[1].rating;
    {
        Result r(exec("seen", {uid.c_str()}));
        if (!r.ok())
            return fail("");
        if (r.rows() == 1) {
            // An earlier try of this very result committed and only its reply
            // was lost: what it wrote stands, and the accounts hold its ratings.
            // Written by another instance when this one stopped, it names no
            // record: this one has it.
            if (!m.record.empty()) {
                Result named(exec("name_record", {uid.c_str(), m.record.c_str()}));
                if (!named.ok())
                    return fail("");
            }
            Result done(PQexec(c.pg, "COMMIT"));
            if (!done.ok())
                return fail("");
            // Only the before ratings come from the stored match. The after ratings stay as the
            // accounts hold them now, which the earlier commit already wrote.
            ch.rated = std::string(r.text(0, 0)) == "t";
            if (ch.rated) {
                ch.hostBefore.rating = r.real(0, 1);
                ch.guestBefore.rating = r.real(0, 3);
            }
            change = ch;
            return true;
        }
    }
    // The host's score for rating is 1 for a host win, 0 for a guest win and 0.5 for anything
    // else.
    const bool hostWon = m.outcome == MatchOutcome::HostWon, guestWon = m.outcome == MatchOutcome::GuestWon;
    // The same end time drives the rating and is stored both as ended_ms and as the accounts'
    // rated_ms.
    const int64_t ended = endedMs(m);
    if (m.rated) {
        const rating::PairResult after = rating::rateMatch(standings[0], standings[1],
                                                           hostWon    ? 1.0
                                                           : guestWon ? 0.0
                                                                      : 0.5,
                                                           ended);
        ch.rated = true;
        ch.hostAfter = after.host;
        ch.guestAfter = after.guest;
    }
    if (ch.rated) {
        // Host and guest, before and after: the counts their ratings leave and join.
        std::string buckets = "{", blocks = "{", shards = "{";
        const std::pair<double, uint32_t> moves[] = {{ch.hostBefore.rating, m.host},
                                                     {ch.hostAfter.rating, m.host},
                                                     {ch.guestBefore.rating, m.guest},
                                                     {ch.guestAfter.rating, m.guest}};
        // Each move adds a bucket b, its hundred b / 100 and the account's shard at the same index
        // of the three arrays. For example, bucket 1534 joins block 15. Repeated pairs are
        // harmless, since IN matches each row once.
        for (const auto& mv : moves) {
            const char* sep = buckets.size() > 1 ? "," : "";
            const int b = rankingsql::ratingBucket(mv.first);
            buckets += sep + std::to_string(b);
            blocks += sep + std::to_string(b / 100);
            shards += sep + std::to_string(mv.second % rankingsql::ratingShards);
        }
        buckets += "}";
        blocks += "}";
        shards += "}";
        // Buckets are locked before blocks, the order every writer uses, and the SQL sorts each
        // set.
        Result lb(exec("lock_buckets", {buckets.c_str(), shards.c_str()}));
        if (!lb.ok())
            return fail("");
        Result lk(exec("lock_blocks", {blocks.c_str(), shards.c_str()}));
        if (!lk.ok())
            return fail("");
    }
    const std::string hs = std::to_string(m.hostScore), gs = std::to_string(m.guestScore);
    // m.started is scaled by 1000 and rounded, so 12.3456 gives 12346. A start of 0 or less is
    // stored as null.
    const std::string started =
        m.started > 0 ? std::to_string(std::llround(m.started * 1000.0)) : std::string();
    const std::string endedText = std::to_string(ended);
    const std::string hb = exact(ch.hostBefore.rating), ha = exact(ch.hostAfter.rating),
                      gb = exact(ch.guestBefore.rating), ga = exact(ch.guestAfter.rating);
    // The four rating columns get values only for a rated match, and null otherwise.
    auto orNull = [&](const std::string& v) { return ch.rated ? v.c_str() : nullptr; };
    {
        Result r(exec("match",
                      {uid.c_str(), host.c_str(), guest.c_str(), hs.c_str(), gs.c_str(),
                       outcomeName(m.outcome), m.reason.c_str(), started.empty() ? nullptr : started.c_str(),
                       endedText.c_str(), ch.rated ? "true" : "false", orNull(hb), orNull(ha), orNull(gb),
                       orNull(ga), m.record.empty() ? nullptr : m.record.c_str()}));
        if (!r.ok())
            return fail("");
    }
    // The same text as endedText. It is sent only for rated matches, so an unrated one leaves
    // rated_ms alone.
    const std::string ratedMs = std::to_string(ended);
    struct Side {
        const std::string& id;
        const char *won, *lost;
        const rating::Rating& after;
    };
    const char* drawn = m.outcome == MatchOutcome::Drawn ? "1" : "0";
    // Each side's won and lost are counted from its own view, while drawn is shared by both sides.
    for (const Side& side : {Side{host, hostWon ? "1" : "0", guestWon ? "1" : "0", ch.hostAfter},
                             Side{guest, guestWon ? "1" : "0", hostWon ? "1" : "0", ch.guestAfter}}) {
        const std::string rt = exact(side.after.rating), dv = exact(side.after.deviation),
                          vl = exact(side.after.volatility);
        Result r(exec("account", {side.id.c_str(), side.won, side.lost, drawn, rt.c_str(), dv.c_str(),
                                  vl.c_str(), ch.rated ? ratedMs.c_str() : nullptr}));
        if (!r.ok())
            return fail("");
    }
    // When a COMMIT fails with the line down, retry is set. The seen lookup on the retry then
    // tells whether that commit did happen.
    Result done(PQexec(c.pg, "COMMIT"));
    if (!done.ok())
        return fail("");
    change = ch;
    return true;
}

// Shifting left and then right by one drops the uid's top bit, which keeps it at most 2^63 - 1.
// For example, 2^63 + 5 gives 5. A uid whose low 63 bits are all zero gets random bits instead,
// and a retry within this call reuses them.
bool PgAccounts::recordResult(const MatchResult& m, RatingChange& change) {
    change = RatingChange();
    uint64_t key = m.uid << 1;
    if (key == 0)
        randombytes_buf(&key, sizeof key);
    std::string uid = std::to_string(key >> 1);
    // The second attempt runs only when writeResult reports that the line dropped. Because it uses
    // the same uid, a result the first attempt did commit is found rather than written twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready) {
            serverLog("database: result of %u against %u not written: no connection", m.host, m.guest);
            return false;
        }
        bool retry = false;
        if (writeResult(*c, m, uid, change, retry))
            return true;
        if (!retry)
            return false;
    }
    return false;
}

namespace {
// Appends rows in the column order that the top, after and before statements share: id, name,
// rating, deviation, played.
void rankingRowsOf(const Result& r, std::vector<RankingRow>& out) {
    for (int row = 0; row < r.rows(); ++row) {
        RankingRow x;
        x.id = static_cast<uint32_t>(r.number(row, 0));
        x.name = r.text(row, 1);
        x.rating = r.real(row, 2);
        x.deviation = r.real(row, 3);
        x.played = static_cast<uint32_t>(r.number(row, 4));
        out.push_back(x);
    }
}
} // namespace

// Fills out with one page read on the given connection. It then numbers the rows from the place of
// the first: the ahead statement counts the rows above it, and each following row is one place
// lower.
bool PgAccounts::rankingOn(Conn& c, RankingPage page, uint32_t account, const RankingKey& key, uint32_t count,
                           std::vector<RankingRow>& out) {
    auto exec = [&](const char* name, std::vector<const char*> params) {
        return PQexecPrepared(c.pg, name, static_cast<int>(params.size()), params.data(), nullptr, nullptr,
                              0);
    };
    // Runs a statement that starts from a (rating, id) key and takes a row limit.
    auto walk = [&](const char* name, const RankingKey& from, uint32_t n, std::vector<RankingRow>& rows) {
        const std::string rt = exact(from.rating), id = std::to_string(from.id), lim = std::to_string(n);
        Result r(exec(name, {rt.c_str(), id.c_str(), lim.c_str()}));
        if (!r.ok())
            return false;
        rankingRowsOf(r, rows);
        return true;
    };
    switch (page) {
    case RankingPage::Top: {
        const std::string lim = std::to_string(count);
        Result r(exec("top", {lim.c_str()}));
        if (!r.ok())
            return false;
        rankingRowsOf(r, out);
        break;
    }
    case RankingPage::After:
        if (!walk("after", key, count, out))
            return false;
        break;
    case RankingPage::Before:
        if (!walk("before", key, count, out))
            return false;
        // Reversed so that this page reads in the same order as the others.
        std::reverse(out.begin(), out.end());
        break;
    // Around ignores count. It takes up to rankingAround rows above the account, then the account
    // and up to rankingAround rows below it, so rankingAround 5 gives at most 11 rows. An account
    // with no key row fails.
    case RankingPage::Around: {
        const std::string id = std::to_string(account);
        RankingKey self;
        {
            Result r(exec("key", {id.c_str()}));
            if (!r.ok() || r.rows() != 1)
                return false;
            self.rating = r.real(0, 0);
            self.id = static_cast<uint32_t>(r.number(0, 1));
        }
        if (!walk("before", self, rankingAround, out))
            return false;
        std::reverse(out.begin(), out.end());
        std::vector<RankingRow> below;
        ++self.id; // (rating, id) < (rating, id + 1) starts at the row itself
        if (!walk("after", self, rankingAround + 1, below))
            return false;
        out.insert(out.end(), below.begin(), below.end());
        break;
    }
    }
    if (out.empty())
        return true;
    // aheadBounds turns the first row's rating into the bucket, block, next block and end that the
    // ahead statement takes with that row's key.
    const rankingsql::AheadBounds b = rankingsql::aheadBounds(out.front().rating);
    const std::string rt = exact(out.front().rating), id = std::to_string(out.front().id),
                      bucket = std::to_string(b.bucket), block = std::to_string(b.block),
                      next = std::to_string(b.nextBlock), end = exact(b.end);
    Result r(
        exec("ahead", {rt.c_str(), id.c_str(), bucket.c_str(), block.c_str(), next.c_str(), end.c_str()}));
    if (!r.ok() || r.rows() != 1)
        return false;
    // The place is one more than the count ahead. A first row with 0 ahead is place 1, and the
    // rows after it get 2, 3 and so on.
    uint32_t place = static_cast<uint32_t>(r.number(0, 0)) + 1;
    for (RankingRow& row : out)
        row.place = place++;
    return true;
}

bool PgAccounts::ranking(RankingPage page, uint32_t account, const RankingKey& key, uint32_t count,
                         std::vector<RankingRow>& out) {
    // count is capped at maxRankingRows. A zero count returns an empty page at once, except for
    // Around, which sets its own size.
    count = std::min(count, maxRankingRows);
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.clear();
        if (count == 0 && page != RankingPage::Around)
            return true;
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready)
            return false;
        if (rankingOn(*c, page, account, key, count, out))
            return true;
        // A read is safe to repeat on a fresh connection.
        if (PQstatus(c->pg) == CONNECTION_OK) {
            // Around failures are not logged here.
            if (page != RankingPage::Around)
                serverLog("database: ranking query failed: %s", errorOf(c->pg).c_str());
            return false;
        }
        c->ready = false;
    }
    return false;
}

bool PgAccounts::history(uint32_t account, const HistoryQuery& query, std::vector<HistoryRow>& out) {
    // The limit is query.count, capped at maxRatingPoints for rated-only queries and at
    // maxHistoryRows otherwise.
    const uint32_t count = std::min(query.count, query.ratedOnly ? maxRatingPoints : maxHistoryRows);
    // A before of 0, or one past INT64_MAX, means no upper bound.
    const int64_t before =
        query.before == 0 || query.before > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(query.before);
    const std::string id = std::to_string(account), lim = std::to_string(count),
                      beforeText = std::to_string(before);
    const char* statement = query.ratedOnly ? "rated_history" : "history";
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.clear();
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready)
            return false;
        const char* params[] = {id.c_str(), lim.c_str(), beforeText.c_str()};
        Result r(PQexecPrepared(c->pg, statement, 3, params, nullptr, nullptr, 0));
        if (!r.ok()) {
            serverLog("database: history query failed: %s", errorOf(c->pg).c_str());
            if (PQstatus(c->pg) == CONNECTION_OK)
                return false;
            c->ready = false;
            continue;
        }
        for (int row = 0; row < r.rows(); ++row) {
            HistoryRow h;
            h.match = r.number(row, 0);
            h.opponent = static_cast<uint32_t>(r.number(row, 1));
            h.opponentName = r.text(row, 2);
            h.ownScore = static_cast<uint32_t>(r.number(row, 3));
            h.opponentScore = static_cast<uint32_t>(r.number(row, 4));
            const std::string outcome = r.text(row, 5), side = r.text(row, 6);
            // The result is 0 for a draw, 1 when the outcome text equals this account's side text,
            // and -1 otherwise.
            h.result = outcome == "draw" ? 0 : outcome == side ? 1 : -1;
            // PostgreSQL booleans come back as the text "t" or "f".
            h.rated = std::string(r.text(row, 7)) == "t";
            if (h.rated) {
                h.ratingBefore = r.real(row, 8);
                h.ratingAfter = r.real(row, 9);
            }
            h.endedMs = r.signedNumber(row, 10);
            if (!r.null(row, 11))
                h.record = r.text(row, 11);
            out.push_back(h);
        }
        return true;
    }
    return false;
}

AccountStore::Lookup PgAccounts::match(uint64_t id, MatchRow& out) {
    // Ids above INT64_MAX are answered Missing without a query.
    if (id > uint64_t(INT64_MAX))
        return Lookup::Missing;
    const std::string key = std::to_string(id);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready)
            return Lookup::Failed;
        const char* params[] = {key.c_str()};
        Result r(PQexecPrepared(c->pg, "match_by_id", 1, params, nullptr, nullptr, 0));
        if (!r.ok()) {
            serverLog("database: match query failed: %s", errorOf(c->pg).c_str());
            if (PQstatus(c->pg) == CONNECTION_OK)
                return Lookup::Failed;
            c->ready = false;
            continue;
        }
        if (r.rows() == 0)
            return Lookup::Missing;
        out = MatchRow();
        out.id = r.number(0, 0);
        out.host = static_cast<uint32_t>(r.number(0, 1));
        out.hostName = r.text(0, 2);
        out.guest = static_cast<uint32_t>(r.number(0, 3));
        out.guestName = r.text(0, 4);
        out.hostScore = static_cast<uint32_t>(r.number(0, 5));
        out.guestScore = static_cast<uint32_t>(r.number(0, 6));
        out.outcome = r.text(0, 7);
        out.endReason = r.text(0, 8);
        out.rated = std::string(r.text(0, 9)) == "t";
        if (out.rated) {
            out.hostBefore = r.real(0, 10);
            out.hostAfter = r.real(0, 11);
            out.guestBefore = r.real(0, 12);
            out.guestAfter = r.real(0, 13);
        }
        // A null start reads as 0.
        out.startedMs = r.null(0, 14) ? 0 : r.signedNumber(0, 14);
        out.endedMs = r.signedNumber(0, 15);
        if (!r.null(0, 16))
            out.record = r.text(0, 16);
        return Lookup::Found;
    }
    return Lookup::Failed;
}

// Runs one SQL text with text parameters, after forPostgres rewrites it, and hands a good result
// to done. Like the prepared reads, it tries once more on a dropped line. done runs at most once
// and only on success, and the result is freed when done returns, so done must copy whatever it
// keeps.
bool PgAccounts::read(const char* sql, const std::vector<std::string>& params,
                      const std::function<void(const pg_result*)>& done) {
    const std::string text = rankingsql::forPostgres(sql);
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready)
            return false;
        Result r(PQexecParams(c->pg, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0));
        if (r.ok()) {
            done(r.r);
            return true;
        }
        serverLog("database: moderation query failed: %s", errorOf(c->pg).c_str());
        if (PQstatus(c->pg) == CONNECTION_OK)
            return false;
        c->ready = false;
    }
    return false;
}

bool PgAccounts::readSanctions(const char* sql, const std::vector<std::string>& params,
                               std::vector<Sanction>& out) {
    out.clear();
    return read(sql, params, [&](const pg_result* res) {
        for (int row = 0; row < PQntuples(res); ++row) {
            auto text = [&](int col) { return std::string(PQgetvalue(res, row, col)); };
            Sanction x;
            // Rows whose kind name sanctionFromName does not recognise are skipped.
            if (!sanctionFromName(text(3), x.kind))
                continue;
            x.id = std::strtoull(PQgetvalue(res, row, 0), nullptr, 10);
            x.account = static_cast<uint32_t>(std::strtoul(PQgetvalue(res, row, 1), nullptr, 10));
            x.name = text(2);
            // A null until reads as 0.
            x.untilMs = PQgetisnull(res, row, 4) ? 0 : std::strtoll(PQgetvalue(res, row, 4), nullptr, 10);
            x.reason = text(5);
            x.author = text(6);
            x.createdMs = std::strtoll(PQgetvalue(res, row, 7), nullptr, 10);
            out.push_back(x);
        }
    });
}

// Runs in one transaction: the moderationsql::ordered statement first, then the insert, whose
// returned id goes into x.id. A failure rolls back, or marks the connection not ready if the line
// is down.
bool PgAccounts::addSanction(Sanction& x) {
    Lease lease(*this);
    Conn* c = lease.get();
    if (!c || !c->ready)
        return false;
    // Not repeated on a dropped line: the first try may have stored it.
    auto fail = [&] {
        serverLog("database: cannot store a sanction: %s", errorOf(c->pg).c_str());
        if (PQstatus(c->pg) == CONNECTION_OK) {
            Result r(PQexec(c->pg, "ROLLBACK"));
        } else {
            c->ready = false;
        }
        return false;
    };
    {
        Result r(PQexec(c->pg, "BEGIN"));
        if (!r.ok())
            return fail();
    }
    {
        Result r(PQexec(c->pg, moderationsql::ordered));
        if (!r.ok())
            return fail();
    }
    const std::string account = std::to_string(x.account), until = std::to_string(x.untilMs),
                      created = std::to_string(x.createdMs),
                      sql = rankingsql::forPostgres(moderationsql::add);
    // An untilMs of 0 or less is stored as null.
    const char* params[] = {account.c_str(),  sanctionName(x.kind), x.untilMs > 0 ? until.c_str() : nullptr,
                            x.reason.c_str(), x.author.c_str(),     created.c_str()};
    {
        Result r(PQexecParams(c->pg, sql.c_str(), 6, nullptr, params, nullptr, nullptr, 0));
        if (!r.ok() || r.rows() != 1)
            return fail();
        x.id = r.number(0, 0);
    }
    Result done(PQexec(c->pg, "COMMIT"));
    // fail runs only when COMMIT failed, and it logs and rolls back before returning false.
    return done.ok() || fail();
}

bool PgAccounts::sanctionsAfter(uint64_t after, uint32_t limit, std::vector<Sanction>& out) {
    return readSanctions(moderationsql::after, {std::to_string(after), std::to_string(limit)}, out);
}

bool PgAccounts::lastSanction(uint64_t& id) {
    return read(moderationsql::last, {}, [&](const pg_result* res) {
        // id is 0 when the statement returns no row.
        id = PQntuples(res) == 1 ? std::strtoull(PQgetvalue(res, 0, 0), nullptr, 10) : 0;
    });
}

bool PgAccounts::sanctionsOf(uint32_t account, std::vector<Sanction>& out) {
    return readSanctions(moderationsql::of, {std::to_string(account), std::to_string(maxModerationRows)},
                         out);
}

bool PgAccounts::latestSanctions(uint32_t account, std::vector<Sanction>& out) {
    return readSanctions(moderationsql::latest, {std::to_string(account)}, out);
}

bool PgAccounts::reports(uint32_t account, std::vector<Report>& out) {
    out.clear();
    return read(moderationsql::reports, {std::to_string(account), std::to_string(maxModerationRows)},
                [&](const pg_result* res) {
                    for (int row = 0; row < PQntuples(res); ++row) {
                        auto text = [&](int col) { return std::string(PQgetvalue(res, row, col)); };
                        Report r;
                        r.id = std::strtoull(PQgetvalue(res, row, 0), nullptr, 10);
                        r.reporter =
                            static_cast<uint32_t>(std::strtoul(PQgetvalue(res, row, 1), nullptr, 10));
                        r.reporterName = text(2);
                        r.account = static_cast<uint32_t>(std::strtoul(PQgetvalue(res, row, 3), nullptr, 10));
                        r.accountName = text(4);
                        r.reason = text(5);
                        r.chat = text(6);
                        r.createdMs = std::strtoll(PQgetvalue(res, row, 7), nullptr, 10);
                        out.push_back(r);
                    }
                });
}

// True only when the insert returned a row, whose id goes into r.id. No row gives false even
// though the query ran.
bool PgAccounts::addReport(Report& r) {
    bool stored = false;
    const bool ok = read(moderationsql::addReport,
                         {std::to_string(r.reporter), std::to_string(r.account), std::to_string(r.createdMs),
                          r.reason, r.chat},
                         [&](const pg_result* res) {
                             stored = PQntuples(res) == 1;
                             if (stored)
                                 r.id = std::strtoull(PQgetvalue(res, 0, 0), nullptr, 10);
                         });
    return ok && stored;
}

bool PgAccounts::blocksOf(uint32_t account, std::vector<std::pair<uint32_t, std::string>>& out) {
    out.clear();
    return read(moderationsql::blocks, {std::to_string(account)}, [&](const pg_result* res) {
        for (int row = 0; row < PQntuples(res); ++row)
            out.emplace_back(static_cast<uint32_t>(std::strtoul(PQgetvalue(res, row, 0), nullptr, 10)),
                             PQgetvalue(res, row, 1));
    });
}

// Block and unblock ignore their rows, so success means only that the statement ran.
bool PgAccounts::setBlock(uint32_t account, uint32_t blocked, bool on, int64_t nowMs) {
    if (on)
        return read(moderationsql::block,
                    {std::to_string(account), std::to_string(blocked), std::to_string(nowMs)},
                    [](const pg_result*) {});
    return read(moderationsql::unblock, {std::to_string(account), std::to_string(blocked)},
                [](const pg_result*) {});
}

bool PgAccounts::setPasswordHash(uint32_t account, const std::string& hash) {
    bool changed = false;
    const bool ok = read(moderationsql::password, {std::to_string(account), hash}, [&](const pg_result* res) {
        // PQcmdTuples takes a non-const result. Exactly one changed row counts, so an unknown
        // account gives false.
        changed = std::string(PQcmdTuples(const_cast<pg_result*>(res))) == "1";
    });
    return ok && changed;
}

// Runs in one transaction. It locks the account row, then the ranking counts its rating leaves and
// the ones a rating of -1.0 joins. It then runs the deletion with the name "~" followed by the id,
// so account 42 gets "~42", deletes the account's blocks and commits.
bool PgAccounts::deleteAccount(uint32_t account, int64_t nowMs) {
    Lease lease(*this);
    Conn* c = lease.get();
    if (!c || !c->ready)
        return false;
    auto fail = [&] {
        serverLog("database: account %u not deleted: %s", account, errorOf(c->pg).c_str());
        if (PQstatus(c->pg) == CONNECTION_OK) {
            Result r(PQexec(c->pg, "ROLLBACK"));
        } else {
            c->ready = false;
        }
        return false;
    };
    auto exec = [&](const char* name, std::vector<const char*> params) {
        return PQexecPrepared(c->pg, name, static_cast<int>(params.size()), params.data(), nullptr, nullptr,
                              0);
    };
    auto run = [&](const std::string& sql, std::vector<const char*> params) {
        return PQexecParams(c->pg, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                            nullptr, nullptr, 0);
    };
    {
        Result r(PQexec(c->pg, "BEGIN"));
        if (!r.ok())
            return fail();
    }
    const std::string id = std::to_string(account), now = std::to_string(nowMs), freed = "~" + id;
    rating::Standing standing;
    {
        // lock with the same id twice returns one row, and no row means no such account.
        Result r(exec("lock", {id.c_str(), id.c_str()}));
        if (!r.ok() || r.rows() != 1)
            return fail();
        standing.rating.rating = r.real(0, 1);
    }
    // The counts its rating leaves and joins, in the order results take them.
    const int from = rankingsql::ratingBucket(standing.rating.rating), to = rankingsql::ratingBucket(-1.0);
    // min before max keeps the order that results use. If from is 1534 and to is 3, buckets are
    // {3,1534} and blocks {0,15}, each paired with the account's shard twice.
    const std::string buckets = "{" + std::to_string(std::min(from, to)) + "," +
                                std::to_string(std::max(from, to)) + "}",
                      blocks = "{" + std::to_string(std::min(from, to) / 100) + "," +
                               std::to_string(std::max(from, to) / 100) + "}",
                      shard = std::to_string(account % rankingsql::ratingShards),
                      shards = "{" + shard + "," + shard + "}";
    {
        Result lb(exec("lock_buckets", {buckets.c_str(), shards.c_str()}));
        // The block lock runs only if the bucket lock worked. Otherwise a null Result stands in
        // its place and reads as failed.
        Result lk(lb.ok() ? exec("lock_blocks", {blocks.c_str(), shards.c_str()}) : nullptr);
        if (!lb.ok() || !lk.ok())
            return fail();
    }
    {
        Result r(run(rankingsql::forPostgres(moderationsql::deleteAccount),
                     {id.c_str(), now.c_str(), freed.c_str()}));
        // Exactly one row must change. Anything else rolls the whole deletion back.
        if (!r.ok() || std::string(PQcmdTuples(r.r)) != "1")
            return fail();
    }
    {
        Result r(run(rankingsql::forPostgres(moderationsql::deleteBlocks), {id.c_str()}));
        if (!r.ok())
            return fail();
    }
    Result done(PQexec(c->pg, "COMMIT"));
    return done.ok() || fail();
}

bool PgAccounts::addDrain(DrainOrder& order, int64_t createdMs) {
    bool stored = false;
    // True only when the insert returned a row, whose id goes into order.id.
    const bool ok = read(drainsql::add, {std::to_string(createdMs), order.instance, order.author},
                         [&](const pg_result* res) {
                             stored = PQntuples(res) == 1;
                             if (stored)
                                 order.id = std::strtoull(PQgetvalue(res, 0, 0), nullptr, 10);
                         });
    return ok && stored;
}

bool PgAccounts::drainsAfter(uint64_t after, uint32_t limit, std::vector<DrainOrder>& out) {
    out.clear();
    return read(drainsql::after, {std::to_string(after), std::to_string(limit)}, [&](const pg_result* res) {
        for (int row = 0; row < PQntuples(res); ++row) {
            DrainOrder d;
            d.id = std::strtoull(PQgetvalue(res, row, 0), nullptr, 10);
            d.instance = PQgetvalue(res, row, 1);
            d.author = PQgetvalue(res, row, 2);
            out.push_back(d);
        }
    });
}

bool PgAccounts::lastDrain(uint64_t& id) {
    return read(drainsql::last, {}, [&](const pg_result* res) {
        // id is 0 when the statement returns no row.
        id = PQntuples(res) == 1 ? std::strtoull(PQgetvalue(res, 0, 0), nullptr, 10) : 0;
    });
}

bool PgAccounts::addResumeToken(const StoredToken& t, int64_t pruneBeforeMs) {
    // Tokens are pruned against pruneBeforeMs first, and the add runs only if the prune worked.
    // These are two statements, not one transaction.
    return read(tokensql::prune, {std::to_string(pruneBeforeMs)}, [](const pg_result*) {}) &&
           read(tokensql::add, {std::to_string(t.account), std::to_string(t.expiresMs), t.hash, t.nameKey},
                [](const pg_result*) {});
}

// A redeem that returns a row gives Ok and its account. Otherwise the token's state row decides
// the refusal through tokenRefusal, and with no state row the verdict stays Unknown. False only
// when a query failed.
bool PgAccounts::redeemResumeToken(const std::string& hash, const std::string& nameKey, int64_t nowMs,
                                   TokenVerdict& verdict, uint32_t& account) {
    verdict = TokenVerdict::Unknown;
    account = 0;
    if (!read(tokensql::redeem, {std::to_string(nowMs), hash, nameKey}, [&](const pg_result* res) {
            if (PQntuples(res) == 1) {
                verdict = TokenVerdict::Ok;
                account = static_cast<uint32_t>(std::strtoul(PQgetvalue(res, 0, 0), nullptr, 10));
            }
        }))
        return false;
    if (verdict == TokenVerdict::Ok)
        return true;
    return read(tokensql::state, {hash}, [&](const pg_result* res) {
        if (PQntuples(res) == 1)
            verdict = tokenRefusal(std::string(PQgetvalue(res, 0, 0)) != "0",
                                   std::strtoll(PQgetvalue(res, 0, 1), nullptr, 10), PQgetvalue(res, 0, 2),
                                   nameKey, nowMs);
    });
}
