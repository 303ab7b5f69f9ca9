// A private PostgreSQL server for a test: initdb in a scratch folder, then
// postgres on a loopback port picked here, stopped by its own pid. PostgreSQL
// refuses to run as root, so under root (CI) it runs as the "postgres" user
// the Debian package makes; otherwise as the current user.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class PgServer {
public:
    PgServer() = default;
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // The folder with initdb and postgres; empty when PostgreSQL is not installed.
    static std::string binDir();

    // initdb (a password-protected superuser) and start; false with the reason.
    // fsync off suits tests; benchmarks keep it on.
    bool start(std::string& error, bool fsync = false);
    void stop();

    uint16_t port() const { return port_; }
    const std::string& user() const { return user_; }
    // The --db URL of a database (created by createDatabase) and the file with the password.
    std::string url(const std::string& db) const;
    const std::string& passwordFile() const { return passwordFile_; }
    // The server flags for that database.
    std::vector<std::string> serverArgs(const std::string& db) const;

    bool createDatabase(const std::string& db, std::string& error);
    // The first column of the first row as text ("" when none; "error: ..." on failure),
    // with $1, $2... bound to params.
    std::string query(const std::string& db, const std::string& sql,
                      const std::vector<std::string>& params = {}) const;

private:
    bool runAs(const std::vector<std::string>& argv, bool wait, pid_t* child, const std::string& log) const;

    std::string dir_, data_, passwordFile_, user_ = "zelvik", password_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool dropUser_ = false;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};
