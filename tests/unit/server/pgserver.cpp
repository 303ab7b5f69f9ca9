/*
 * Runs a throwaway PostgreSQL server for tests. It locates initdb and postgres, makes a scratch
 * folder under /tmp with a password made for this run, runs initdb, then starts postgres on a free
 * loopback port and polls until it answers. Every child goes through runAs, which appends its
 * output to a log in the scratch folder and, under root, switches to the postgres account first.
 * start must succeed before url, serverArgs, createDatabase or query are of use. stop asks for a
 * fast shutdown and kills after 30 s, and the destructor stops the server and deletes the scratch
 * folder.
 */
#include "pgserver.h"
#include "freeport.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A steady clock, so the start and stop deadlines do not move when the wall clock is changed.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

// Used to put the log's contents into error messages. A file that cannot be opened gives an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Prefers the highest major version under /usr/lib/postgresql that has both programs. atoi reads
// the digits right after the prefix, so "/usr/lib/postgresql/16/bin" counts as 16. Otherwise it
// takes the first PATH folder holding both, or returns empty.
std::string PgServer::binDir() {
    // Debian keeps the server programs out of PATH, one folder per major version.
    glob_t g{};
    std::string best;
    if (::glob("/usr/lib/postgresql/*/bin", 0, nullptr, &g) == 0) {
        int bestVersion = -1;
        for (size_t i = 0; i < g.gl_pathc; ++i) {
            std::string d = g.gl_pathv[i];
            int v = std::atoi(d.c_str() + std::strlen("/usr/lib/postgresql/"));
            if (v > bestVersion && executable(d + "/initdb") && executable(d + "/postgres")) {
                bestVersion = v;
                best = d;
            }
        }
    }
    ::globfree(&g);
    if (!best.empty())
        return best;
    const char* path = std::getenv("PATH");
    // An unset PATH is read as empty, and empty PATH entries are skipped, so neither can match the
    // current folder.
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && executable(d + "/initdb") && executable(d + "/postgres"))
            return d;
    return std::string();
}

PgServer::~PgServer() {
    stop();
    // Only a folder with the mkdtemp prefix is deleted. If start failed before making one, dir_ is
    // empty and rm is never run.
    if (dir_.rfind("/tmp/zelvik-pg-", 0) == 0) {
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }
}

bool PgServer::runAs(const std::vector<std::string>& argv, bool wait, pid_t* child,
                     const std::string& log) const {
    // Everything allocated before the fork: the child of a threaded program
    // may only make plain system calls.
    std::vector<std::string> copy = argv;
    // The char pointers point into copy's buffers, which stay alive until execv, because copy is a
    // local of this call.
    std::vector<char*> args;
    for (std::string& a : copy)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    const char* home = dir_.c_str();
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Opened in append mode, so initdb and postgres write one after the other into the same
        // log.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // Groups are cleared and the gid set before the uid: once the uid is dropped, the process
        // may no longer change its groups. Exit codes 126, 125 and 127 tell the three child
        // failures apart.
        if (dropUser_ && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0))
            _exit(126);
        if (::chdir(home) != 0)
            _exit(125);
        // Gone with the test, should the test die without stopping it.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        ::execv(args[0], args.data());
        _exit(127);
    }
    // When not waiting, the pid goes back to the caller, who must reap it: start and stop do this
    // through pid_.
    if (!wait) {
        *child = pid;
        return true;
    }
    int status = 0;
    // Success requires a normal exit with status 0. A signal or a non-zero status counts as
    // failure.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PgServer::start(std::string& error, bool fsync) {
    std::string bin = binDir();
    if (bin.empty()) {
        error = "PostgreSQL is not installed";
        return false;
    }
    char tmpl[] = "/tmp/zelvik-pg-XXXXXX";
    // mkdtemp overwrites the XXXXXX in tmpl, so tmpl then holds the folder's real name.
    if (!::mkdtemp(tmpl)) {
        error = "cannot make a scratch folder";
        return false;
    }
    dir_ = tmpl;
    data_ = dir_ + "/data";
    if (::geteuid() == 0) {
        // PostgreSQL will not run as root.
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            error = "running as root and there is no postgres user to run PostgreSQL as";
            return false;
        }
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        dropUser_ = true;
        if (::chown(dir_.c_str(), uid_, gid_) != 0) {
            error = "cannot hand " + dir_ + " to the postgres user";
            return false;
        }
    }
    // A password of this run only: the server under test reads it from a file.
    std::ostringstream pw;
    // The pid and the clock ticks make the password differ from run to run.
    pw << "pw-" << ::getpid() << "-" << std::chrono::steady_clock::now().time_since_epoch().count();
    password_ = pw.str();
    std::string initPw = dir_ + "/initdb-password";
    passwordFile_ = dir_ + "/password";
    // Two copies are written with mode 0600. initdb reads one to set the superuser's password. The
    // other is what serverArgs hands to the server under test.
    for (const std::string& f : {initPw, passwordFile_}) {
        std::ofstream(f) << password_ << "\n";
        ::chmod(f.c_str(), 0600);
    }
    // Only initdb's copy is given to the postgres account, since initdb runs as that account and
    // must read it.
    if (dropUser_ && ::chown(initPw.c_str(), uid_, gid_) != 0) {
        error = "cannot hand the password file to the postgres user";
        return false;
    }
    std::string log = dir_ + "/postgres.log";
    if (!runAs({bin + "/initdb", "-D", data_, "-U", user_, "--pwfile=" + initPw, "--auth=scram-sha-256", "-E",
                "UTF8", "--locale=C", "--no-sync"},
               true, nullptr, log)) {
        error = "initdb failed: " + readFile(log);
        return false;
    }
    // Up to five ports are tried. If freeLoopbackPort returns 0, that attempt is used up without
    // starting anything.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeLoopbackPort();
        if (!port_)
            continue;
        pid_t pid = -1;
        // The socket folder is the scratch folder: nothing outside it is touched.
        if (!runAs({bin + "/postgres", "-D", data_, "-p", std::to_string(port_), "-k", dir_, "-c",
                    "listen_addresses=127.0.0.1", "-c", std::string("fsync=") + (fsync ? "on" : "off"), "-c",
                    "max_connections=200"},
                   false, &pid, log)) {
            error = "cannot start postgres";
            return false;
        }
        pid_ = pid;
        std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres user=" + user_ +
                           " connect_timeout=2";
        // Polls for up to 60 s, every 50 ms. If postgres exits in that time, it is reaped, pid_ is
        // cleared and the next attempt uses a new port. If it is still running but silent at the
        // deadline, it is stopped and start fails.
        double end = nowSeconds() + 60.0;
        while (nowSeconds() < end) {
            if (PQping(ping.c_str()) == PQPING_OK)
                return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) {
            stop();
            error = "postgres did not answer within 60 s: " + readFile(log);
            return false;
        }
        // Most likely someone took the port in between: another one.
    }
    error = "postgres would not start: " + readFile(log);
    return false;
}

// SIGINT asks for a fast shutdown. After 30 s of polling every 20 ms, SIGKILL and a blocking wait
// follow. Resetting pid_ makes a second call, such as the destructor's after an explicit stop, do
// nothing.
void PgServer::stop() {
    if (pid_ <= 0)
        return;
    // Fast shutdown: clients are cut off, the data is flushed.
    ::kill(pid_, SIGINT);
    double end = nowSeconds() + 30.0;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. Its pid or an error ends the
    // loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (nowSeconds() > end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

std::string PgServer::url(const std::string& db) const {
    // The URL carries no password. serverArgs pairs it with the password file instead.
    return "postgresql://" + user_ + "@127.0.0.1:" + std::to_string(port_) + "/" + db;
}

std::vector<std::string> PgServer::serverArgs(const std::string& db) const {
    return {"--db", url(db), "--db-password-file", passwordFile_};
}

bool PgServer::createDatabase(const std::string& db, std::string& error) {
    // Test names only: letters, digits and '_'.
    std::string r = query("postgres", "CREATE DATABASE " + db);
    // query marks every failure with an "error:" prefix, so that prefix alone decides the result.
    if (r.rfind("error:", 0) == 0) {
        error = r;
        return false;
    }
    return true;
}

// Opens a new connection for each call, with a 10-second connect timeout, and passes params as
// text for $1, $2 and so on. The result is the first cell, "" when there are no rows, or "error: "
// followed by the server's message.
std::string PgServer::query(const std::string& db, const std::string& sql,
                            const std::vector<std::string>& params) const {
    std::string port = std::to_string(port_);
    const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", nullptr};
    const char* values[] = {"127.0.0.1",       port.c_str(), db.c_str(), user_.c_str(),
                            password_.c_str(), "10",         nullptr};
    PGconn* pg = PQconnectdbParams(keys, values, 0);
    std::string out;
    if (PQstatus(pg) != CONNECTION_OK) {
        out = std::string("error: ") + PQerrorMessage(pg);
    } else {
        std::vector<const char*> p;
        for (const std::string& s : params)
            p.push_back(s.c_str());
        PGresult* r =
            PQexecParams(pg, sql.c_str(), static_cast<int>(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            out = std::string("error: ") + PQerrorMessage(pg);
        else if (PQntuples(r) > 0 && PQnfields(r) > 0)
            out = PQgetvalue(r, 0, 0);
        PQclear(r);
    }
    // PQfinish runs even when the connection failed, since PQconnectdbParams still returned an
    // object that must be freed.
    PQfinish(pg);
    return out;
}
