// `zelvikfootball-server backup`: a copy of an SQLite database taken while the
// server's store writes results into it is a whole, consistent database.
#include "testserver.h"
#include "toolrun.h"

#include "server/accounts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

// True when stat() succeeds on the path; the tests use it to check that a file was or was not left
// behind.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Each test works in its own directory under /tmp named by the process id, so test processes
// running side by side never share a database or a copy.
class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        dir = "/tmp/zelvik-backup-test-" + std::to_string(::getpid());
        // Removing first means a directory left by an earlier run with the same process id cannot
        // make a copy or a ".part" file seem to exist; the ASSERT stops the test if the shell
        // command fails.
        ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
        db = dir + "/live.db";
    }
    // The result is ignored, so a failed cleanup never fails a test that passed.
    void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir, db;
};

TEST_F(Backup, CopiesTakenWhileResultsAreWrittenAreWholeAndConsistent) {
    std::string error;
    auto store = openAccountStore(db, StoreOptions(), error);
    ASSERT_TRUE(store) << error;
    std::vector<uint32_t> ids;
    // Twenty accounts named b0 to b19; their ids are what the writer thread pairs up.
    for (int i = 0; i < 20; ++i) {
        Account a;
        ASSERT_EQ(store->create("b" + std::to_string(i), "h", a), AccountStore::Create::Created);
        ids.push_back(a.id);
    }
    // Results go on being written, one transaction each, as the server writes them.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The writer picks host and guest from k: k = 0 gives ids[0] against ids[3], and k = 3 gives
    // ids[3] against ids[(21 + 3) % 20] = ids[4].
    std::thread writer([&] {
        for (unsigned k = 0; !stop; ++k) {
            MatchResult r;
            r.host = ids[k % ids.size()];
            r.guest = ids[(k * 7 + 3) % ids.size()];
            if (r.host == r.guest)
                continue;
            // Whenever k is not a multiple of 3 the host wins, so two of every three results are
            // wins and the third a draw; ended grows by one per k, so no two results share a time.
            r.outcome = k % 3 ? MatchOutcome::HostWon : MatchOutcome::Drawn;
            r.reason = "time";
            r.rated = true;
            r.ended = 1.8e9 + k;
            // Only results the store accepted are counted, and the main thread paces its copies by
            // this count.
            if (store->recordResult(r))
                ++written;
        }
    });
    // Starting at -1 lets the first copy pass with any number of matches, including zero.
    long lastMatches = -1;
    for (int i = 0; i < 3; ++i) {
        // Copy i waits for 50, 100 and then 150 accepted results, so each copy is taken later in
        // the writing than the one before.
        while (written < 50 * (i + 1))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string copy = dir + "/copy" + std::to_string(i) + ".db";
        ToolRun run = runServerTool({"backup", copy, "--db", db});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("integrity ok"), std::string::npos) << run.output;
        EXPECT_FALSE(exists(copy + ".part"));
        // A copy is one moment: every match it holds is counted in both players'
        // accounts, and the ranking's kept counts hold every account.
        const long matches = std::stol(sqliteScalar(copy, "SELECT count(*) FROM matches"));
        EXPECT_GT(matches, lastMatches) << "each copy is newer than the last";
        lastMatches = matches;
        // Each match adds one game to both players, so a copy holding 60 matches must show 120
        // games played; a copy that caught a match without its account updates would fail here.
        EXPECT_EQ(sqliteScalar(copy, "SELECT sum(played) FROM accounts"), std::to_string(2 * matches));
        // Twenty accounts were created, so the kept counts sum to 20 in every copy, however many
        // results it holds.
        EXPECT_EQ(sqliteScalar(copy, "SELECT sum(n) FROM rating_buckets"), "20");
        EXPECT_EQ(sqliteScalar(copy, "PRAGMA integrity_check"), "ok");
        // And the server opens it as its own.
        auto reopened = openAccountStore(copy, StoreOptions(), error);
        ASSERT_TRUE(reopened) << error;
        Account found;
        // The account was created as "b7"; looking it up as "B7" must still find it in the copy.
        EXPECT_EQ(reopened->find("B7", found), AccountStore::Lookup::Found);
    }
    stop = true;
    writer.join();
}

TEST_F(Backup, BadRequestsSayWhyAndWriteNothing) {
    std::string error;
    // Opening the store creates the live database; the store it returns is dropped at once.
    ASSERT_TRUE(openAccountStore(db, StoreOptions(), error)) << error;
    const std::string taken = dir + "/taken.db";
    // The file holds "keep", so after all the cases it shows whether the tool overwrote it.
    ASSERT_EQ(std::system(("echo keep > '" + taken + "'").c_str()), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
        std::string mustNotExist;
    };
    // Each case gives the arguments, a piece of text the tool's output must contain, and a path
    // that must not appear afterwards, or an empty string where there is nothing to check.
    const Case cases[] = {
        {"a file that exists", {"backup", taken, "--db", db}, "already exists", ""},
        {"no database there",
         {"backup", dir + "/a.db", "--db", dir + "/none.db"},
         "no database",
         dir + "/a.db"},
        {"a PostgreSQL database",
         {"backup", dir + "/b.db", "--db", "postgresql://u@127.0.0.1:1/x"},
         "pg_dump",
         dir + "/b.db"},
        {"no file named", {"backup", "--db", db}, "no FILE", ""},
        {"an unknown flag", {"backup", dir + "/c.db", "--fast"}, "unexpected --fast", dir + "/c.db"},
    };
    for (const Case& c : cases) {
        ToolRun run = runServerTool(c.args);
        EXPECT_NE(run.status, 0) << c.what;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
        // The "already exists" case names a file that is meant to exist, and the case without a
        // FILE names no target, so both skip this check.
        if (!c.mustNotExist.empty()) {
            EXPECT_FALSE(exists(c.mustNotExist)) << c.what;
        }
    }
    // After every case has run, the taken file must still read "keep".
    std::ifstream kept(taken);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "keep") << "the existing file is left as it was";
    // Asking to back up a database that is not there must not create an empty one at that path.
    EXPECT_FALSE(exists(dir + "/none.db")) << "a missing database is not made";
}

} // namespace
