// What an operator's Prometheus and load balancer read from the HTTP port:
// /metrics counts what happened, /healthz fails while the database or the bus
// is gone, and neither answers the public.
#include "freeport.h"
#include "server/metrics.h"
#include "testcluster.h"
#include "testserver.h"
#include "webclient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

namespace {

using json = nlohmann::json;

TEST(MetricsPage, WritesPrometheusTextWithCumulativeBucketsAndEscapedLabels) {
    MetricsPage page;
    page.family("zelvik_things_total", "counter", "Things.");
    page.sample("zelvik_things_total", 3, {{"reason", "a \"quoted\"\\back\nslash"}});
    page.sample("zelvik_things_total", 0.1);
    Histogram h;
    for (double s : {0.00005, 0.0003, 0.0003, 2.0, 99.0})
        h.observe(s);
    page.histogram("zelvik_wait_seconds", "Waits.", h);
    const std::string& t = page.text();
    for (const char* line : {
             "# HELP zelvik_things_total Things.\n# TYPE zelvik_things_total counter\n",
             "zelvik_things_total{reason=\"a \\\"quoted\\\"\\\\back\\nslash\"} 3\n",
             "zelvik_things_total 0.1\n",
             "# TYPE zelvik_wait_seconds histogram\n",
             "zelvik_wait_seconds_bucket{le=\"0.0001\"} 1\n",
             "zelvik_wait_seconds_bucket{le=\"0.00025\"} 1\n",
             "zelvik_wait_seconds_bucket{le=\"0.0005\"} 3\n",
             "zelvik_wait_seconds_bucket{le=\"1\"} 3\n",
             "zelvik_wait_seconds_bucket{le=\"10\"} 4\n",
             "zelvik_wait_seconds_bucket{le=\"+Inf\"} 5\n",
             "zelvik_wait_seconds_count 5\n",
         })
        EXPECT_NE(t.find(line), std::string::npos) << line << "\nin\n" << t;
    // The sum is checked separately because its float formatting is not fixed: 0.00005 + 0.0003 +
    // 0.0003 + 2 + 99 = 101.00065.
    const size_t sum = t.find("zelvik_wait_seconds_sum ");
    ASSERT_NE(sum, std::string::npos);
    // 24 is the length of "zelvik_wait_seconds_sum ", so the number starts right after it.
    EXPECT_NEAR(std::stod(t.substr(sum + 24)), 101.00065, 1e-6);
}

// A real server with --http on a port the test picked.
class Operators : public ::testing::Test {
protected:
    void start(ServerProcess& server, std::vector<std::string> more) {
        // A port of 0 means no free loopback port was found.
        httpPort = freeLoopbackPort();
        ASSERT_NE(httpPort, 0);
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), {"--http", "127.0.0.1:" + std::to_string(httpPort)});
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(server.start(args)) << server.log();
        // Requests are sent only after the server logs that it listens, so the first scrape cannot
        // race the listener.
        ASSERT_TRUE(server.waitLog("web: HTTP and /ws on 127.0.0.1:" + std::to_string(httpPort)))
            << server.log();
    }

    // Every sample of /metrics by its name and labels, as written.
    std::map<std::string, double> scrape() {
        // Map keys keep the labels as written, for example
        // zelvik_login_refusals_total{reason="draining"}. A name missing from the page reads as 0
        // through operator[].
        HttpAnswer a = httpGet(httpPort, "/metrics");
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.header("content-type").rfind("text/plain; version=0.0.4", 0), 0u);
        std::map<std::string, double> samples;
        std::istringstream in(a.body);
        std::string line;
        while (std::getline(in, line)) {
            // Skips blank lines and the # HELP and # TYPE lines.
            if (line.empty() || line[0] == '#')
                continue;
            // The value follows the last space, because a label value may itself contain spaces.
            const size_t space = line.rfind(' ');
            EXPECT_NE(space, std::string::npos) << line;
            samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
        }
        return samples;
    }

    json health(int status) {
        HttpAnswer a = httpGet(httpPort, "/healthz");
        EXPECT_EQ(a.status, status) << a.body;
        // With exceptions off, a body that is not JSON yields a discarded value instead of
        // throwing.
        return json::parse(a.body, nullptr, false);
    }

    // Polls /healthz until it answers `status`, for up to 15 s.
    json healthBecomes(int status) {
        HttpAnswer a;
        // Polls every 100 ms until the status matches or 15 s pass; the last answer is what gets
        // checked and parsed.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
            a = httpGet(httpPort, "/healthz");
            if (a.status == status)
                break;
        }
        EXPECT_EQ(a.status, status) << a.body;
        return json::parse(a.body, nullptr, false);
    }

    uint16_t httpPort = 0;
};

// A draining instance answers 503 "draining", so that the load balancer
// sends reconnecting players to another one; its refusals count as such.
TEST_F(Operators, ADrainingInstanceIsOutOfTheBalancerAndCountsItsRefusals) {
    ServerProcess server;
    start(server, {"--drain-seconds", "60"});
    // A failed ASSERT inside start() returns only from start(), so the test must stop here itself.
    ASSERT_FALSE(HasFatalFailure());
    json j = health(200);
    EXPECT_FALSE(j.contains("draining")) << j.dump();
    TestClient ann, bob, eve;
    ASSERT_TRUE(ann.connect(server.port()) && bob.connect(server.port()) && eve.connect(server.port()));
    AuthResponse a = ann.login("Ann", "pw-ann");
    AuthResponse b = bob.login("Bob", "pw-bob");
    ASSERT_TRUE(playToStart(ann, a.id, bob, b.id)) << "a match keeps the drain going";

    // With --drain-seconds 60 and a match still running, the process stays up after SIGTERM, and
    // /healthz can be read while it drains.
    server.signal(SIGTERM);
    j = healthBecomes(503);
    EXPECT_EQ(j["draining"], true) << j.dump();
    EXPECT_EQ(j["database"], "ok") << j.dump();
    EXPECT_EQ(j["error"], "the server restarts soon (draining)") << j.dump();
    // The third client was connected before the signal but logs in only now, so its refusal is the
    // one counted under "draining".
    EXPECT_TRUE(eve.login("Eve", "pw-eve").name.empty());
    EXPECT_EQ(scrape()["zelvik_login_refusals_total{reason=\"draining\"}"], 1);
}

TEST_F(Operators, MetricsCountPlayersLoginsRefusalsMatchesAndRoundTrips) {
    ServerProcess server;
    start(server, {});
    ASSERT_FALSE(HasFatalFailure());
    std::map<std::string, double> before = scrape();
    EXPECT_EQ(before["zelvik_players_online"], 0);
    EXPECT_EQ(before["zelvik_login_refusals_total{reason=\"wrong_password\"}"], 0)
        << "every reason is there from the start";

    TestClient ann, bob, eve;
    ASSERT_TRUE(ann.connect(server.port()) && bob.connect(server.port()) && eve.connect(server.port()));
    AuthResponse a = ann.login("Ann", "pw-ann");
    AuthResponse b = bob.login("Bob", "pw-bob");
    ASSERT_FALSE(a.name.empty() || b.name.empty()) << ann.refusal << bob.refusal;
    // A wrong password counts under wrong_password, and an empty name counts under malformed: one
    // each.
    EXPECT_TRUE(eve.login("Ann", "not-her-password").name.empty());
    EXPECT_TRUE(eve.login("", "x").name.empty());
    ASSERT_TRUE(playToStart(ann, a.id, bob, b.id));
    // A kick inside the running match is relayed to the opponent, which the match-path relay
    // counter must show.
    ann.send(CmsgKick(KickRequest{1, Vec2d(5, 5)}).encode());
    SmsgKick k;
    ASSERT_TRUE(bob.waitFor(k));

    std::map<std::string, double> now = scrape();
    EXPECT_EQ(now["zelvik_players_online"], 2);
    EXPECT_EQ(now["zelvik_logins_total"], 2);
    EXPECT_EQ(now["zelvik_login_refusals_total{reason=\"wrong_password\"}"], 1);
    EXPECT_EQ(now["zelvik_login_refusals_total{reason=\"malformed\"}"], 1);
    EXPECT_EQ(now["zelvik_matches_running"], 1);
    EXPECT_EQ(now["zelvik_matches_started_total"], 1);
    EXPECT_EQ(now["zelvik_matches_ended_total"], 0);
    EXPECT_GE(now["zelvik_messages_relayed_total{path=\"match\"}"], 1) << "the kick went to both players";
    EXPECT_GT(now["zelvik_messages_received_total"], before["zelvik_messages_received_total"]);
    // Three password checks and the match's start at least went to the database.
    EXPECT_GE(now["zelvik_database_round_trip_seconds_count"], 3);
    // Prometheus buckets are cumulative, so +Inf holds every observation and must equal the count.
    EXPECT_EQ(now["zelvik_database_round_trip_seconds_bucket{le=\"+Inf\"}"],
              now["zelvik_database_round_trip_seconds_count"]);
    EXPECT_GT(now["process_resident_memory_bytes"], 1e6);

    ann.send(CmsgCapitulate().encode());
    // Ending the match is asynchronous, so this scrapes every 50 ms, for up to 10 s, until the
    // ended counter reaches 1.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         now["zelvik_matches_ended_total"] < 1 && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        now = scrape();
    EXPECT_EQ(now["zelvik_matches_ended_total"], 1);
    EXPECT_EQ(now["zelvik_matches_running"], 0);
}

// Through a proxy the client is the one it names: the public is refused, the
// machine itself and the --metrics-from addresses are not.
TEST_F(Operators, OnlyTheMachineItselfAndNamedAddressesReadThem) {
    ServerProcess server;
    start(server, {"--http-proxy", "127.0.0.1", "--metrics-from", "10.0.0.9"});
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* client;
        int status;
    };
    for (const Case& c : {Case{"10.0.0.1", 403}, Case{"2001:db8::1", 403}, Case{"10.0.0.9", 200},
                          Case{"127.0.0.1", 200}, Case{"::1", 200}}) {
        for (const char* page : {"/metrics", "/healthz"}) {
            SCOPED_TRACE(std::string(c.client) + " " + page);
            EXPECT_EQ(httpGet(httpPort, page, {{"X-Forwarded-For", c.client}}).status, c.status);
        }
    }
}

TEST_F(Operators, HealthFailsWhenTheDatabaseFileIsGone) {
    ServerProcess server;
    start(server, {});
    ASSERT_FALSE(HasFatalFailure());
    json ok = health(200);
    EXPECT_EQ(ok, json::parse(R"({"status":"ok","database":"ok","bus":"none"})")) << ok.dump();
    // Removing the file under the running server must turn the next health check to 503.
    ASSERT_EQ(std::remove(server.dbPath().c_str()), 0);
    json gone = health(503);
    // While healthy, "status" is the string "ok"; when failing, it carries the number 503.
    EXPECT_EQ(gone["status"], 503);
    EXPECT_EQ(gone["bus"], "none");
    EXPECT_EQ(gone["database"].get<std::string>().rfind("down: the database file", 0), 0u) << gone.dump();
}

// Several instances: the bus and PostgreSQL each take the health down while
// they are gone, and back up when they return.
TEST_F(Operators, HealthFollowsTheBusAndPostgres) {
    if (!TestCluster::missing().empty())
        GTEST_SKIP() << TestCluster::missing();
    TestCluster cluster;
    std::string error;
    ASSERT_TRUE(cluster.start(error)) << error;
    std::vector<std::string> args = cluster.serverArgs();
    args.insert(args.end(), {"--instance", "east"});
    ServerProcess server;
    start(server, args);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(health(200), json::parse(R"({"status":"ok","database":"ok","bus":"ok"})"));
    TestClient ann;
    ASSERT_TRUE(ann.connect(server.port()));
    ASSERT_FALSE(ann.login("Ann", "pw-ann").name.empty()) << ann.refusal;
    EXPECT_GT(scrape()["zelvik_bus_round_trip_seconds_count"], 0) << "Ann's name was claimed on the bus";

    // Redis restarts on the same port, since the server was started with that address.
    const uint16_t redisPort = cluster.redis.port();
    cluster.redis.stop();
    json busDown = healthBecomes(503);
    EXPECT_EQ(busDown["database"], "ok");
    EXPECT_NE(busDown["bus"], "ok");
    ASSERT_TRUE(cluster.redis.start(error, redisPort)) << error;
    // Health must be back up before PostgreSQL stops, so the next 503 shows the database failure
    // alone, with the bus "ok".
    healthBecomes(200);

    cluster.pg.stop();
    json dbDown = healthBecomes(503);
    EXPECT_EQ(dbDown["bus"], "ok");
    EXPECT_EQ(dbDown["database"].get<std::string>().rfind("down: ", 0), 0u) << dbDown.dump();
}

} // namespace
