// The server killed with SIGKILL while accounts register and matches end: every
// account and result a client was told about survives, and the database is
// sound. On an SQLite file and on a PostgreSQL server of the test's own.
#include "pgserver.h"
#include "record/record.h"
#include "testserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <thread>

namespace {

// The database behind the server, read by the test.
class Db {
public:
    explicit Db(const std::string& kind) : kind_(kind) {}
    ~Db() { sqlite3_close(db_); }

    // The server flags for it; false when it cannot be made.
    bool make(const ServerProcess& server, std::vector<std::string>& args, std::string& error) {
        if (kind_ == "sqlite") {
            path_ = server.dbPath();
            return true;
        }
        if (!pg_.start(error) || !pg_.createDatabase("zelvik", error))
            return false;
        args = pg_.serverArgs("zelvik");
        return true;
    }

    // The first column of the first row, as text; "" when none. $1, $2... bound in order.
    std::string text(const std::string& sql, const std::vector<int64_t>& args = {}) {
        if (kind_ != "sqlite") {
            std::vector<std::string> params;
            for (int64_t a : args)
                params.push_back(std::to_string(a));
            return pg_.query("zelvik", sql, params);
        }
        if (!db_ && sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return "open failed";
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            return "prepare failed";
        for (size_t i = 0; i < args.size(); ++i)
            sqlite3_bind_int64(s, static_cast<int>(i + 1), args[i]);
        std::string out;
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return out;
    }
    bool sqlite() const { return kind_ == "sqlite"; }

private:
    std::string kind_, path_;
    sqlite3* db_ = nullptr;
    PgServer pg_;
};

class ServerDurability : public ::testing::TestWithParam<std::string> {};

TEST_P(ServerDurability, SigkillKeepsEveryAcknowledgedAccountAndResult) {
    if (GetParam() == "postgresql" && PgServer::binDir().empty())
        GTEST_SKIP()
            << "PostgreSQL is not installed (no initdb and postgres under /usr/lib/postgresql/*/bin or on "
               "PATH); scripts/install-packages installs it";
    ServerProcess server;
    Db db(GetParam());
    std::vector<std::string> args = fastHashArgs, dbArgs;
    std::string error;
    ASSERT_TRUE(db.make(server, dbArgs, error)) << error;
    args.insert(args.end(), dbArgs.begin(), dbArgs.end());
    std::map<std::string, uint32_t> accounts; // acknowledged: name -> id
    std::vector<std::pair<uint32_t, uint32_t>> results;
    int serial = 0;
    const int rounds = 20, burst = 6;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(server.start(args)) << server.log();
        auto fresh = [&](TestClient& c) {
            std::string name = "p" + std::to_string(serial++);
            EXPECT_TRUE(c.connect(server.port()));
            AuthResponse r = c.login(name, "pw-" + name);
            EXPECT_EQ(r.name, name) << c.refusal;
            accounts[name] = r.id;
            return r.id;
        };
        TestClient host, guest;
        uint32_t hostId = fresh(host), guestId = fresh(guest);
        ASSERT_TRUE(playToStart(host, hostId, guest, guestId));

        // Everything at once: a result to write and a burst of registrations.
        guest.send(CmsgCapitulate().encode());
        std::vector<std::unique_ptr<TestClient>> newcomers;
        std::vector<std::string> names;
        for (int i = 0; i < burst; ++i) {
            names.push_back("p" + std::to_string(serial++));
            newcomers.push_back(std::make_unique<TestClient>());
            ASSERT_TRUE(newcomers.back()->connect(server.port()));
            newcomers.back()->send(CmsgAuth(AuthRequest{names.back(), "pw-" + names.back()}).encode());
        }
        // Vary the moment of the kill from round to round.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 8 * 3));
        ASSERT_EQ(server.stop(SIGKILL), 128 + SIGKILL);

        // Whatever reached a client before the kill was acknowledged.
        SmsgEnd end;
        if (guest.waitFor(end, 2.0))
            results.emplace_back(hostId, guestId);
        for (int i = 0; i < burst; ++i) {
            SmsgAuthResponse r;
            if (newcomers[i]->waitFor(r, 2.0))
                accounts[names[i]] = r.id;
        }
    }
    EXPECT_GT(results.size(), 0u) << "no match ended before a kill: the test proves little";
    RecordProperty("acknowledgedResults", static_cast<int>(results.size()));
    RecordProperty("acknowledgedAccounts", static_cast<int>(accounts.size()));

    if (db.sqlite()) {
        EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    }
    // Accounts made just before a kill may never have been acknowledged; none is missing.
    EXPECT_GE(std::atoll(db.text("SELECT count(*) FROM accounts").c_str()),
              static_cast<long long>(accounts.size()));
    for (const auto& a : accounts)
        EXPECT_EQ(db.text("SELECT id FROM accounts WHERE name = '" + a.first + "'"), std::to_string(a.second))
            << a.first;
    for (const auto& r : results)
        EXPECT_NE(db.text("SELECT count(*) FROM matches WHERE host = $1 AND guest = $2", {r.first, r.second}),
                  "0");
    // Counts and match rows were written together or not at all.
    EXPECT_EQ(db.text("SELECT count(*) FROM accounts a WHERE played != "
                      "(SELECT count(*) FROM matches r WHERE r.host = a.id OR r.guest = a.id)"),
              "0");
    // And the server takes the database back, ending the match the last kill
    // cut: every round's match has its one result, ended or cut.
    ASSERT_TRUE(server.start(args)) << server.log();
    EXPECT_EQ(db.text("SELECT count(*) FROM matches"), std::to_string(rounds));
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    const std::string& name = accounts.begin()->first;
    EXPECT_EQ(c.login(name, "pw-" + name).id, accounts.begin()->second) << c.refusal;
}

// A match running when its server is killed has a record without an end: the
// next start writes its result, once, and ends the record.
TEST_P(ServerDurability, AMatchCutByAKillGetsOneResultAtTheNextStart) {
    if (GetParam() == "postgresql" && PgServer::binDir().empty())
        GTEST_SKIP() << "PostgreSQL is not installed; scripts/install-packages installs it";
    ServerProcess server;
    Db db(GetParam());
    std::vector<std::string> args = fastHashArgs, dbArgs;
    std::string error;
    ASSERT_TRUE(db.make(server, dbArgs, error)) << error;
    args.insert(args.end(), dbArgs.begin(), dbArgs.end());
    ASSERT_TRUE(server.start(args)) << server.log();
    TestClient host, guest;
    ASSERT_TRUE(host.connect(server.port()) && guest.connect(server.port()));
    const uint32_t hostId = host.login("ann", "pw-ann").id, guestId = guest.login("bob", "pw-bob").id;
    ASSERT_TRUE(hostId && guestId) << host.refusal << guest.refusal;
    ASSERT_TRUE(playToStart(host, hostId, guest, guestId));
    host.send(CmsgKick(KickRequest{1, Vec2d(5, 5)}).encode());
    SmsgKick kick;
    ASSERT_TRUE(guest.waitFor(kick)) << "the kick is in the record before the kill";
    ASSERT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
    ASSERT_EQ(db.text("SELECT count(*) FROM matches"), "0");

    // Ended before the server listens; and only once, whatever starts come.
    const std::string line = "matches the last run left open: 1 ended now, 0 left";
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(server.start(args)) << server.log();
        const std::string log = server.log();
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << log;
        EXPECT_EQ(db.text("SELECT count(*) FROM matches"), "1") << "start " << start;
        EXPECT_EQ(db.text("SELECT end_reason FROM matches WHERE host = $1 AND guest = $2", {hostId, guestId}),
                  "shutdown");
        EXPECT_EQ(db.text("SELECT played FROM accounts WHERE id = $1", {hostId}), "1");
        ASSERT_EQ(server.stop(SIGTERM), 0);
    }
    // The record is whole now, its kick kept.
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(server.recordsDir()))
        files.push_back(f.path().string());
    ASSERT_EQ(files.size(), 1u);
    record::Record rec;
    ASSERT_TRUE(record::readFile(files[0], rec, error)) << error;
    EXPECT_TRUE(rec.ended && rec.indexed);
    ASSERT_FALSE(rec.entries.empty());
    EXPECT_EQ(rec.entries.front().type, record::kick);
    EXPECT_EQ(rec.entries.back().reasonText, "shutdown");
}

TEST(ServerDatabaseLoss, AResultThatCannotBeSavedIsSaidSoToBothPlayers) {
    if (PgServer::binDir().empty())
        GTEST_SKIP() << "PostgreSQL is not installed; scripts/install-packages installs it";
    PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(error) && pg.createDatabase("zelvik", error)) << error;
    ServerProcess server;
    std::vector<std::string> args = fastHashArgs;
    for (const std::string& a : pg.serverArgs("zelvik"))
        args.push_back(a);
    ASSERT_TRUE(server.start(args)) << server.log();
    TestClient host, guest;
    ASSERT_TRUE(host.connect(server.port()) && guest.connect(server.port()));
    AuthResponse h = host.login("Host", "pw"), g = guest.login("Guest", "pw");
    ASSERT_TRUE(playToStart(host, h.id, guest, g.id));

    // The database goes away mid-match; the match still ends for both.
    pg.stop();
    guest.send(CmsgCapitulate().encode());
    for (TestClient* c : {&host, &guest}) {
        SmsgEnd end;
        ASSERT_TRUE(c->waitFor(end, 20.0));
        bool told = false;
        SmsgChat line;
        while (!told && c->waitFor(line, 5.0))
            told = line.text == "The server could not save this result; it does not count";
        EXPECT_TRUE(told);
    }
    EXPECT_TRUE(server.waitLog("NOT STORED")) << server.log();
    // Logins are refused plainly, not hung.
    TestClient late;
    ASSERT_TRUE(late.connect(server.port()));
    EXPECT_EQ(late.login("Late", "pw").name, "");
    EXPECT_EQ(late.refusal, "The server cannot log you in now; try again later");
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerDurability, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

} // namespace
