/*
 * Defines every server setting once, in the options() table: its name, its argument form, its
 * help, a setter that parses and checks the value into ServerConfig, and a renderer for the help's
 * default. loadServerConfigFile applies "name = value" lines through that table. parseServerArgs
 * applies the command line through it after any --config files, so the command line wins, and
 * serverHelpText lists the same table. A setter returns false on a bad value, which both readers
 * turn into an error naming the input; the remaining functions derive values from a finished
 * ServerConfig.
 */
#include "server/config.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Decimal only, within [0, max]. A leading sign is refused because strtoull would accept "-1" and
// wrap it to the largest value. errno catches numbers too large for unsigned long long, and *end
// catches trailing text; for example, "65536" with max 65535 fails, while "80" gives 80.
bool parseUnsigned(const std::string& s, uint64_t max, uint64_t& out) {
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno || *end || v > max)
        return false;
    out = v;
    return true;
}

// A finite, non-negative number of seconds up to 1e7, in any form strtod reads ("2.5", "1e3");
// "inf" and "nan" parse but fail the isfinite check.
bool parseSeconds(const std::string& s, double& out) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || errno || *end || !std::isfinite(v) || v < 0.0 || v > 1e7)
        return false;
    out = v;
    return true;
}

template <class T>
std::function<bool(const std::string&, ServerConfig&)> uintSetter(T ServerConfig::*m, uint64_t min,
                                                                  uint64_t max) {
    // The setter for member m of type T accepts a decimal integer in [min, max] and stores it with
    // static_cast<T>; a refused value leaves the member as it was.
    return [m, min, max](const std::string& s, ServerConfig& c) {
        uint64_t v = 0;
        if (!parseUnsigned(s, max, v) || v < min)
            return false;
        c.*m = static_cast<T>(v);
        return true;
    };
}

std::function<bool(const std::string&, ServerConfig&)> secondsSetter(double ServerConfig::*m, bool positive) {
    // With positive set, 0 is refused too, so only values above 0 pass; without it, 0 is allowed.
    return [m, positive](const std::string& s, ServerConfig& c) {
        double v = 0;
        if (!parseSeconds(s, v) || (positive && v <= 0.0))
            return false;
        c.*m = v;
        return true;
    };
}

bool parseHostPort(const std::string& s, std::string& host, uint16_t& port) {
    // Splits at the last colon, so the port is what follows it. A bracketed IPv6 host loses its
    // brackets: "[::1]:8080" gives host "::1" and port 8080.
    size_t colon = s.rfind(':');
    // No colon, or an empty host before it (":8080"), fails; host and port are written only on
    // success.
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string h = s.substr(0, colon);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    uint64_t p = 0;
    if (!parseUnsigned(s.substr(colon + 1), 65535, p))
        return false;
    host = h;
    port = static_cast<uint16_t>(p);
    return true;
}

bool parseListen(const std::string& s, ServerConfig& c) {
    return parseHostPort(s, c.listenAddr, c.listenPort);
}

// An origin as a browser sends it: scheme://host[:port], nothing after.
bool parseOrigin(const std::string& s, ServerConfig& c) {
    size_t scheme = s.find("://");
    if (scheme == std::string::npos || scheme == 0 || s.size() > 256)
        return false;
    std::string p = s.substr(0, scheme);
    if (p != "http" && p != "https")
        return false;
    std::string rest = s.substr(scheme + 3);
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string::npos)
        return false;
    c.httpOrigins.push_back(s);
    return true;
}

// An IPv4 or IPv6 address, kept in the form the server prints peers in.
bool parseProxy(const std::string& s, ServerConfig& c) {
    boost::system::error_code ec;
    // make_address parses a literal address and never resolves a host name. to_string() stores the
    // canonical form, so "::0001" is kept as "::1".
    const boost::asio::ip::address a = boost::asio::ip::make_address(s, ec);
    if (ec)
        return false;
    c.httpProxies.push_back(a.to_string());
    return true;
}

bool parseMetricsFrom(const std::string& s, ServerConfig& c) {
    boost::system::error_code ec;
    // Same parsing as the proxy option; each call appends one more address allowed to read
    // /metrics and /healthz.
    const boost::asio::ip::address a = boost::asio::ip::make_address(s, ec);
    if (ec)
        return false;
    c.metricsFrom.push_back(a.to_string());
    return true;
}

struct Option {
    const char* name;
    const char* arg; // null for a switch
    const char* help;
    // set receives the value text (empty for a switch) and returns false to refuse it; show
    // renders a configuration's value for the help's default.
    std::function<bool(const std::string&, ServerConfig&)> set;
    std::function<std::string(const ServerConfig&)> show;
};

template <class T> std::string str(T v) {
    // Formats with operator<<, the way the help prints numeric defaults; for example, 0.5 prints
    // as "0.5".
    std::ostringstream o;
    o << v;
    return o.str();
}

const std::vector<Option>& options() {
    // Built once, on first use, as a function-local static, and its order is the help's order.
    // Each switch ignores its value and only clears its flag. Each option that takes a value
    // refuses an empty one, and most also refuse a value outside the range their setter names.
    static const std::vector<Option> list = {
        {"listen", "ADDR:PORT", "TCP address for the game; the time service answers on the same UDP port",
         parseListen, [](const ServerConfig& c) { return c.listenAddr + ":" + str(c.listenPort); }},
        {"db", "FILE|URL",
         "accounts and results: an SQLite file, or postgresql://USER@HOST:PORT/DB (no password in it)",
         [](const std::string& s, ServerConfig& c) {
             c.dbPath = s;
             return !s.empty();
         },
         [](const ServerConfig& c) { return c.dbPath; }},
        {"db-password-file", "FILE", "first line: the PostgreSQL password (else PGPASSWORD or PGPASSFILE)",
         [](const std::string& s, ServerConfig& c) {
             c.dbPasswordFile = s;
             return !s.empty();
         },
         [](const ServerConfig& c) {
             return c.dbPasswordFile.empty() ? std::string("none") : c.dbPasswordFile;
         }},
        {"db-connections", "N", "connections kept open to a PostgreSQL server",
         uintSetter(&ServerConfig::dbConnections, 1, 64),
         [](const ServerConfig& c) { return str(c.dbConnections); }},
        {"bus", "URL",
         "redis://HOST:PORT shared with the other instances: a name is online on one of them at most",
         [](const std::string& s, ServerConfig& c) {
             c.bus = s;
             return !s.empty();
         },
         [](const ServerConfig& c) {
             return c.bus.empty() ? std::string("none: one instance alone") : c.bus;
         }},
        {"instance", "NAME", "this instance's name in every log line (with --bus; default: its port)",
         [](const std::string& s, ServerConfig& c) {
             c.instance = s;
             // Up to 64 letters, digits, '-', '_' or '.', for example "eu-1"; any other character
             // refuses the value.
             if (s.empty() || s.size() > 64)
                 return false;
             for (char ch : s)
                 if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_' && ch != '.')
                     return false;
             return true;
         },
         [](const ServerConfig& c) { return c.instance.empty() ? std::string("its port") : c.instance; }},
        {"presence-lifetime", "SECONDS",
         "how long the names of an instance that died stay online (with --bus)",
         secondsSetter(&ServerConfig::presenceSeconds, true),
         [](const ServerConfig& c) { return str(c.presenceSeconds); }},
        {"data", "DIR",
         "folder with playgrounds/*.form and arrangements/*.arr (default.form and default.arr, and the "
         "fields and formations hosts may choose)",
         [](const std::string& s, ServerConfig& c) {
             c.dataDir = s;
             return !s.empty();
         },
         [](const ServerConfig& c) { return c.dataDir; }},
        {"no-register", nullptr, "refuse logins with unknown names instead of creating the account",
         [](const std::string&, ServerConfig& c) {
             // A switch can only turn registration off; no option in this table turns it back on.
             c.registration = false;
             return true;
         },
         [](const ServerConfig& c) { return c.registration ? "registration open" : "registration closed"; }},
        {"no-sntp", nullptr, "do not answer time queries on UDP",
         [](const std::string&, ServerConfig& c) {
             c.sntp = false;
             return true;
         },
         [](const ServerConfig& c) { return c.sntp ? "time service on" : "time service off"; }},
        {"threads", "N", "threads running the event loop", uintSetter(&ServerConfig::threads, 1, 64),
         [](const ServerConfig& c) { return str(c.threads); }},
        {"hash-threads", "N", "threads hashing and checking passwords (0: one per core)",
         uintSetter(&ServerConfig::hashThreads, 0, 64),
         [](const ServerConfig& c) { return c.hashThreads ? str(c.hashThreads) : "one per core"; }},
        {"hash-ops", "N", "Argon2id operations limit (0: libsodium's interactive limit)",
         uintSetter(&ServerConfig::hashOpsLimit, 0, 1u << 30),
         [](const ServerConfig& c) { return str(c.hashOpsLimit); }},
        {"hash-mem", "BYTES", "Argon2id memory limit (0: libsodium's interactive limit)",
         uintSetter(&ServerConfig::hashMemLimit, 0, uint64_t(1) << 40),
         [](const ServerConfig& c) { return str(c.hashMemLimit); }},
        {"max-payload", "BYTES", "largest client payload; larger closes the connection",
         uintSetter(&ServerConfig::maxPayload, 64, 1000000),
         [](const ServerConfig& c) { return str(c.maxPayload); }},
        {"frame-timeout", "SECONDS", "a started frame must complete within this time",
         secondsSetter(&ServerConfig::frameSeconds, true),
         [](const ServerConfig& c) { return str(c.frameSeconds); }},
        {"login-timeout", "SECONDS", "authentication must succeed within this time of connecting",
         secondsSetter(&ServerConfig::loginSeconds, true),
         [](const ServerConfig& c) { return str(c.loginSeconds); }},
        {"idle-timeout", "SECONDS", "silence that closes an authenticated connection",
         secondsSetter(&ServerConfig::idleSeconds, true),
         [](const ServerConfig& c) { return str(c.idleSeconds); }},
        {"msg-rate", "N", "messages per second per connection (token bucket)",
         secondsSetter(&ServerConfig::messageRate, true),
         [](const ServerConfig& c) { return str(c.messageRate); }},
        {"msg-burst", "N", "burst of the message token bucket",
         secondsSetter(&ServerConfig::messageBurst, true),
         [](const ServerConfig& c) { return str(c.messageBurst); }},
        {"chat-lines", "N", "chat lines per chat window", uintSetter(&ServerConfig::chatLines, 1, 100000),
         [](const ServerConfig& c) { return str(c.chatLines); }},
        {"chat-window", "SECONDS", "chat rate window", secondsSetter(&ServerConfig::chatWindowSeconds, true),
         [](const ServerConfig& c) { return str(c.chatWindowSeconds); }},
        {"login-failures", "N", "failed logins per connection before it is closed",
         uintSetter(&ServerConfig::loginFailures, 1, 1000),
         [](const ServerConfig& c) { return str(c.loginFailures); }},
        {"backoff", "SECONDS", "first per-account wait after a failed login (doubles each time)",
         secondsSetter(&ServerConfig::backoffSeconds, false),
         [](const ServerConfig& c) { return str(c.backoffSeconds); }},
        {"max-connections", "N", "connections in all", uintSetter(&ServerConfig::maxConnections, 1, 1000000),
         [](const ServerConfig& c) { return str(c.maxConnections); }},
        {"max-per-address", "N", "connections from one address",
         uintSetter(&ServerConfig::maxPerAddress, 1, 1000000),
         [](const ServerConfig& c) { return str(c.maxPerAddress); }},
        {"kick-rate", "N", "kicks per second per player",
         uintSetter(&ServerConfig::kicksPerSecond, 1, 1000000),
         [](const ServerConfig& c) { return str(c.kicksPerSecond); }},
        {"max-invitations", "N", "open invitations of one player",
         uintSetter(&ServerConfig::maxInvitations, 1, 1000000),
         [](const ServerConfig& c) { return str(c.maxInvitations); }},
        {"match-seconds", "SECONDS", "match length", secondsSetter(&ServerConfig::matchSeconds, true),
         [](const ServerConfig& c) { return str(c.matchSeconds); }},
        {"write-limit", "BYTES", "bytes queued for a slow reader before it is disconnected",
         uintSetter(&ServerConfig::writeHighWater, 4096, uint64_t(1) << 32),
         [](const ServerConfig& c) { return str(c.writeHighWater); }},
        {"no-extensions", nullptr, "announce no extensions: only the game's 42 messages",
         [](const std::string&, ServerConfig& c) {
             c.extensions = false;
             return true;
         },
         [](const ServerConfig& c) { return c.extensions ? "extensions on" : "extensions off"; }},
        {"grace", "SECONDS",
         "a dropped player with the resume extension keeps its match this long (0: loses at once)",
         secondsSetter(&ServerConfig::graceSeconds, false),
         [](const ServerConfig& c) { return str(c.graceSeconds); }},
        {"token-lifetime", "SECONDS", "how long a resume token stays good",
         secondsSetter(&ServerConfig::tokenSeconds, true),
         [](const ServerConfig& c) { return str(c.tokenSeconds); }},
        {"clock-every", "SECONDS", "period of the match clock extension's message",
         [](const std::string& s, ServerConfig& c) {
             double v = 0;
             // From 0.01 to 10 s inclusive: "0.005" is refused, "0.25" is kept.
             if (!parseSeconds(s, v) || v < 0.01 || v > 10.0)
                 return false;
             c.clockSeconds = v;
             return true;
         },
         [](const ServerConfig& c) { return str(c.clockSeconds); }},
        {"goal-tolerance", "SECONDS",
         "a host's goal counts if the server's run of the match has it by now plus this",
         [](const std::string& s, ServerConfig& c) {
             double v = 0;
             // 0 is allowed: a goal then counts only if the server's run of the match already has
             // it.
             if (!parseSeconds(s, v) || v > 10.0)
                 return false;
             c.goalTolerance = v;
             return true;
         },
         [](const ServerConfig& c) { return str(c.goalTolerance); }},
        {"goal-refusals", "N",
         "refused goals before the host loses by forfeit (0: count the host's goals unchecked)",
         uintSetter(&ServerConfig::goalRefusals, 0, 1000000),
         [](const ServerConfig& c) { return str(c.goalRefusals); }},
        {"records", "DIR",
         "folder of the match records, one <start ms>-<serial>.zfr per match (default: records/ beside the "
         "database)",
         [](const std::string& s, ServerConfig& c) {
             // An empty value is refused. When the option is absent, recordsFolder derives the
             // folder from the database path, which is also what the help shows as the default.
             c.recordsDir = s;
             return !s.empty();
         },
         [](const ServerConfig& c) { return recordsFolder(c); }},
        {"records-days", "N",
         "records older than this many days are deleted at start and daily (0: kept for ever)",
         uintSetter(&ServerConfig::recordsDays, 0, 100000),
         [](const ServerConfig& c) { return str(c.recordsDays); }},
        {"watch-delay", "SECONDS", "spectators see a match this far behind its clock",
         [](const std::string& s, ServerConfig& c) {
             double v = 0;
             // From 0 to 600 s; 0 is accepted, so spectators may see a match with no delay.
             if (!parseSeconds(s, v) || v > 600.0)
                 return false;
             c.watchDelay = v;
             return true;
         },
         [](const ServerConfig& c) { return str(c.watchDelay); }},
        {"max-spectators", "N", "spectators of one match (0: no one may watch)",
         uintSetter(&ServerConfig::maxSpectators, 0, 100000),
         [](const ServerConfig& c) { return str(c.maxSpectators); }},
        {"max-onlookers", "N", "connections without an account that only watch, as web pages do (0: none)",
         uintSetter(&ServerConfig::maxOnlookers, 0, 100000),
         [](const ServerConfig& c) { return str(c.maxOnlookers); }},
        {"room-size", "N", "players in one lobby room (1-100000); they see and hear only their room",
         uintSetter(&ServerConfig::roomSize, 1, 100000),
         [](const ServerConfig& c) { return str(c.roomSize); }},
        {"online-every", "SECONDS", "the count online goes to rooms players at most this often (0.05-600)",
         [](const std::string& s, ServerConfig& c) {
             double v = 0;
             // From 0.05 to 600 s, the range the help text states.
             if (!parseSeconds(s, v) || v < 0.05 || v > 600.0)
                 return false;
             c.onlineSeconds = v;
             return true;
         },
         [](const ServerConfig& c) { return str(c.onlineSeconds); }},
        {"moderation-every", "SECONDS",
         "how often the database is asked for new sanctions (0.25-3600); with --bus they also come at once",
         [](const std::string& s, ServerConfig& c) {
             double v = 0;
             // From 0.25 to 3600 s; the upper end means new sanctions are read at least once an
             // hour.
             if (!parseSeconds(s, v) || v < 0.25 || v > 3600.0)
                 return false;
             c.moderationSeconds = v;
             return true;
         },
         [](const ServerConfig& c) { return str(c.moderationSeconds); }},
        {"drain-seconds", "SECONDS",
         "on SIGTERM or admin drain, running matches may finish this long (0-86400); then they end as a "
         "shutdown",
         [](const std::string& s, ServerConfig& c) {
             double v = 0;
             // From 0 to 86400 s; with 0, running matches get no time to finish and end as a
             // shutdown at once.
             if (!parseSeconds(s, v) || v > 86400.0)
                 return false;
             c.drainSeconds = v;
             return true;
         },
         [](const ServerConfig& c) { return str(c.drainSeconds); }},
        {"http", "ADDR:PORT", "serve the web pages, the JSON API and /ws (the game over WebSocket) here",
         [](const std::string& s, ServerConfig& c) { return parseHostPort(s, c.httpAddr, c.httpPort); },
         [](const ServerConfig& c) {
             // An empty httpAddr means the web side is off; the setter never stores an empty host,
             // since a value starting with ':' is refused.
             return c.httpAddr.empty() ? std::string("off") : c.httpAddr + ":" + str(c.httpPort);
         }},
        {"http-origin", "ORIGIN",
         "another origin (scheme://host:port) whose pages may open /ws; may be given again", parseOrigin,
         [](const ServerConfig&) { return std::string("only the server's own address"); }},
        {"http-proxy", "ADDR",
         "the address of a TLS proxy in front of the web side: its connections are not counted by address, "
         "and each request's client is the last X-Forwarded-For entry; may be given again",
         parseProxy, [](const ServerConfig&) { return std::string("none"); }},
        {"metrics-from", "ADDR",
         "an address that may read /metrics and /healthz besides the machine itself; may be given again",
         parseMetricsFrom, [](const ServerConfig&) { return std::string("only the machine itself"); }},
        {"web-root", "DIR", "folder of the web pages (index.html and what it loads)",
         [](const std::string& s, ServerConfig& c) {
             c.webRoot = s;
             return !s.empty();
         },
         [](const ServerConfig& c) { return c.webRoot; }},
        {"http-header-limit", "BYTES", "largest HTTP request head; larger is refused with 431",
         uintSetter(&ServerConfig::httpHeaderBytes, 512, 1 << 20),
         [](const ServerConfig& c) { return str(c.httpHeaderBytes); }},
        {"http-body-limit", "BYTES", "largest HTTP request body; larger is refused with 413",
         uintSetter(&ServerConfig::httpBodyBytes, 0, 1 << 24),
         [](const ServerConfig& c) { return str(c.httpBodyBytes); }},
        {"http-per-address", "N", "HTTP and WebSocket connections from one address",
         uintSetter(&ServerConfig::httpPerAddress, 1, 100000),
         [](const ServerConfig& c) { return str(c.httpPerAddress); }},
        {"http-rate", "N", "HTTP requests per second from one address (bursts of twice that); more get 429",
         secondsSetter(&ServerConfig::httpRequestRate, true),
         [](const ServerConfig& c) { return str(c.httpRequestRate); }},
        {"http-timeout", "SECONDS", "a request must arrive and its answer be read within this time",
         secondsSetter(&ServerConfig::httpSeconds, true),
         [](const ServerConfig& c) { return str(c.httpSeconds); }},
        {"ws-message-limit", "BYTES", "largest WebSocket message; larger closes the connection",
         uintSetter(&ServerConfig::wsMessageBytes, 64, 1 << 24),
         [](const ServerConfig& c) { return str(c.wsMessageBytes); }},
        {"stats", "SECONDS", "log a statistics line this often (0: never)",
         secondsSetter(&ServerConfig::statsSeconds, false),
         [](const ServerConfig& c) { return str(c.statsSeconds); }},
    };
    // Returned by reference to the static table, which lives until the program ends, so findOption
    // can hand out pointers into it.
    return list;
}

// Linear search by the exact name without its leading dashes; null for an unknown name.
const Option* findOption(const std::string& name) {
    for (const Option& o : options())
        if (name == o.name)
            return &o;
    return nullptr;
}

std::string trim(const std::string& s) {
    // Strips spaces, tabs, CR and LF from both ends; text of only such characters becomes empty,
    // so a blank line is skipped.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

bool isDatabaseUrl(const std::string& db) {
    // A prefix test, since rfind from position 0 can only match at the start. Both URL schemes
    // count, and anything else is taken as an SQLite file path.
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

unsigned hashThreadCount(const ServerConfig& c) {
    // An explicit --hash-threads wins. For 0 it is one thread per core, capped at 64 like the
    // option, or 2 when hardware_concurrency reports 0 because the core count is unknown.
    if (c.hashThreads)
        return c.hashThreads;
    unsigned cores = std::thread::hardware_concurrency();
    return cores ? std::min(cores, 64u) : 2u;
}

std::string recordsFolder(const ServerConfig& c) {
    // For example, --db data/zf.db gives "data/records", while a bare "zf.db" or a PostgreSQL URL
    // gives "records", relative to the working directory.
    if (!c.recordsDir.empty())
        return c.recordsDir;
    // A database server has no folder of ours: the records stay here.
    if (isDatabaseUrl(c.dbPath))
        return "records";
    size_t slash = c.dbPath.rfind('/');
    return slash == std::string::npos ? std::string("records") : c.dbPath.substr(0, slash + 1) + "records";
}

// Lines are numbered from 1 for the error message. The first bad line stops the read, and settings
// applied before it stay in config.
bool loadServerConfigFile(const std::string& path, ServerConfig& config, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open the configuration file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Everything from '#' on is a comment, so no value can contain '#'.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        std::string key = trim(line.substr(0, eq));
        // A line without '=' has an empty value, which only a switch accepts.
        std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        const Option* o = findOption(key);
        // An option that takes a value needs an '=', though its setter may still refuse what
        // follows. A switch takes nothing, "true" or "1", so "no-sntp = false" is a bad setting
        // rather than a way to turn the service back on.
        bool ok =
            o && (o->arg ? eq != std::string::npos : (value.empty() || value == "true" || value == "1"));
        if (ok)
            ok = o->set(value, config);
        if (!ok) {
            error = path + ":" + std::to_string(number) + ": bad setting \"" + line + "\"";
            return false;
        }
    }
    return true;
}

ConfigResult parseServerArgs(int argc, const char* const* argv, ServerConfig& config) {
    ConfigResult r;
    // The help shows the caller's defaults (an installed server's web root).
    const ServerConfig defaults = config;
    // There are two passes over the arguments after the program name. The first answers --help and
    // loads every --config file in order; the second applies the other options on top, so
    // command-line settings override file ones wherever they appear.
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        // Help returns at once, but a --config earlier on the line has already been loaded, and
        // may already have failed.
        if (args[i] == "--help" || args[i] == "-h") {
            r.kind = ConfigResult::Help;
            r.message = serverHelpText(defaults);
            return r;
        }
        if (args[i] == "--config") {
            if (i + 1 >= args.size()) {
                r.kind = ConfigResult::Error;
                r.message = "--config needs a file";
                return r;
            }
            // A failing file leaves its reason in r.message and stops before any command-line
            // option is applied.
            if (!loadServerConfigFile(args[i + 1], config, r.message)) {
                r.kind = ConfigResult::Error;
                return r;
            }
        }
    }
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "--config") {
            // The file was loaded in the first pass, so its path is skipped here.
            ++i;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // "--name=value" supplies the value inline; only arguments starting with "--" are split,
        // at their first '='.
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                inlineValue = true;
            }
        }
        // Anything not starting with "--" is unknown, including a single-dash form or a bare word.
        const Option* o = a.rfind("--", 0) == 0 ? findOption(a.substr(2)) : nullptr;
        if (!o) {
            r.kind = ConfigResult::Error;
            r.message = "unknown argument \"" + args[i] + "\" (see --help)";
            return r;
        }
        if (o->arg && !inlineValue) {
            if (i + 1 >= args.size()) {
                r.kind = ConfigResult::Error;
                r.message = a + " needs " + o->arg;
                return r;
            }
            // The next argument is taken as the value whatever it is, so "--db --threads" sets the
            // database to "--threads".
            value = args[++i];
        }
        // A switch given an inline value, as in "--no-sntp=1", is refused just like a value its
        // setter rejects.
        if ((!o->arg && inlineValue) || !o->set(value, config)) {
            r.kind = ConfigResult::Error;
            r.message = "bad value \"" + value + "\" for " + a;
            return r;
        }
    }
    return r;
}

// Lists each table option with its argument form, padded to 26 columns, then its help and the
// default that show renders from defaults.
std::string serverHelpText(const ServerConfig& defaults) {
    std::ostringstream o;
    o << "Usage: zelvikfootball-server [--config FILE] [options]\n"
         "The ZelvikFootball game server: accounts, lobby, invitations, matches and time service.\n\n"
         "  --config FILE  read settings from FILE first (one \"name = value\" per line, names as below)\n"
         "  --help         show this text\n";
    for (const Option& opt : options()) {
        std::string head = std::string("--") + opt.name + (opt.arg ? std::string(" ") + opt.arg : "");
        o << "  " << head;
        // For example, "--db FILE|URL" is 13 characters, so 13 spaces follow it before the
        // separating space; a head of 26 characters or more gets only that one space.
        for (size_t n = head.size(); n < 26; ++n)
            o << ' ';
        o << ' ' << opt.help << " (default: " << opt.show(defaults) << ")\n";
    }
    o << "\nSIGTERM (or admin drain) drains: no new logins or matches, players are told \"The server "
         "restarts in N s\",\nrunning matches may finish for --drain-seconds, then the rest end as a "
         "shutdown "
         "and the server\nexits. A second SIGTERM changes nothing; SIGINT ends running matches and stops at "
         "once "
         "(also\nduring a drain). Either way the database is closed cleanly.\n"
         "\nCommands beside a running server (each with --help):\n"
         "  zelvikfootball-server backup FILE --db DB   a checked copy of a running SQLite database\n"
         "  zelvikfootball-server admin --db DB [--bus URL] mute|kick|ban|unban|show|list-reports ...\n"
         "                                             moderation, at once on every running server\n"
         "  zelvikfootball-server admin --db DB [--bus URL] drain [--instance ID]\n"
         "                                             drains the named instance, or every one on DB\n";
    return o.str();
}
