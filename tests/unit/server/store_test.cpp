// The accounts store on both of its backends: an SQLite file and a PostgreSQL
// server of the test's own. The same cases run on each.
#include "pgserver.h"

#include "rating/matchrating.h"
#include "server/accounts.h"
#include "server/pgaccounts.h"
#include "server/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Skip message shared by both fixtures. It is shown when TestDatabase::missing finds no PostgreSQL
// binaries, so a machine without the server skips those cases rather than failing them.
const char* const noPostgres =
    "PostgreSQL is not installed (no initdb and postgres under /usr/lib/postgresql/*/bin "
    "or on PATH); scripts/install-packages installs it";

// One database of either kind, made for one test and queried behind the store's back.
class TestDatabase {
public:
    // Only records the backend kind. Nothing exists on disk or on a server until make() runs, and
    // SetUp calls make() before any case touches the database.
    explicit TestDatabase(const std::string& kind) : kind_(kind) {}
    // For SQLite, removes the database file and the "-wal" and "-shm" side files that SQLite may
    // leave next to it. Removing a file that was never made just fails quietly. PostgreSQL needs
    // nothing removed here.
    ~TestDatabase() {
        if (kind_ == "sqlite")
            for (const char* suffix : {"", "-wal", "-shm"})
                std::remove((path_ + suffix).c_str());
    }

    // False (with the reason) when it cannot be made; skip() says whether that is
    // because PostgreSQL is not there at all.
    bool make(std::string& error) {
        // The file name joins the process id and a per-process serial, so every database in one
        // run gets its own file. For example, pid 4242 making its third database gets
        // "/tmp/zelvik-store-4242-2.db". A leftover file of that name is removed first, so the
        // store always starts from an empty schema.
        if (kind_ == "sqlite") {
            path_ =
                "/tmp/zelvik-store-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++) + ".db";
            std::remove(path_.c_str());
            // For SQLite the database string handed to openAccountStore is the plain file path,
            // and no options are needed.
            db_ = path_;
            return true;
        }
        // The || short-circuits, so the database is created only once the server has started.
        // Whichever step fails leaves its reason in error for SetUp to print.
        if (!pg_.start(error) || !pg_.createDatabase("zelvik", error))
            return false;
        // The URL carries no password. The password reaches the store only through
        // options_.passwordFile, which open() passes along. The password-file test expects a URL
        // holding a password to be refused.
        db_ = pg_.url("zelvik");
        options_.passwordFile = pg_.passwordFile();
        return true;
    }
    // Only PostgreSQL can be missing, and only when PgServer finds no directory holding its
    // binaries. SQLite is linked into the test and never reports missing.
    static bool missing(const std::string& kind) {
        return kind == "postgresql" && PgServer::binDir().empty();
    }

    // Each call opens a separate store on the same database. Tests call it twice to stand in for
    // two server instances sharing one database.
    std::unique_ptr<AccountStore> open(std::string& error) const {
        return openAccountStore(db_, options_, error);
    }
    const std::string& db() const { return db_; }
    // Returned by reference so a test can change the options, such as the number of connections,
    // before calling open().
    StoreOptions& options() { return options_; }
    PgServer& pg() { return pg_; }
    bool sqlite() const { return kind_ == "sqlite"; }

    // The first column of the first row as text; $1, $2... bound in order.
    std::string query(const std::string& sql, const std::vector<std::string>& params = {}) const {
        if (!sqlite())
            return pg_.query("zelvik", sql, params);
        sqlite3* h = nullptr;
        std::string out;
        // Opens read-write without SQLITE_OPEN_CREATE. If no store has created the file yet, the
        // open fails and "error: open" is returned instead of an empty database being made.
        if (sqlite3_open_v2(path_.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return "error: open";
        sqlite3_stmt* s = nullptr;
        // If prepare fails, s stays null. The sqlite3_finalize below still runs, and SQLite treats
        // finalizing a null statement as a no-op.
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            out = std::string("error: ") + sqlite3_errmsg(h);
        } else {
            // Parameters are bound by position, i + 1, so "$1" takes params[0]. Every value goes
            // in as text. SQLite's column affinity turns text such as "3" back into a number when
            // it is compared with an INTEGER or REAL column. SQLITE_TRANSIENT makes SQLite copy
            // each string before binding.
            for (size_t i = 0; i < params.size(); ++i)
                sqlite3_bind_text(s, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
            // Steps only once. Only the first column of the first row is ever read; later rows are
            // ignored.
            int rc = sqlite3_step(s);
            // A NULL in that column leaves out empty, which is how the tests read "no start time"
            // or "no rating after" as "".
            if (rc == SQLITE_ROW && sqlite3_column_text(s, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                out = std::string("error: ") + sqlite3_errmsg(h);
        }
        sqlite3_finalize(s);
        sqlite3_close(h);
        return out;
    }

private:
    // kind_ is "sqlite" or "postgresql". path_ is set only for SQLite. db_ is the database string
    // that open() hands to openAccountStore.
    std::string kind_, path_, db_;
    StoreOptions options_;
    PgServer pg_;
    // Shared by every TestDatabase in the process, so file names never repeat within one run even
    // across fixtures.
    static int serial_;
};
int TestDatabase::serial_ = 0;

// Every TEST_P below runs once per backend name given to INSTANTIATE_TEST_SUITE_P at the end of
// the file.
class Store : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Skipping happens before make(), so a missing PostgreSQL never tries to start a server.
        if (TestDatabase::missing(GetParam()))
            GTEST_SKIP() << noPostgres;
        std::string error;
        // An ASSERT inside SetUp ends the test there, so no case body runs against a database that
        // was never made.
        ASSERT_TRUE(db.make(error)) << error;
    }
    // Uses EXPECT rather than ASSERT so the failure is logged and a null pointer is still
    // returned. Each caller then ASSERTs on the pointer itself.
    std::unique_ptr<AccountStore> open() {
        std::string error;
        auto s = db.open(error);
        EXPECT_TRUE(s) << error;
        return s;
    }
    // GetParam() is already usable while a TEST_P fixture is being constructed, so the member can
    // take the backend kind directly.
    TestDatabase db{GetParam()};
};

// Covers names that match without regard to case, persistence across a close, and that a result
// updates both players' counts.
TEST_P(Store, AccountsAreUniqueWithoutCaseAndResultsCountForBoth) {
    Account a, b;
    {
        auto s = open();
        ASSERT_TRUE(s);
        Account found;
        // Each create fills the Account it is given, including a fresh id.
        ASSERT_EQ(s->create("Ann", "hash-a", a), AccountStore::Create::Created);
        ASSERT_EQ(s->create("Bob", "hash-b", b), AccountStore::Create::Created);
        EXPECT_NE(a.id, b.id);
        // "ANN" matches "Ann" without regard to case, so it reports Exists instead of making a
        // second account.
        EXPECT_EQ(s->create("ANN", "hash-x", found), AccountStore::Create::Exists);
        // Names are data, never SQL.
        Account evil;
        // If this name had been run as SQL, the accounts table would be gone. The final count of 3
        // accounts (two players plus this one) shows it was stored as a plain name.
        EXPECT_EQ(s->create("x'); DROP TABLE accounts;--", "h", evil), AccountStore::Create::Created);
        // find matches names without regard to case but returns the name, hash and id exactly as
        // created.
        ASSERT_EQ(s->find("aNn", found), AccountStore::Lookup::Found);
        EXPECT_EQ(found.id, a.id);
        EXPECT_EQ(found.name, "Ann");
        EXPECT_EQ(found.hash, "hash-a");
        EXPECT_EQ(s->find("Cid", found), AccountStore::Lookup::Missing);
        MatchResult r;
        r.host = a.id;
        r.guest = b.id;
        r.outcome = MatchOutcome::GuestWon;
        r.reason = "time";
        // First result: the guest wins, so the host gets one loss and the guest one win.
        ASSERT_TRUE(s->recordResult(r));
        r.outcome = MatchOutcome::Drawn;
        ASSERT_TRUE(s->recordResult(r));
        // With an unknown guest the call fails, and the matches count of 2 below shows no partial
        // row was kept.
        r.guest = 999999; // no such account: nothing of it is kept
        EXPECT_FALSE(s->recordResult(r));
        // Closed and dropped at the end of this scope. The reopen below then shows that accounts
        // and counts were kept in the database, not in the store's memory.
        s->close();
    }
    auto s = open();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->find("ann", a), AccountStore::Lookup::Found);
    ASSERT_EQ(s->find("bob", b), AccountStore::Lookup::Found);
    // The host account played both results: it lost the first (GuestWon) and drew the second.
    EXPECT_EQ(a.stats.played, 2u);
    EXPECT_EQ(a.stats.lost, 1u);
    EXPECT_EQ(a.stats.drawn, 1u);
    EXPECT_EQ(a.stats.won, 0u);
    EXPECT_EQ(b.stats.played, 2u);
    EXPECT_EQ(b.stats.won, 1u);
    EXPECT_EQ(db.query("SELECT count(*) FROM matches"), "2");
    EXPECT_EQ(db.query("SELECT count(*) FROM accounts"), "3");
}

// For each case, checks that the stored match row holds exactly the values that were passed in,
// with times converted to milliseconds.
TEST_P(Store, AMatchRowKeepsPlayersScoreEndReasonAndTimes) {
    auto s = open();
    ASSERT_TRUE(s);
    Account a, b;
    ASSERT_EQ(s->create("Host", "h", a), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Guest", "h", b), AccountStore::Create::Created);
    struct Case {
        MatchOutcome outcome;
        uint32_t hostScore, guestScore;
        const char* reason;
        double started, ended;
        const char *outcomeText, *startedText;
    };
    // ended_ms is seconds × 1000 rounded. For example, 1.8e9 + 1200.25 gives 1800001200250, and
    // 1.8e9 + 5 started gives "1800000005000". A start of 0.0 must be stored as NULL, which
    // query() returns as "".
    const Case cases[] = {
        {MatchOutcome::HostWon, 3, 1, "time", 1.8e9, 1.8e9 + 1200.25, "host", "1800000000000"},
        {MatchOutcome::GuestWon, 0, 0, "capitulation", 1.8e9 + 5, 1.8e9 + 6.5, "guest", "1800000005000"},
        // A match that never started has no start time.
        {MatchOutcome::Drawn, 2, 2, "shutdown", 0.0, 1.8e9 + 9, "draw", ""},
    };
    for (const Case& k : cases) {
        MatchResult r;
        r.host = a.id;
        r.guest = b.id;
        r.hostScore = k.hostScore;
        r.guestScore = k.guestScore;
        r.outcome = k.outcome;
        r.reason = k.reason;
        r.started = k.started;
        r.ended = k.ended;
        ASSERT_TRUE(s->recordResult(r)) << k.reason;
        // end_reason differs in every case, so it picks out the row just written.
        std::vector<std::string> where = {k.reason};
        const std::string row = " FROM matches WHERE end_reason = $1";
        EXPECT_EQ(db.query("SELECT host" + row, where), std::to_string(a.id));
        EXPECT_EQ(db.query("SELECT guest" + row, where), std::to_string(b.id));
        EXPECT_EQ(db.query("SELECT host_score" + row, where), std::to_string(k.hostScore));
        EXPECT_EQ(db.query("SELECT guest_score" + row, where), std::to_string(k.guestScore));
        // The outcome is stored as text: "host", "guest" or "draw".
        EXPECT_EQ(db.query("SELECT outcome" + row, where), k.outcomeText);
        EXPECT_EQ(db.query("SELECT started_ms" + row, where), k.startedText);
        EXPECT_EQ(db.query("SELECT ended_ms" + row, where),
                  std::to_string(static_cast<int64_t>(k.ended * 1000 + 0.5)));
    }
    // The host played all three cases, so its played count is 3.
    EXPECT_EQ(db.query("SELECT played FROM accounts WHERE id = $1", {std::to_string(a.id)}), "3");
}

// A database marked with a schema version newer than the code knows must be refused when opened.
TEST_P(Store, NewerSchemaIsRefused) {
    {
        // Opening once creates the schema at the current version, so there is something to mark as
        // newer.
        auto s = open();
        ASSERT_TRUE(s);
        s->close();
    }
    std::string set = db.sqlite() ? db.query("PRAGMA user_version = 99")
                                  : db.query("UPDATE schema_version SET version = 99");
    ASSERT_EQ(set.rfind("error", 0), std::string::npos) << set;
    std::string error;
    // The open must fail, with an error that says the schema is newer.
    EXPECT_FALSE(db.open(error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST_P(Store, ManyThreadsRegisterTheSameNamesOnce) {
    // The login workers call the store side by side; every name is created
    // exactly once and every thread then finds the same account.
    auto s = open();
    ASSERT_TRUE(s);
    // 8 threads each try all 40 names. Each name must be created once and reported as Exists 7
    // times: 40 created and 280 existing in total.
    const int threads = 8, names = 40;
    std::atomic<int> created{0}, exists{0}, failed{0};
    // seen[t][n] is the id thread t found for name n. It stays 0 if the lookup failed.
    std::vector<std::vector<uint32_t>> seen(threads, std::vector<uint32_t>(names));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int n = 0; n < names; ++n) {
                Account a;
                switch (s->create("name" + std::to_string(n), "h", a)) {
                case AccountStore::Create::Created:
                    ++created;
                    break;
                case AccountStore::Create::Exists:
                    ++exists;
                    break;
                case AccountStore::Create::Failed:
                    ++failed;
                    break;
                }
                // The lookup uses upper case, so it also goes through the case-blind match after a
                // concurrent create.
                if (s->find("NAME" + std::to_string(n), a) == AccountStore::Lookup::Found)
                    seen[t][n] = a.id;
            }
        });
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(created.load(), names);
    EXPECT_EQ(exists.load(), names * (threads - 1));
    EXPECT_EQ(failed.load(), 0);
    // Every thread must have found the same id for every name.
    for (int t = 1; t < threads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    // A non-zero id shows the lookups really found something and did not all leave the default 0.
    EXPECT_NE(seen[0][0], 0u);
}

TEST_P(Store, RatedResultsMoveBothRatingsInTheSameWriteAndOthersOnlyCount) {
    auto s = open();
    ASSERT_TRUE(s);
    Account a, b;
    ASSERT_EQ(s->create("Ann", "h", a), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Bob", "h", b), AccountStore::Create::Created);
    // Only the rating is checked here. The deviation and volatility of a new account are checked
    // through the hostBefore and guestBefore comparisons against default Standings below.
    EXPECT_EQ(a.rating.rating, 1500.0) << "a new account starts at 1500 / 350 / 0.06";
    const double day = 86400.0, t0 = 1.8e9;
    struct Case {
        const char* what;
        MatchOutcome outcome;
        bool rated;
        double ended; // seconds since 1970
    };
    // Times are in seconds, and the store works in milliseconds. The unrated case still counts as
    // played but leaves both ratings and ratedMs unchanged.
    const Case cases[] = {
        {"a first match, won by the guest", MatchOutcome::GuestWon, true, t0},
        {"given up before both kicked", MatchOutcome::HostWon, false, t0 + day},
        {"a draw 40 days on: the pause widens both first", MatchOutcome::Drawn, true, t0 + 40 * day},
        {"won by the host the same day", MatchOutcome::HostWon, true, t0 + 40 * day + 60},
    };
    // Default Standings must equal a new account's rating, because the first hostBefore is
    // compared with them. They change only on rated cases, as rateMatch computes.
    rating::Standing ann, bob; // kept here the way the store must keep them
    // A rated flag reads back as integer text "1" from SQLite and as boolean text "t" from
    // PostgreSQL. Unrated reads as "0" or "f".
    std::string rated = db.sqlite() ? "1" : "t";
    int played = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MatchResult r;
        r.host = a.id;
        r.guest = b.id;
        r.outcome = k.outcome;
        r.reason = k.rated ? "time" : "capitulation";
        r.ended = k.ended;
        r.rated = k.rated;
        r.record = "1800000000000-7.zfr";
        RatingChange change;
        ASSERT_TRUE(s->recordResult(r, change));
        ++played;
        EXPECT_EQ(change.rated, k.rated);
        EXPECT_EQ(change.hostBefore.rating, ann.rating.rating);
        EXPECT_EQ(change.guestBefore.rating, bob.rating.rating);
        // ended is a whole number of seconds in every case, so this truncation gives the same
        // milliseconds the store keeps. For example, t0 gives 1800000000000.
        const int64_t ms = static_cast<int64_t>(k.ended * 1000);
        if (k.rated) {
            // The host's score for the rating: 1 for a host win, 0.5 for a draw, 0 for a guest
            // win.
            const double hostScore = k.outcome == MatchOutcome::HostWon ? 1.0
                                     : k.outcome == MatchOutcome::Drawn ? 0.5
                                                                        : 0.0;
            const rating::PairResult want = rating::rateMatch(ann, bob, hostScore, ms);
            // Both players' ratedMs moves to the match time, and the gap before the next rated
            // match is measured from there.
            ann = {want.host, ms};
            bob = {want.guest, ms};
        }
        // Compares against the expected standings, within 1e-9 for rating and deviation and 1e-12
        // for volatility.
        EXPECT_NEAR(change.hostAfter.rating, ann.rating.rating, 1e-9);
        EXPECT_NEAR(change.hostAfter.deviation, ann.rating.deviation, 1e-9);
        EXPECT_NEAR(change.guestAfter.rating, bob.rating.rating, 1e-9);
        EXPECT_NEAR(change.guestAfter.volatility, bob.rating.volatility, 1e-12);
        Account found;
        ASSERT_EQ(s->find("ann", found), AccountStore::Lookup::Found);
        EXPECT_EQ(found.stats.played, static_cast<uint32_t>(played));
        EXPECT_NEAR(found.rating.rating, ann.rating.rating, 1e-9);
        EXPECT_NEAR(found.rating.deviation, ann.rating.deviation, 1e-9);
        EXPECT_NEAR(found.rating.volatility, ann.rating.volatility, 1e-12);
        EXPECT_EQ(found.ratedMs, ann.ratedMs);
        const std::string row = " FROM matches WHERE ended_ms = $1";
        const std::vector<std::string> where = {std::to_string(ms)};
        // Each case has its own ended_ms, so that column picks out the row just written.
        EXPECT_EQ(db.query("SELECT rated" + row, where), k.rated ? rated : (db.sqlite() ? "0" : "f"));
        EXPECT_EQ(db.query("SELECT record" + row, where), "1800000000000-7.zfr");
        if (k.rated) {
            EXPECT_NEAR(std::stod(db.query("SELECT guest_rating_after" + row, where)), bob.rating.rating,
                        1e-6);
            EXPECT_NEAR(std::stod(db.query("SELECT host_rating_before" + row, where)),
                        change.hostBefore.rating, 1e-6);
        } else {
            // An unrated match keeps no rating after, so the column is NULL and reads back as "".
            EXPECT_EQ(db.query("SELECT host_rating_after" + row, where), "");
        }
    }
    // 40 idle days made the draw move Bob (who had lost) up, and the last win
    // moved Ann above where she started.
    EXPECT_GT(ann.rating.rating, 1500.0);
    EXPECT_LT(bob.rating.rating, 1500.0);
}

// The same match written again (an instance ending it for a dead one, a
// restart ending a match whose record had no end): the first write stands.
TEST_P(Store, AResultWrittenAgainUnderItsUidCountsAndRatesOnce) {
    // A second write of a match with the same uid is accepted but changes nothing already stored,
    // apart from filling in a record the first write lacked.
    auto s = open();
    ASSERT_TRUE(s);
    Account a, b;
    ASSERT_EQ(s->create("Ann", "h", a), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Bob", "h", b), AccountStore::Create::Created);
    MatchResult r;
    r.host = a.id;
    r.guest = b.id;
    r.hostScore = 2;
    r.outcome = MatchOutcome::HostWon;
    r.reason = "time";
    r.ended = 1.8e9;
    r.rated = true;
    // The uid is built from both account ids and a start time in milliseconds. later copies it, so
    // both writes name the same match.
    r.uid = matchUid(a.id, b.id, 1800000000000ull);
    RatingChange first, again;
    ASSERT_TRUE(s->recordResult(r, first));
    MatchResult later = r;
    later.hostScore = 0;
    later.outcome = MatchOutcome::Drawn;
    later.reason = "shutdown";
    later.rated = false;
    // The instance that ended it for a dead one had no record; the restart
    // that ends it again has, and names it.
    later.record = "1800000000000-7.zfr";
    // The call still succeeds, and the change it returns describes the stored rated match, not the
    // unrated copy just sent.
    ASSERT_TRUE(s->recordResult(later, again));
    EXPECT_EQ(again.rated, true) << "the stored match was rated";
    EXPECT_EQ(again.hostBefore.rating, first.hostBefore.rating);
    EXPECT_EQ(db.query("SELECT count(*) FROM matches"), "1");
    // The end reason of the first write stays, and exactly one row exists.
    EXPECT_EQ(db.query("SELECT end_reason FROM matches"), "time");
    EXPECT_EQ(db.query("SELECT record FROM matches"), "1800000000000-7.zfr");
    // A different record name for the same uid must not replace the one already stored.
    later.record = "1800000000000-8.zfr";
    ASSERT_TRUE(s->recordResult(later, again));
    EXPECT_EQ(db.query("SELECT record FROM matches"), "1800000000000-7.zfr") << "a named record stays";
    Account found;
    ASSERT_EQ(s->find("ann", found), AccountStore::Lookup::Found);
    // Played stays 1 and the rating stays at the first write's result, so the repeated writes
    // neither counted nor rated again.
    EXPECT_EQ(found.stats.played, 1u);
    EXPECT_EQ(found.rating.rating, first.hostAfter.rating);
}

// Ranking order is rating descending, then id descending. Pages after or before a key continue
// that order, and pages past either end are empty.
TEST_P(Store, TheRankingIsPagedByKeyAndPagesPastEitherEndAreEmpty) {
    auto s = open();
    ASSERT_TRUE(s);
    // 250 accounts, ratings in steps of 10 with every fifth two-way tie.
    const int n = 250;
    std::vector<uint32_t> ids;
    for (int i = 0; i < n; ++i) {
        Account a;
        ASSERT_EQ(s->create("p" + std::to_string(i), "h", a), AccountStore::Create::Created);
        ids.push_back(a.id);
        // rating = 1000 + 10 × (i − 1 when i % 5 == 1, else i). For example, i = 0 and i = 1 both
        // get 1000 and i = 5 and i = 6 both get 1050, while i = 249 gets the top rating, 3490.
        const double r = 1000.0 + 10.0 * (i - (i % 5 == 1 ? 1 : 0));
        // Written straight to the table, so the store learns of the new ratings only through the
        // database. The value is bound as text, such as "1000.000000".
        ASSERT_EQ(db.query("UPDATE accounts SET rating = $1 WHERE id = $2",
                           {std::to_string(r), std::to_string(a.id)})
                      .rfind("error", 0),
                  std::string::npos);
    }
    // Walk it all forward from the top, a page of 100 at a time.
    std::vector<RankingRow> all, pageRows;
    // Start at the top, 100 rows per page. Each next page is asked for after the rating and id of
    // the last row collected. The loop stops on the first empty page.
    ASSERT_TRUE(s->ranking(RankingPage::Top, 0, RankingKey(), 100, pageRows));
    while (!pageRows.empty()) {
        all.insert(all.end(), pageRows.begin(), pageRows.end());
        ASSERT_TRUE(
            s->ranking(RankingPage::After, 0, RankingKey{all.back().rating, all.back().id}, 100, pageRows));
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(n));
    for (size_t i = 0; i < all.size(); ++i) {
        // Places must count from 1 with no gaps across page boundaries.
        EXPECT_EQ(all[i].place, i + 1);
        if (i > 0) {
            const bool ordered = all[i - 1].rating > all[i].rating ||
                                 (all[i - 1].rating == all[i].rating && all[i - 1].id > all[i].id);
            EXPECT_TRUE(ordered) << "row " << i;
        }
    }
    // i = 249 holds the one highest rating, so its name comes first.
    EXPECT_EQ(all.front().name, "p249");
    // Back again from the last row.
    ASSERT_TRUE(
        s->ranking(RankingPage::Before, 0, RankingKey{all.back().rating, all.back().id}, 100, pageRows));
    ASSERT_EQ(pageRows.size(), 100u);
    EXPECT_EQ(pageRows.front().id, all[n - 101].id);
    EXPECT_EQ(pageRows.front().place, static_cast<uint32_t>(n - 100));
    EXPECT_EQ(pageRows.back().id, all[n - 2].id);
    // Around a player in the middle: ten on each side.
    const RankingRow& middle = all[120];
    // Around needs only an account id; the key and count are ignored here. Index 120 is place 121,
    // with rankingAround rows on each side.
    ASSERT_TRUE(s->ranking(RankingPage::Around, middle.id, RankingKey(), 0, pageRows));
    ASSERT_EQ(pageRows.size(), 2 * rankingAround + 1);
    EXPECT_EQ(pageRows[rankingAround].id, middle.id);
    EXPECT_EQ(pageRows[rankingAround].place, 121u);
    EXPECT_EQ(pageRows.front().id, all[110].id);
    // Around the first and the last: the side beyond the end is short.
    ASSERT_TRUE(s->ranking(RankingPage::Around, all.front().id, RankingKey(), 0, pageRows));
    ASSERT_EQ(pageRows.size(), rankingAround + 1);
    EXPECT_EQ(pageRows.front().place, 1u);
    ASSERT_TRUE(s->ranking(RankingPage::Around, all.back().id, RankingKey(), 0, pageRows));
    ASSERT_EQ(pageRows.size(), rankingAround + 1);
    EXPECT_EQ(pageRows.back().place, static_cast<uint32_t>(n));
    // An unknown account makes Around fail rather than return an empty page.
    EXPECT_FALSE(s->ranking(RankingPage::Around, 999999, RankingKey(), 0, pageRows)) << "no such account";
    struct Out {
        const char* what;
        RankingPage page;
        RankingKey key;
        uint32_t count;
    };
    // Each of these asks for rows that do not exist and must succeed with an empty page. ±1e300
    // lies beyond every rating.
    const Out empty[] = {
        {"after the last row", RankingPage::After, {all.back().rating, all.back().id}, 100},
        {"before the first row", RankingPage::Before, {all.front().rating, all.front().id}, 100},
        {"after a key below every rating", RankingPage::After, {-1e300, 0}, 100},
        {"before a key above every rating", RankingPage::Before, {1e300, 0}, 100},
        {"no rows asked for", RankingPage::Top, {}, 0},
    };
    for (const Out& k : empty) {
        // Filled beforehand so the check proves ranking clears its output rather than leaving old
        // rows in it.
        pageRows.assign(3, RankingRow());
        EXPECT_TRUE(s->ranking(k.page, 0, k.key, k.count, pageRows)) << k.what;
        EXPECT_TRUE(pageRows.empty()) << k.what;
    }
    // Asking for 5000 rows gets at most maxRankingRows.
    ASSERT_TRUE(s->ranking(RankingPage::Top, 0, RankingKey(), 5000, pageRows));
    EXPECT_EQ(pageRows.size(), maxRankingRows) << "a page is never longer";
}

// Places come from counts kept beside the accounts: they must stay right when
// ratings move, in bulk or through results that two stores (two server
// instances) write at the same time, across points and hundreds.
TEST_P(Store, PlacesFromTheKeptCountsStayRightUnderConcurrentResults) {
    // Two stores on one database. Results are written through both at once.
    auto first = open(), second = open();
    ASSERT_TRUE(first && second);
    const int n = 160;
    std::vector<uint32_t> ids;
    for (int i = 0; i < n; ++i) {
        Account a;
        ASSERT_EQ(first->create("r" + std::to_string(i), "h", a), AccountStore::Create::Created);
        ids.push_back(a.id);
    }
    // One statement spreads them over many points and hundreds, with ties,
    // both ends of the range and past them.
    ASSERT_EQ(db.query("UPDATE accounts SET rating = CASE WHEN id % 40 = 1 THEN 5000 WHEN id % 40 = 2 THEN 0"
                       " WHEN id % 40 = 3 THEN 5200.5 WHEN id % 40 = 4 THEN -3 ELSE 800 + (id * 37) % 1500 +"
                       " (id % 3) * 0.5 END")
                  .rfind("error", 0),
              std::string::npos);
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    // Four writers, 25 rated results each. Even threads write through first and odd ones through
    // second.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            AccountStore& s = t % 2 ? *second : *first;
            uint32_t seed = 12345u + static_cast<uint32_t>(t);
            for (int k = 0; k < 25; ++k) {
                // A linear congruential step in 32-bit unsigned arithmetic, seeded per thread, so
                // every run writes the same players and outcomes.
                seed = seed * 1103515245u + 12345u;
                MatchResult r;
                r.host = ids[(seed >> 8) % n];
                r.guest = ids[(seed >> 16) % n];
                // A player never meets itself. On a clash the guest moves to the next id, wrapping
                // at n.
                if (r.host == r.guest)
                    r.guest = ids[((seed >> 16) + 1) % n];
                // About one result in three is a host win and the rest are guest wins.
                r.outcome = (seed >> 4) % 3 == 0 ? MatchOutcome::HostWon : MatchOutcome::GuestWon;
                r.reason = "time";
                r.ended = 1.8e9 + k;
                r.rated = true;
                if (!s.recordResult(r))
                    ++failed;
            }
        });
    for (std::thread& w : writers)
        w.join();
    EXPECT_EQ(failed.load(), 0) << "no result may fail on the counts' locks";
    // Every account's own place against a plain count of the rows above it.
    for (uint32_t id : ids) {
        std::vector<RankingRow> rows;
        ASSERT_TRUE(first->ranking(RankingPage::Around, id, RankingKey(), 0, rows));
        auto self = std::find_if(rows.begin(), rows.end(), [&](const RankingRow& r) { return r.id == id; });
        ASSERT_NE(self, rows.end());
        const std::string above = db.query("SELECT count(*) FROM accounts a, accounts b WHERE b.id = $1 AND"
                                           " (a.rating > b.rating OR (a.rating = b.rating AND a.id > b.id))",
                                           {std::to_string(id)});
        ASSERT_EQ(self->place, std::stoul(above) + 1) << "account " << id;
    }
    // Both tables of kept counts must add up to the 160 accounts.
    EXPECT_EQ(db.query("SELECT sum(n) FROM rating_buckets"), std::to_string(n));
    EXPECT_EQ(db.query("SELECT sum(n) FROM rating_blocks"), std::to_string(n));
    // For SQLite the point of a rating is its integer part clamped to 0..5000, so −3 falls in 0
    // and 5200.5 in 5000. PostgreSQL computes it with the rating_bucket function.
    const std::string bucket =
        db.sqlite() ? "max(0, min(5000, CAST(rating AS INTEGER)))" : "rating_bucket(rating)";
    // Adds up the rows of rating_buckets for each point and counts the points whose total differs
    // from the accounts really at that point. The count must be 0.
    EXPECT_EQ(db.query("SELECT count(*) FROM (SELECT bucket, sum(n) AS n FROM rating_buckets GROUP BY bucket)"
                       " b WHERE n <> (SELECT count(*) FROM accounts WHERE " +
                       bucket + " = b.bucket)"),
              "0")
        << "each point's count is the accounts in it";
}

// Sanctions, reports, blocks and a new password, as the admin command, the
// servers' feed and the players' own requests use them.
TEST_P(Store, SanctionsReportsBlocksAndPasswordsOnBothBackends) {
    auto s = open();
    ASSERT_TRUE(s);
    Account ann, bob;
    ASSERT_EQ(s->create("Ann", "h1", ann), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Bob", "h2", bob), AccountStore::Create::Created);
    // Starts at a non-zero value, so reading 0 shows lastSanction wrote 0 when nothing is stored.
    uint64_t last = 99;
    ASSERT_TRUE(s->lastSanction(last));
    EXPECT_EQ(last, 0u);
    const int64_t t0 = 1800000000000;
    struct Given {
        SanctionKind kind;
        int64_t until;
        const char* reason;
    };
    // In storing order: a mute for 10 minutes, a permanent ban, a kick, an unban, and then a
    // one-day ban. An until of 0 means no end.
    const Given given[] = {{SanctionKind::Mute, t0 + 600000, "spam"},
                           {SanctionKind::Ban, 0, "cheating; it's \"bad\""},
                           {SanctionKind::Kick, 0, "bye"},
                           {SanctionKind::Unban, 0, "lifted"},
                           {SanctionKind::Ban, t0 + 86400000, "again"}};
    std::vector<uint64_t> ids;
    for (const Given& g : given) {
        Sanction x;
        x.account = ann.id;
        x.kind = g.kind;
        x.untilMs = g.until;
        x.reason = g.reason;
        x.author = "kim";
        x.createdMs = t0;
        ASSERT_TRUE(s->addSanction(x));
        // addSanction fills in the id of the stored sanction.
        ids.push_back(x.id);
    }
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_GT(ids[i], ids[i - 1]) << "sanctions are numbered in the order they were stored";
    std::vector<Sanction> after;
    // Returns up to 2 sanctions whose id is after ids[1], oldest first: the kick and the unban.
    // Each comes with the account's name filled in.
    ASSERT_TRUE(s->sanctionsAfter(ids[1], 2, after));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].id, ids[2]);
    EXPECT_EQ(after[0].kind, SanctionKind::Kick);
    EXPECT_EQ(after[0].name, "Ann");
    EXPECT_EQ(after[1].kind, SanctionKind::Unban);
    std::vector<Sanction> all, latest;
    ASSERT_TRUE(s->sanctionsOf(ann.id, all));
    // Newest first: index 0 is the one-day ban and index 3 is the permanent ban, given second.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.front().reason, "again") << "newest first";
    EXPECT_EQ(all[3].reason, "cheating; it's \"bad\"") << "text comes back as it went in";
    EXPECT_EQ(all[3].untilMs, 0) << "for good";
    EXPECT_EQ(all[3].author, "kim");
    EXPECT_EQ(all[3].createdMs, t0);
    ASSERT_TRUE(s->latestSanctions(ann.id, latest));
    // One second on, the later one-day ban applies after the unban and the 10-minute mute still
    // holds. Two days on, both have ended.
    Restrictions now = restrictionsAt(latest, t0 + 1000);
    EXPECT_TRUE(now.banned);
    EXPECT_EQ(now.banUntilMs, t0 + 86400000);
    EXPECT_EQ(now.banReason, "again");
    EXPECT_EQ(now.muteUntilMs, t0 + 600000);
    now = restrictionsAt(latest, t0 + 2 * 86400000);
    EXPECT_FALSE(now.banned) << "a ban ends";
    EXPECT_EQ(now.muteUntilMs, 0) << "so does a mute";
    // An account with no sanctions gets an empty list.
    ASSERT_TRUE(s->latestSanctions(bob.id, latest));
    EXPECT_TRUE(latest.empty());

    Report r;
    r.reporter = bob.id;
    r.account = ann.id;
    r.reason = "insults";
    r.chat = "Ann: you fool\nBob: stop\n";
    r.createdMs = t0;
    // addReport fills in a non-zero id.
    ASSERT_TRUE(s->addReport(r));
    EXPECT_NE(r.id, 0u);
    std::vector<Report> reports;
    // reports(0, …) lists reports on any account, with both names joined in. Given an account id,
    // it lists only reports on that account.
    ASSERT_TRUE(s->reports(0, reports));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reporterName, "Bob");
    EXPECT_EQ(reports[0].accountName, "Ann");
    EXPECT_EQ(reports[0].chat, r.chat);
    ASSERT_TRUE(s->reports(bob.id, reports));
    EXPECT_TRUE(reports.empty()) << "none on Bob";

    std::vector<std::pair<uint32_t, std::string>> blocks;
    ASSERT_TRUE(s->setBlock(ann.id, bob.id, true, t0));
    // Blocking the same pair twice succeeds and still leaves one row.
    ASSERT_TRUE(s->setBlock(ann.id, bob.id, true, t0)) << "blocking twice is once";
    ASSERT_TRUE(s->blocksOf(ann.id, blocks));
    ASSERT_EQ(blocks.size(), 1u);
    // blocksOf returns the blocked account's id and name.
    EXPECT_EQ(blocks[0], std::make_pair(bob.id, std::string("Bob")));
    ASSERT_TRUE(s->setBlock(ann.id, bob.id, false, t0));
    ASSERT_TRUE(s->blocksOf(ann.id, blocks));
    EXPECT_TRUE(blocks.empty());

    ASSERT_TRUE(s->setPasswordHash(bob.id, "h3"));
    Account found;
    ASSERT_EQ(s->find("bob", found), AccountStore::Lookup::Found);
    EXPECT_EQ(found.hash, "h3");
    // Changing the password of an unknown id fails.
    EXPECT_FALSE(s->setPasswordHash(999999, "h4")) << "no such account";
}

// A deleted account frees its name and leaves the ranking; the matches it
// played stay, naming it "deleted player".
TEST_P(Store, ADeletedAccountFreesItsNameAndStaysInHistoryAsDeletedPlayer) {
    auto s = open();
    ASSERT_TRUE(s);
    Account ann, bob, cy;
    ASSERT_EQ(s->create("Ann", "h", ann), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Bob", "h", bob), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Cy", "h", cy), AccountStore::Create::Created);
    MatchResult r;
    r.host = ann.id;
    r.guest = bob.id;
    r.outcome = MatchOutcome::HostWon;
    r.reason = "time";
    r.rated = true;
    r.ended = 1.8e9;
    ASSERT_TRUE(s->recordResult(r));
    ASSERT_TRUE(s->setBlock(cy.id, ann.id, true, 1));
    ASSERT_TRUE(s->setBlock(ann.id, cy.id, true, 1));

    // The deletion time is passed in milliseconds. Deleting the same id again fails.
    ASSERT_TRUE(s->deleteAccount(ann.id, 1800000001000));
    EXPECT_FALSE(s->deleteAccount(ann.id, 1800000002000)) << "deleted once";
    Account found;
    EXPECT_EQ(s->find("ann", found), AccountStore::Lookup::Missing) << "the name is free";
    Account again;
    // The freed name can be registered again, case-blind, and gets a fresh id and empty stats.
    ASSERT_EQ(s->create("ANN", "h2", again), AccountStore::Create::Created);
    EXPECT_NE(again.id, ann.id);
    EXPECT_EQ(again.stats.played, 0u) << "a new account, not the old one";

    std::vector<RankingRow> rows;
    ASSERT_TRUE(s->ranking(RankingPage::Top, 0, RankingKey(), 100, rows));
    // The deleted account is left out of the ranking, so places still run 1, 2, 3.
    ASSERT_EQ(rows.size(), 3u) << "Bob, Cy and the new Ann";
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].id, ann.id);
        EXPECT_EQ(rows[i].place, i + 1);
    }
    EXPECT_FALSE(s->ranking(RankingPage::Around, ann.id, RankingKey(), 0, rows)) << "in no ranking";
    // A key below every rating returns all rows above it, and the deleted account is not among
    // them.
    ASSERT_TRUE(s->ranking(RankingPage::Before, 0, RankingKey{-1e300, 0}, 100, rows));
    EXPECT_EQ(rows.size(), 3u) << "not even below the last";
    // The counts still include the deleted row: four accounts were ever made, three live plus one
    // deleted.
    EXPECT_EQ(db.query("SELECT sum(n) FROM rating_buckets"), "4") << "the counts still hold every row";

    std::vector<HistoryRow> history;
    ASSERT_TRUE(s->history(bob.id, 10, history));
    ASSERT_EQ(history.size(), 1u);
    // The match keeps the deleted account's id but shows it under a fixed name. The result, −1, is
    // the loss from the guest's side.
    EXPECT_EQ(history[0].opponent, ann.id);
    EXPECT_EQ(history[0].opponentName, "deleted player");
    EXPECT_EQ(history[0].result, -1) << "the result stays";
    MatchRow m;
    ASSERT_EQ(s->match(history[0].match, m), AccountStore::Lookup::Found);
    EXPECT_EQ(m.hostName, "deleted player");
    EXPECT_EQ(m.guestName, "Bob");
    std::vector<std::pair<uint32_t, std::string>> blocks;
    // Blocks in both directions that involved the deleted account are gone.
    ASSERT_TRUE(s->blocksOf(cy.id, blocks));
    EXPECT_TRUE(blocks.empty()) << "nobody blocks a deleted account";
    EXPECT_EQ(db.query("SELECT count(*) FROM blocks"), "0");
}

TEST_P(Store, AHistoryIsTheLastFiftyMatchesFromThePlayersSide) {
    auto s = open();
    ASSERT_TRUE(s);
    Account a, b, c;
    ASSERT_EQ(s->create("Ann", "h", a), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Bob", "h", b), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Cid", "h", c), AccountStore::Create::Created);
    // 60 matches: Ann hosts Bob on even turns and is Cid's guest on odd ones;
    // the host wins every one, 2 - 1.
    for (int i = 0; i < 60; ++i) {
        MatchResult r;
        r.host = i % 2 ? c.id : a.id;
        r.guest = i % 2 ? a.id : b.id;
        r.hostScore = 2;
        r.guestScore = 1;
        r.outcome = MatchOutcome::HostWon;
        r.reason = "time";
        r.ended = 1.8e9 + i;
        r.rated = i >= 58;
        if (i == 59)
            r.record = "last.zfr";
        ASSERT_TRUE(s->recordResult(r));
    }
    std::vector<HistoryRow> rows;
    // Asking for 500 rows gets at most maxHistoryRows, the 50 named in the test.
    ASSERT_TRUE(s->history(a.id, 500, rows));
    ASSERT_EQ(rows.size(), maxHistoryRows);
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool guest = i % 2 == 0; // the newest (59) was Cid's
        // rows[i] is match 59 − i, newest first. ended 1.8e9 + 59 seconds gives 1800000059000 ms
        // for rows[0].
        EXPECT_EQ(rows[i].endedMs, static_cast<int64_t>((1.8e9 + 59 - static_cast<double>(i)) * 1000)) << i;
        EXPECT_EQ(rows[i].opponentName, guest ? "Cid" : "Bob") << i;
        // A result is 1, 0 or −1 from the player's own side, and ownScore is the player's own
        // score: 1 as guest, 2 as host.
        EXPECT_EQ(rows[i].result, guest ? -1 : 1) << i;
        EXPECT_EQ(rows[i].ownScore, guest ? 1u : 2u) << i;
        EXPECT_EQ(rows[i].rated, i < 2) << i;
        if (i > 0) {
            EXPECT_GT(rows[i - 1].match, rows[i].match);
        }
    }
    EXPECT_EQ(rows[0].record, "last.zfr");
    EXPECT_EQ(rows[1].record, "");
    // Only rated rows carry ratings before and after: rows[0] is match 59, a loss, and rows[1] is
    // match 58, a win.
    EXPECT_LT(rows[0].ratingAfter, rows[0].ratingBefore) << "a rated loss";
    EXPECT_GT(rows[1].ratingAfter, rows[1].ratingBefore) << "a rated win";
    ASSERT_TRUE(s->history(c.id, 10, rows));
    EXPECT_EQ(rows.size(), 10u);
    // An unknown account gives an empty history, not a failure.
    ASSERT_TRUE(s->history(999999, 50, rows));
    EXPECT_TRUE(rows.empty());
}

TEST_P(Store, HistoryPagesByMatchIdRatedMatchesAloneAndOneMatchById) {
    auto s = open();
    ASSERT_TRUE(s);
    Account a, b;
    ASSERT_EQ(s->create("Ann", "h", a), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Bob", "h", b), AccountStore::Create::Created);
    // 160 matches, Ann hosting; every third unrated (107 rated); the last one with a record.
    for (int i = 0; i < 160; ++i) {
        MatchResult r;
        r.host = a.id;
        r.guest = b.id;
        r.hostScore = 1;
        r.outcome = MatchOutcome::HostWon;
        r.reason = "time";
        r.started = 1.8e9 + i - 0.5;
        r.ended = 1.8e9 + i;
        r.rated = i % 3 != 1;
        if (i == 159)
            r.record = "last.zfr";
        ASSERT_TRUE(s->recordResult(r));
    }
    // Pages of 50 by the last id seen walk every match once, newest first.
    std::vector<uint64_t> seen;
    // A default query starts from the newest match. Setting before to the last id seen asks for
    // older matches. With 50 per page, that gives pages of 50, 50, 50 and 10, then an empty page
    // that ends the loop.
    HistoryQuery q;
    for (int page = 0; page < 5; ++page) {
        std::vector<HistoryRow> rows;
        ASSERT_TRUE(s->history(a.id, q, rows));
        for (const HistoryRow& r : rows) {
            if (!seen.empty()) {
                EXPECT_LT(r.match, seen.back());
            }
            seen.push_back(r.match);
        }
        if (rows.empty())
            break;
        q.before = rows.back().match;
    }
    EXPECT_EQ(seen.size(), 160u);

    // The rated ones alone: a hundred of them, all rated, Ann's ratings rising.
    HistoryQuery rated;
    rated.ratedOnly = true;
    // Rated-only history is capped at maxRatingPoints even when more rows are asked for.
    rated.count = 500;
    std::vector<HistoryRow> points;
    ASSERT_TRUE(s->history(a.id, rated, points));
    ASSERT_EQ(points.size(), maxRatingPoints);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_TRUE(points[i].rated) << i;
        if (i > 0) {
            // The host won every rated match, so each rating after is higher than the one before.
            // Listed newest first, the values fall.
            EXPECT_LT(points[i].ratingAfter, points[i - 1].ratingAfter) << "older, so lower: " << i;
        }
    }

    MatchRow m;
    // seen.front() is the newest match, i = 159. Its start, 1.8e9 + 158.5 seconds, is stored as
    // 1800000158500 ms.
    ASSERT_EQ(s->match(seen.front(), m), AccountStore::Lookup::Found);
    EXPECT_EQ(m.id, seen.front());
    EXPECT_EQ(m.hostName, "Ann");
    EXPECT_EQ(m.guestName, "Bob");
    EXPECT_EQ(m.hostScore, 1u);
    EXPECT_EQ(m.outcome, "host");
    EXPECT_EQ(m.endReason, "time");
    EXPECT_TRUE(m.rated);
    EXPECT_EQ(m.hostAfter, points.front().ratingAfter);
    EXPECT_EQ(m.endedMs, static_cast<int64_t>((1.8e9 + 159) * 1000));
    EXPECT_EQ(m.startedMs, static_cast<int64_t>((1.8e9 + 158.5) * 1000));
    EXPECT_EQ(m.record, "last.zfr");
    // Ids that match no row, including 2^63 and the largest uint64_t, must report Missing rather
    // than fail.
    for (uint64_t missing : {uint64_t(0), seen.front() + 1, uint64_t(1) << 63, ~uint64_t(0)})
        EXPECT_EQ(s->match(missing, m), AccountStore::Lookup::Missing) << missing;
}

TEST_P(Store, ResumeTokensAreGoodOnceWhicheverInstanceAsksAndDrainOrdersFollowTheirIds) {
    auto s = open();
    ASSERT_TRUE(s);
    Account ann;
    ASSERT_EQ(s->create("Ann", "h1", ann), AccountStore::Create::Created);
    const int64_t t0 = 1800000000000;
    // Stores a token for the same account under nameKey "ann". A forget time of 0 removes nothing
    // older.
    auto token = [&](const std::string& hash, int64_t expires) {
        StoredToken t;
        t.hash = hash;
        t.account = ann.id;
        t.nameKey = "ann";
        t.expiresMs = expires;
        return s->addResumeToken(t, 0);
    };
    struct Case {
        const char* what;
        std::string hash, nameKey;
        int64_t expires, at;
        TokenVerdict verdict;
    };
    // A token is good only before its expiry: at exactly expiresMs it is Expired. "ffff" is looked
    // up for the case with no stored token. Unless the verdict is Ok, the account comes back as 0.
    const Case cases[] = {
        {"good", "aa01", "ann", t0 + 600000, t0, TokenVerdict::Ok},
        {"never stored", "", "ann", 0, t0, TokenVerdict::Unknown},
        {"at its end", "aa03", "ann", t0 + 600000, t0 + 600000, TokenVerdict::Expired},
        {"another name", "aa04", "bob", t0 + 600000, t0, TokenVerdict::OtherAccount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.hash.empty()) {
            ASSERT_TRUE(token(c.hash, c.expires));
        }
        TokenVerdict v = TokenVerdict::Ok;
        uint32_t account = 99;
        ASSERT_TRUE(s->redeemResumeToken(c.hash.empty() ? "ffff" : c.hash, c.nameKey, c.at, v, account));
        EXPECT_EQ(v, c.verdict);
        EXPECT_EQ(account, c.verdict == TokenVerdict::Ok ? ann.id : 0u);
    }
    // Refused for another name, it stays good for its owner.
    TokenVerdict v = TokenVerdict::Unknown;
    uint32_t account = 0;
    // The refusal for another name did not use the token up, so its owner still redeems it.
    ASSERT_TRUE(s->redeemResumeToken("aa04", "ann", t0, v, account));
    EXPECT_EQ(v, TokenVerdict::Ok);

    // Two instances (two stores on one database) redeem the same tokens side
    // by side: each token is had once.
    auto other = open();
    ASSERT_TRUE(other);
    const int tokens = 30;
    for (int i = 0; i < tokens; ++i)
        ASSERT_TRUE(token("bb" + std::to_string(i), t0 + 600000));
    std::atomic<int> ok{0}, used{0}, failed{0};
    std::vector<std::thread> pool;
    // Four threads, two per store, redeem the same 30 tokens. Each token must come back Ok once
    // and Used three times: 30 Ok and 90 Used.
    for (AccountStore* store : {s.get(), other.get(), s.get(), other.get()})
        pool.emplace_back([&, store] {
            for (int i = 0; i < tokens; ++i) {
                TokenVerdict got = TokenVerdict::Unknown;
                uint32_t id = 0;
                if (!store->redeemResumeToken("bb" + std::to_string(i), "ann", t0, got, id))
                    ++failed;
                else if (got == TokenVerdict::Ok)
                    ++ok;
                else if (got == TokenVerdict::Used)
                    ++used;
            }
        });
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(ok.load(), tokens);
    EXPECT_EQ(used.load(), tokens * 3);
    EXPECT_EQ(failed.load(), 0);

    // A new token forgets those that ended before the given time, not the others.
    StoredToken late;
    late.hash = "cc01";
    late.account = ann.id;
    late.nameKey = "ann";
    late.expiresMs = t0 + 700000;
    // Storing with a time of t0 + 650000 drops every token that expired before then. All the
    // earlier ones expired at t0 + 600000, so only the new token is left.
    ASSERT_TRUE(s->addResumeToken(late, t0 + 650000));
    EXPECT_EQ(db.query("SELECT count(*) FROM resume_tokens"), "1");
    EXPECT_EQ(db.query("SELECT hash FROM resume_tokens"), "cc01");

    // Drain orders follow their ids; an empty instance is every one.
    uint64_t last = 9;
    ASSERT_TRUE(s->lastDrain(last));
    EXPECT_EQ(last, 0u);
    DrainOrder all, west;
    all.author = "kim";
    west.instance = "west";
    west.author = "lee";
    // Written through two stores, the ids still rise in writing order. An empty instance means
    // every instance.
    ASSERT_TRUE(s->addDrain(all, t0) && other->addDrain(west, t0 + 1));
    EXPECT_LT(all.id, west.id);
    std::vector<DrainOrder> after;
    ASSERT_TRUE(s->drainsAfter(all.id, 100, after));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, west.id);
    EXPECT_EQ(after[0].instance, "west");
    EXPECT_EQ(after[0].author, "lee");
    ASSERT_TRUE(s->drainsAfter(0, 100, after));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].instance, "");
    // An empty instance is stored as NULL and read back as "".
    EXPECT_EQ(db.query("SELECT count(*) FROM drains WHERE instance IS NULL"), "1");
    ASSERT_TRUE(s->lastDrain(last));
    EXPECT_EQ(last, west.id);
}

// Tests are named after the backend, such as Backends/Store.Name/sqlite. When PostgreSQL is
// missing, its cases are skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// Builds a database on the first schema by hand, then opens it through the store so it is migrated
// to the current schema.
TEST(SqliteStore, ResultsOfTheFirstSchemaMoveToMatches) {
    std::string path = "/tmp/zelvik-store-old-" + std::to_string(::getpid()) + ".db";
    std::remove(path.c_str());
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    // The first migration's SQLite script, one results row, and user_version 1 make a version-1
    // database. finished is in seconds.
    std::string v1 =
        std::string(migrations[0].sqlite) +
        "INSERT INTO accounts (name, hash, played, won) VALUES ('Ann', 'h', 1, 1), ('Bob', 'h', 1, 0);"
        "INSERT INTO results (host, guest, host_score, guest_score, outcome, reason, finished)"
        " VALUES (1, 2, 4, 2, 'host', 'time', 1700000000);"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(h, v1.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
    std::string error;
    // Opening migrates the database. The old row's counts, won = 1, stay on the account.
    auto s = openAccountStore(path, StoreOptions(), error);
    ASSERT_TRUE(s) << error;
    Account ann;
    ASSERT_EQ(s->find("ann", ann), AccountStore::Lookup::Found);
    EXPECT_EQ(ann.stats.won, 1u);
    s->close();
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // The old score and reason move into matches, and seconds become milliseconds: 1700000000
    // becomes 1700000000000. user_version now equals schemaVersion().
    ASSERT_EQ(sqlite3_prepare_v2(h,
                                 "SELECT host_score || ' ' || end_reason || ' ' || ended_ms || ' ' ||"
                                 " (SELECT user_version FROM pragma_user_version) FROM matches",
                                 -1, &q, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))),
              "4 time 1700000000000 " + std::to_string(schemaVersion()));
    sqlite3_finalize(q);
    EXPECT_NE(sqlite3_exec(h, "SELECT * FROM results", nullptr, nullptr, nullptr), SQLITE_OK)
        << "the old table is gone";
    // Existing accounts start rating where new ones do, never rated.
    ASSERT_EQ(sqlite3_prepare_v2(
                  h,
                  "SELECT rating || ' ' || deviation || ' ' || volatility || ' ' || (rated_ms IS NULL)"
                  " FROM accounts WHERE name = 'Ann'",
                  -1, &q, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))), "1500.0 350.0 0.06 1");
    sqlite3_finalize(q);
    sqlite3_close(h);
    // This test made its own file rather than a TestDatabase, so it removes the file and its side
    // files itself.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::remove((path + suffix).c_str());
}

// Fixture for cases that exist only on PostgreSQL. It skips like Store when the server is missing.
class PostgresStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestDatabase::missing("postgresql"))
            GTEST_SKIP() << noPostgres;
        std::string error;
        ASSERT_TRUE(db.make(error)) << error;
    }
    TestDatabase db{"postgresql"};
};

TEST_F(PostgresStore, PasswordsComeFromAFileOrLibpqButNeverTheUrl) {
    const std::string url = db.db();
    // The same URL with a password in it. Such a URL must be refused, and the password must never
    // appear in an error or a description.
    const std::string withPassword =
        "postgresql://" + db.pg().user() + ":hunter2@127.0.0.1:" + std::to_string(db.pg().port()) + "/zelvik";
    struct Case {
        const char* what;
        std::string url, passwordFile;
        const char* error; // empty: it opens
    };
    std::string loose = db.pg().passwordFile() + "-loose";
    // The temporary stream is flushed and closed at the end of this statement, before chmod runs.
    std::ofstream(loose) << "x\n";
    ::chmod(loose.c_str(), 0644);
    std::string huge = db.pg().passwordFile() + "-huge";
    // A 5000-byte first line is over the 1024-byte limit in the expected error.
    std::ofstream(huge) << std::string(5000, 'x') << "\n";
    ::chmod(huge.c_str(), 0600);
    std::string wrong = db.pg().passwordFile() + "-wrong";
    std::ofstream(wrong) << "not-the-password\n";
    ::chmod(wrong.c_str(), 0600);
    // An empty expected error means the store must open. Otherwise the open must fail with that
    // text in the error. Every case uses a pool of 2 connections.
    const Case cases[] = {
        {"the right file", url, db.pg().passwordFile(), ""},
        {"a password in the URL", withPassword, db.pg().passwordFile(), "no password in the database URL"},
        {"a password as a URL parameter", url + "?password=hunter2", db.pg().passwordFile(),
         "no password in the database URL"},
        {"a file others may read", url, loose, "may be read by others"},
        {"a first line longer than any password", url, huge, "longer than 1024 bytes"},
        {"a missing file", url, db.pg().passwordFile() + "-none", "cannot read the password file"},
        {"the wrong password", url, wrong, "password authentication failed"},
        {"no such database",
         "postgresql://" + db.pg().user() + "@127.0.0.1:" + std::to_string(db.pg().port()) + "/nope",
         db.pg().passwordFile(), "does not exist"},
        {"not a URL libpq reads", "postgresql://[::1", db.pg().passwordFile(), "IPv6"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        StoreOptions o;
        o.passwordFile = k.passwordFile;
        o.connections = 2;
        std::string error;
        auto s = openAccountStore(k.url, o, error);
        if (!*k.error) {
            EXPECT_TRUE(s) << error;
            continue;
        }
        EXPECT_FALSE(s);
        EXPECT_NE(error.find(k.error), std::string::npos) << error;
        // Whatever failed, the error text never repeats the password from the URL.
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << "the password is never repeated";
    }
    // Nor is it shown in a log line.
    EXPECT_EQ(describeDatabase(withPassword),
              "postgresql://" + db.pg().user() + "@127.0.0.1:" + std::to_string(db.pg().port()) + "/zelvik");
}

TEST_F(PostgresStore, LibpqEnvironmentGivesThePassword) {
    // Reads the first line of the password file and hands it to libpq through PGPASSWORD. The
    // options give no password file.
    std::ifstream in(db.pg().passwordFile());
    std::string password;
    std::getline(in, password);
    ::setenv("PGPASSWORD", password.c_str(), 1);
    std::string error;
    auto s = openAccountStore(db.db(), StoreOptions(), error);
    ::unsetenv("PGPASSWORD");
    EXPECT_TRUE(s) << error;
}

TEST_F(PostgresStore, ACutConnectionIsMadeAgainAndNoResultIsCountedTwice) {
    std::string error;
    // With a pool of one connection, terminating that one backend forces the next call to connect
    // again.
    db.options().connections = 1;
    auto s = db.open(error);
    ASSERT_TRUE(s) << error;
    Account a, b;
    ASSERT_EQ(s->create("Ann", "h", a), AccountStore::Create::Created);
    ASSERT_EQ(s->create("Bob", "h", b), AccountStore::Create::Created);
    // Terminates every backend with the store's application name and counts them. "1" shows the
    // store's single connection existed.
    const std::string cut = "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                            " WHERE application_name = 'zelvikfootball-server'";
    ASSERT_EQ(db.query(cut), "1");
    MatchResult r;
    r.host = a.id;
    r.guest = b.id;
    r.outcome = MatchOutcome::HostWon;
    r.reason = "time";
    EXPECT_TRUE(s->recordResult(r)) << "written on a new connection";
    // The same count after the write shows a new connection was made and is now in use.
    ASSERT_EQ(db.query(cut), "1");
    Account found;
    EXPECT_EQ(s->find("ann", found), AccountStore::Lookup::Found);
    EXPECT_EQ(found.stats.played, 1u);
    EXPECT_EQ(found.stats.won, 1u);
    // The write after the reconnect was counted once, as the single match row shows.
    EXPECT_EQ(db.query("SELECT count(*) FROM matches"), "1");
    // A rated result written on the second try is rated once.
    r.rated = true;
    r.ended = 1.8e9;
    RatingChange change;
    EXPECT_TRUE(s->recordResult(r, change));
    ASSERT_EQ(db.query(cut), "1");
    // The account's one earlier result was unrated, so its rating is still the default. A single
    // host win from two default standings at that time is the expected outcome.
    const rating::PairResult once = rating::rateMatch({}, {}, 1.0, 1800000000000);
    EXPECT_TRUE(change.rated);
    EXPECT_NEAR(change.hostAfter.rating, once.host.rating, 1e-9);
    ASSERT_EQ(s->find("ann", found), AccountStore::Lookup::Found);
    EXPECT_NEAR(found.rating.rating, once.host.rating, 1e-9);
    // Played is 2, the unrated and the rated result. Together with the rating check, this shows
    // the retried write was counted and rated once.
    EXPECT_EQ(found.stats.played, 2u);
}

TEST_F(PostgresStore, InstancesStartingTogetherMigrateOnce) {
    std::vector<std::unique_ptr<AccountStore>> stores(4);
    std::vector<std::string> errors(stores.size());
    std::vector<std::thread> starting;
    // Four stores open at once on a database with no schema yet. Every one must succeed.
    for (size_t i = 0; i < stores.size(); ++i)
        starting.emplace_back([&, i] { stores[i] = openAccountStore(db.db(), db.options(), errors[i]); });
    for (std::thread& t : starting)
        t.join();
    for (size_t i = 0; i < stores.size(); ++i)
        EXPECT_TRUE(stores[i]) << errors[i];
    // One row in schema_version, at the current version, shows the schema was set up once and not
    // on top of itself.
    EXPECT_EQ(db.query("SELECT version FROM schema_version"), std::to_string(schemaVersion()));
    EXPECT_EQ(db.query("SELECT count(*) FROM schema_version"), "1");
}

} // namespace
