// The server's settings: every limit of the protocol as a flag with its default,
// read from the command line and from an optional key=value file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ServerConfig {
    std::string listenAddr = "127.0.0.1";
    uint16_t listenPort = 9999;
    std::string dbPath = "zelvik-server.db";
    // For a database server: the file holding its password (else libpq's
    // PGPASSWORD or PGPASSFILE) and how many connections to keep.
    std::string dbPasswordFile;
    unsigned dbConnections = 4;
    // Several instances: redis://HOST:PORT (empty: one instance alone), this
    // instance's name in the log (empty: its listening port), and how long an
    // online name outlives an instance that died.
    std::string bus;
    std::string instance;
    double presenceSeconds = 30.0;
    // SIGTERM or `admin drain`: how long running matches may go on before
    // they end as a shutdown and the server exits.
    double drainSeconds = 600.0;
    std::string dataDir = "Data";
    bool registration = true;
    unsigned threads = 1;
    // 0: one per core.
    unsigned hashThreads = 0;

    // Argon2id cost; 0 means libsodium's interactive limits.
    uint64_t hashOpsLimit = 0;
    uint64_t hashMemLimit = 0;

    uint32_t maxPayload = 4096;
    double frameSeconds = 10.0;
    double loginSeconds = 30.0;
    double idleSeconds = 60.0;
    double messageRate = 60.0;
    double messageBurst = 120.0;
    unsigned chatLines = 5;
    double chatWindowSeconds = 10.0;
    unsigned chatMaxBytes = 200;
    unsigned loginFailures = 5;
    double backoffSeconds = 1.0;
    double backoffMaxSeconds = 300.0;
    unsigned maxConnections = 10000;
    unsigned maxPerAddress = 32;
    unsigned kicksPerSecond = 20;
    unsigned maxInvitations = 256;
    double maxKickSpeed = 500.0;
    double matchSeconds = 1200.0;
    // Bytes queued for one slow reader before it is disconnected.
    size_t writeHighWater = 256 * 1024;
    double statsSeconds = 0.0;
    bool sntp = true;

    // Extensions (docs/protocol.md): off, the server speaks only the 42 opcodes.
    bool extensions = true;
    // A player with the resume extension whose line drops keeps its match this long.
    double graceSeconds = 30.0;
    // How long a resume token stays good.
    double tokenSeconds = 600.0;
    // SMSG_MATCH_CLOCK period.
    double clockSeconds = 0.1;
    // The host's goals against the server's own run of the match.
    double goalTolerance = 0.25;
    unsigned goalRefusals = 3;
    // Match records: the folder (empty: records/ beside the database) and how
    // many days they are kept (0: for ever).
    std::string recordsDir;
    unsigned recordsDays = 0;
    // Spectators: how far behind the match clock they see it, and how many a match.
    double watchDelay = 10.0;
    unsigned maxSpectators = 50;
    unsigned maxOnlookers = 1000;
    // Lobby rooms: players in one, and how often the count online goes out.
    unsigned roomSize = 200;
    double onlineSeconds = 1.0;
    // Moderation: how often the database is asked for new sanctions.
    double moderationSeconds = 1.0;

    // The web side (src/server/web): HTTP and WebSocket on --http (empty
    // address: off), the origins a /ws upgrade may come from besides the
    // server's own address, the folder of the pages, and its limits.
    std::string httpAddr;
    uint16_t httpPort = 0;
    std::vector<std::string> httpOrigins;
    // TLS proxies in front of the web side, by address (canonical form).
    std::vector<std::string> httpProxies;
    // Who may read /metrics and /healthz besides the machine itself.
    std::vector<std::string> metricsFrom;
    std::string webRoot = "build/web";
    uint32_t httpHeaderBytes = 8192;
    uint32_t httpBodyBytes = 4096;
    unsigned httpPerAddress = 16;
    double httpRequestRate = 20.0;
    double httpSeconds = 10.0;
    uint32_t wsMessageBytes = 64 * 1024;
};

// The hashing threads to start: --hash-threads, or one per core.
unsigned hashThreadCount(const ServerConfig& config);

// --db names a database server (postgresql://...) rather than an SQLite file.
bool isDatabaseUrl(const std::string& db);

// Where the records go: --records, else records/ beside the database.
std::string recordsFolder(const ServerConfig& config);

// Outcome of reading the command line.
struct ConfigResult {
    enum Kind { Run, Help, Error } kind = Run;
    std::string message; // the error, or the help text
};

// Reads --config FILE first (its values are defaults for the flags), then the
// other flags in order; a later flag wins.
ConfigResult parseServerArgs(int argc, const char* const* argv, ServerConfig& config);
// One "name = value" line per setting; '#' starts a comment.
bool loadServerConfigFile(const std::string& path, ServerConfig& config, std::string& error);
std::string serverHelpText(const ServerConfig& defaults);
