// A whole server without sockets or threads: lobby, in-memory accounts, logins
// checked at once, a clock the caller moves. Sessions made on it take bytes
// through ServerSession::receive() and answer through their PlayerLink, so a
// test or a fuzzer can play any byte stream against the real message handling.
#pragma once

#include "server/accounts.h"
#include "server/config.h"
#include "server/fieldrules.h"
#include "server/lobby.h"
#include "server/login.h"
#include "server/password.h"
#include "server/session.h"
#include "server/sqliteaccounts.h"

#include <memory>
#include <string>

// A clock that only moves when told to.
class ManualClock : public ServerClock {
public:
    double now() const override { return wall; }
    double steady() const override { return mono; }
    void advance(double seconds) {
        wall += seconds;
        mono += seconds;
    }
    double wall = 1.8e9; // seconds since 1970
    double mono = 1000.0;
};

class OfflineServer {
public:
    // Reads the field and arrangement from dataDir; ok() tells whether that worked.
    explicit OfflineServer(const std::string& dataDir = "Data", const ServerConfig& config = ServerConfig());

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // A new connection's protocol state, answering through `link`.
    std::shared_ptr<ServerSession> connect(PlayerLink& link) {
        return std::make_shared<ServerSession>(*context_, link);
    }

    ServerConfig config;
    ManualClock clock;
    Lobby& lobby() { return *lobby_; }
    ServerCounters& counters() { return counters_; }
    SqliteAccounts& store() { return store_; }
    ResumeTokens& tokens() { return *tokens_; }
    size_t passwordChecks() const { return logins_->checks; }

private:
    bool ok_ = false;
    std::string error_;
    FieldRules field_;
    SqliteAccounts store_;
    PasswordHasher hasher_{1, 8192}; // the cheapest cost: logins must be fast here
    std::unique_ptr<Authenticator> auth_;
    std::unique_ptr<InlineLogins> logins_;
    std::unique_ptr<Lobby> lobby_;
    LoginBackoff backoff_;
    ServerCounters counters_;
    std::unique_ptr<ResumeTokens> tokens_;
    std::unique_ptr<ServerContext> context_;
};
