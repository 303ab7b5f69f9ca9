#include "server/pgaccounts.h"

#include "server/schema.h"
#include "server/serverlog.h"

#include <libpq-fe.h>
#include <sodium.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

// Any two instances migrating at once take turns on this lock.
const char* const migrationLock = "SELECT pg_advisory_xact_lock(7320185)";

const char* const findSql = "SELECT id, name, hash, played, won, lost, drawn FROM accounts WHERE lower(name) = lower($1)";
const char* const createSql = "INSERT INTO accounts (name, hash) VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING id";
// The whole result in one statement, so one round trip and one transaction:
// the match row, then both counts only if the row is new (a repeated uid, a
// retry whose first COMMIT did commit, changes nothing). The row's foreign
// keys make sure both accounts exist. Returns the rows written: 3, or 0 for
// a repeat.
const char* const resultSql =
    "WITH m AS (INSERT INTO matches (uid, host, guest, host_score, guest_score, outcome, end_reason, started_ms,"
    " ended_ms) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (uid) DO NOTHING RETURNING id),"
    " h AS (UPDATE accounts SET played = played + 1, won = won + $10, lost = lost + $11, drawn = drawn + $12"
    " WHERE id = $2 AND EXISTS (SELECT 1 FROM m) RETURNING id),"
    " g AS (UPDATE accounts SET played = played + 1, won = won + $11, lost = lost + $10, drawn = drawn + $12"
    " WHERE id = $3 AND EXISTS (SELECT 1 FROM m) RETURNING id)"
    " SELECT (SELECT count(*) FROM m) + (SELECT count(*) FROM h) + (SELECT count(*) FROM g)";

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
    uint64_t number(int row, int col) const { return std::strtoull(text(row, col), nullptr, 10); }
};

// libpq's message on one line.
std::string oneLine(std::string e) {
    while (!e.empty() && (e.back() == '\n' || e.back() == '\r')) e.pop_back();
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

std::string errorOf(pg_conn* pg) { return oneLine(pg ? PQerrorMessage(pg) : "out of memory"); }

// The server's notices (a table that already exists and the like) are not news.
void quiet(void*, const char*) {}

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
    if (end != std::string::npos) out.resize(end);
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (out.empty()) {
        error = "the password file " + path + " is empty";
        return false;
    }
    return true;
}

} // namespace

class PgAccounts::Lease {
public:
    explicit Lease(PgAccounts& store) : store_(store), conn_(store.acquire()) {}
    ~Lease() {
        if (conn_) store_.release(conn_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn* get() const { return conn_; }

private:
    PgAccounts& store_;
    Conn* conn_;
};

PgAccounts::~PgAccounts() { close(); }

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
        if (std::string(o->keyword) == "password" && o->val && *o->val) password = true;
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
    if (!opts) return "postgresql://(unreadable URL)";
    std::string user, host, port, db;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        std::string k = o->keyword, v = o->val ? o->val : "";
        if (k == "user") user = v;
        else if (k == "host") host = v;
        else if (k == "port") port = v;
        else if (k == "dbname") db = v;
    }
    PQconninfoFree(opts);
    return "postgresql://" + (user.empty() ? "" : user + "@") + host + (port.empty() ? "" : ":" + port) + "/" + db;
}

bool PgAccounts::open(const std::string& url, const StoreOptions& options, std::string& error) {
    close();
    if (!checkUrl(url, error)) return false;
    keys_ = {"dbname", "application_name"};
    values_ = {url, "zelvikfootball-server"};
    if (!options.passwordFile.empty()) {
        std::string password;
        if (!readPasswordFile(options.passwordFile, password, error)) return false;
        keys_.push_back("password");
        values_.push_back(password);
    }
    if (url.find("connect_timeout") == std::string::npos) {
        keys_.push_back("connect_timeout");
        values_.push_back("5");
    }
    unsigned n = options.connections ? options.connections : 1;
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned i = 0; i < n; ++i) {
        all_.push_back(std::make_unique<Conn>());
        if (!connect(*all_.back(), error)) {
            for (auto& c : all_) PQfinish(c->pg);
            all_.clear();
            return false;
        }
        idle_.push_back(all_.back().get());
    }
    open_ = true;
    return true;
}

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
    if (!migrate(c.pg, error)) return false;
    const std::pair<const char*, const char*> statements[] = {
        {"find", findSql}, {"create", createSql}, {"result", resultSql}};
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

bool PgAccounts::migrate(pg_conn* pg, std::string& error) {
    auto exec = [&](const std::string& sql) {
        Result r(PQexec(pg, sql.c_str()));
        if (!r.ok()) error = errorOf(pg);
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
        if (!r.ok()) return fail("cannot read the schema version");
        if (r.rows() == 0) {
            if (!exec("INSERT INTO schema_version VALUES (0)")) return fail("cannot write the schema version");
        } else {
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
        if (m.version <= version) continue;
        if (!exec(m.postgres) || !exec("UPDATE schema_version SET version = " + std::to_string(m.version)))
            return fail("schema step " + std::to_string(m.version));
        if (version > 0) serverLog("database: schema moved to version %d", m.version);
    }
    return exec("COMMIT") || fail("cannot commit the schema");
}

void PgAccounts::close() {
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    // Callers still waiting for a connection give up; leased ones come back
    // before they are closed.
    freed_.notify_all();
    freed_.wait(lock, [this] { return idle_.size() == all_.size(); });
    for (auto& c : all_) PQfinish(c->pg);
    all_.clear();
    idle_.clear();
}

PgAccounts::Conn* PgAccounts::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!freed_.wait_for(lock, std::chrono::seconds(10), [this] { return !open_ || !idle_.empty(); }) || !open_) {
        if (open_) serverLog("database: no free connection within 10 s");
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
                c->retryAfter = now + std::chrono::seconds(2);
                serverLog("database: cannot reconnect: %s", error.c_str());
            }
        }
    }
    return c;
}

void PgAccounts::release(Conn* c) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(c);
    }
    freed_.notify_all();
}

AccountStore::Lookup PgAccounts::find(const std::string& name, Account& out) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready) return Lookup::Failed;
        const char* params[] = {name.c_str()};
        Result r(PQexecPrepared(c->pg, "find", 1, params, nullptr, nullptr, 0));
        if (!r.ok()) {
            serverLog("database: account lookup failed: %s", errorOf(c->pg).c_str());
            // A dropped line is tried once more on a fresh connection; a read is safe to repeat.
            if (PQstatus(c->pg) == CONNECTION_OK) return Lookup::Failed;
            c->ready = false;
            continue;
        }
        if (r.rows() == 0) return Lookup::Missing;
        out.id = static_cast<uint32_t>(r.number(0, 0));
        out.name = r.text(0, 1);
        out.hash = r.text(0, 2);
        out.stats.played = static_cast<uint32_t>(r.number(0, 3));
        out.stats.won = static_cast<uint32_t>(r.number(0, 4));
        out.stats.lost = static_cast<uint32_t>(r.number(0, 5));
        out.stats.drawn = static_cast<uint32_t>(r.number(0, 6));
        return Lookup::Found;
    }
    return Lookup::Failed;
}

AccountStore::Create PgAccounts::create(const std::string& name, const std::string& hash, Account& out) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready) return Create::Failed;
        const char* params[] = {name.c_str(), hash.c_str()};
        Result r(PQexecPrepared(c->pg, "create", 2, params, nullptr, nullptr, 0));
        if (!r.ok()) {
            serverLog("database: cannot create an account: %s", errorOf(c->pg).c_str());
            if (PQstatus(c->pg) == CONNECTION_OK) return Create::Failed;
            // If the lost reply did create it, the repeat finds the name taken
            // and the caller logs in as usual.
            c->ready = false;
            continue;
        }
        if (r.rows() == 0) return Create::Exists;
        uint64_t id = r.number(0, 0);
        if (id == 0 || id >= 0xFFFFFFFFull) return Create::Failed;
        out = Account();
        out.id = static_cast<uint32_t>(id);
        out.name = name;
        out.hash = hash;
        return Create::Created;
    }
    return Create::Failed;
}

bool PgAccounts::writeResult(Conn& c, const MatchResult& m, const std::string& uid, bool& retry) {
    retry = false;
    std::string host = std::to_string(m.host), guest = std::to_string(m.guest);
    std::string hs = std::to_string(m.hostScore), gs = std::to_string(m.guestScore);
    std::string started = m.started > 0 ? std::to_string(std::llround(m.started * 1000.0)) : std::string();
    std::string ended = std::to_string(endedMs(m));
    const char* hw = m.outcome == MatchOutcome::HostWon ? "1" : "0";
    const char* gw = m.outcome == MatchOutcome::GuestWon ? "1" : "0";
    const char* d = m.outcome == MatchOutcome::Drawn ? "1" : "0";
    const char* params[] = {uid.c_str(), host.c_str(), guest.c_str(), hs.c_str(), gs.c_str(), outcomeName(m.outcome),
                            m.reason.c_str(), started.empty() ? nullptr : started.c_str(), ended.c_str(), hw, gw, d};
    Result r(PQexecPrepared(c.pg, "result", 12, params, nullptr, nullptr, 0));
    if (!r.ok() || r.rows() != 1) {
        serverLog("database: result of %u against %u not written: %s", m.host, m.guest, errorOf(c.pg).c_str());
        if (PQstatus(c.pg) != CONNECTION_OK) {
            c.ready = false;
            retry = true;
        }
        return false;
    }
    uint64_t written = r.number(0, 0);
    // 0: an earlier try of this very result committed and only its reply was lost.
    if (written == 3 || written == 0) return true;
    serverLog("database: result of %u against %u: %llu rows written", m.host, m.guest,
              static_cast<unsigned long long>(written));
    return false;
}

bool PgAccounts::recordResult(const MatchResult& m) {
    uint64_t key = 0;
    randombytes_buf(&key, sizeof key);
    std::string uid = std::to_string(key >> 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease lease(*this);
        Conn* c = lease.get();
        if (!c || !c->ready) {
            serverLog("database: result of %u against %u not written: no connection", m.host, m.guest);
            return false;
        }
        bool retry = false;
        if (writeResult(*c, m, uid, retry)) return true;
        if (!retry) return false;
    }
    return false;
}
