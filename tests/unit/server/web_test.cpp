// The server's web side (--http): the target parser, the origin rule and the
// web root on their own, then a real server: a player over /ws plays a rated
// match against a TCP player, and the JSON API shows it (ranking pages,
// profile, history pages, the record's bytes); errors, limits and refusals
// each get their status.
#include "freeport.h"
#include "testserver.h"
#include "webclient.h"

#include "net/extensions.h"
#include "server/web/origins.h"
#include "server/web/staticfiles.h"
#include "server/web/target.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using json = nlohmann::json;

namespace {

// Each case gives a raw request target, whether parseTarget accepts it and, if it does, the
// segments and query map it must yield. Accepted forms include percent-decoding, '+' read as a
// space in the query, an empty pair between "&&" skipped, a bare key with an empty value, and
// anything after '#' dropped, even a '?'. Refusals cover a repeated key, relative and
// absolute-form targets, dot segments (encoded too), empty segments, an encoded slash or NUL,
// broken escapes, and a path of 17 segments.
TEST(WebTarget, CutsAndDecodesOrRefuses) {
    struct Case {
        const char* raw;
        bool ok;
        std::vector<std::string> segments;
        std::map<std::string, std::string> query;
    };
    const std::vector<Case> cases = {
        {"/", true, {}, {}},
        {"/api/players/Ann", true, {"api", "players", "Ann"}, {}},
        {"/player/A%20b", true, {"player", "A b"}, {}},
        {"/api/ranking?after=1500.5:3&limit=10",
         true,
         {"api", "ranking"},
         {{"after", "1500.5:3"}, {"limit", "10"}}},
        {"/x?a=1+2&b=%26&&c", true, {"x"}, {{"a", "1 2"}, {"b", "&"}, {"c", ""}}},
        {"/a#x?y=1", true, {"a"}, {}},
        {"/a?b=1#frag", true, {"a"}, {{"b", "1"}}},
        {"/x?a=1&a=2", false, {}, {}},
        {"x", false, {}, {}},
        {"", false, {}, {}},
        {"http://host/a", false, {}, {}},
        {"/%2e%2e/etc/passwd", false, {}, {}},
        {"/a/../b", false, {}, {}},
        {"/a/./b", false, {}, {}},
        {"/a//b", false, {}, {}},
        {"/a/", false, {}, {}},
        {"/a%2Fb", false, {}, {}},
        {"/a%00", false, {}, {}},
        {"/a%zz", false, {}, {}},
        {"/a%4", false, {}, {}},
        {"/a?b=%", false, {}, {}},
        {"/a?b=%00", false, {}, {}},
        {"/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17", false, {}, {}},
    };
    for (const Case& c : cases) {
        Target t;
        std::string why;
        bool ok = parseTarget(c.raw, t, why);
        EXPECT_EQ(ok, c.ok) << c.raw << ": " << why;
        // Segments and query are compared only when parser and case both say yes, so a wrong
        // acceptance is reported once, by the check above, and not again as a content mismatch.
        if (ok && c.ok) {
            EXPECT_EQ(t.segments, c.segments) << c.raw;
            EXPECT_EQ(t.query, c.query) << c.raw;
        }
        if (!ok) {
            // Every refusal must carry a reason, because the server's error replies and log lines
            // print it.
            EXPECT_FALSE(why.empty()) << c.raw;
        }
    }
}

// memcmp compares the doubles' bytes rather than allowing a tolerance, so a key format that
// dropped digits of a value like 2999.9999999999995 or 1e-300 fails here; the ids cover 0 and the
// largest uint32.
TEST(WebTarget, RankingKeysReadBackToTheSameDouble) {
    for (double r : {1662.3108419817023, 1500.0, 0.1, 1e-300, -3.5, 2999.9999999999995})
        for (uint32_t id : {0u, 7u, 4294967295u}) {
            RankingKey back;
            ASSERT_TRUE(parseRankingKey(formatRankingKey(RankingKey{r, id}), back)) << r;
            EXPECT_EQ(std::memcmp(&back.rating, &r, sizeof r), 0) << formatRankingKey(RankingKey{r, id});
            EXPECT_EQ(back.id, id);
        }
    // Refused keys: a missing half, a negative id or 4294967296 (one past the uint32 range), nan,
    // inf or an overflowing rating, trailing junk, and space on either side.
    for (const char* bad : {"1500", ":3", "abc:1", "1500:", "1500:-1", "nan:1", "inf:1", "1500:4294967296",
                            "1e999:1", "1500:1x", " 1500:1", "1500 :1"}) {
        RankingKey k;
        EXPECT_FALSE(parseRankingKey(bad, k)) << bad;
    }
}

TEST(WebOrigins, OwnAddressAndListedOriginsOnly) {
    OriginPolicy policy({"https://play.example.org"}, "127.0.0.1", 8080);
    struct Case {
        const char* origin;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"", "127.0.0.1:8080", true}, // no browser page: a client like the TCP ones
        {"http://127.0.0.1:8080", "elsewhere", true},
        {"http://localhost:8080", "localhost:8080", true}, // served by the host asked
        {"https://play.example.org", "127.0.0.1:8080", true},
        {"HTTPS://Play.Example.org", "127.0.0.1:8080", true},
        {"http://evil.example", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"null", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false},
        {"http://evil.example", "evil.example/x", false},
        {"https://play.example.org.evil", "127.0.0.1:8080", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.allows(c.origin, c.host), c.allowed) << c.origin << " to " << c.host;
}

// A web root with a file, its gzip twin, a hidden file, and links that lead
// out of it to a file beside it.
class WebRoot : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so base takes the unique name from tmpl afterwards
        // and every other path hangs off it.
        char tmpl[] = "/tmp/zelvik-web-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        root = base + "/root";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((base + "/outside").c_str(), 0755), 0);
        write(root + "/index.html", "<!doctype html><title>Zelvik</title>");
        write(root + "/app.js", "plain");
        write(root + "/app.js.gz", "packed");
        write(root + "/.env", "secret");
        write(root + "/sub/core.wasm", "wasm");
        write(base + "/outside/secret.txt", "secret");
        // A link's target is resolved from the link's own directory, so ../outside reaches the
        // sibling of root under base: one link to a file outside, one to a directory outside, and
        // alias.wasm to a file that stays inside.
        ASSERT_EQ(symlink("../outside/secret.txt", (root + "/leak.txt").c_str()), 0);
        ASSERT_EQ(symlink("../outside", (root + "/out").c_str()), 0);
        ASSERT_EQ(symlink("sub/core.wasm", (root + "/alias.wasm").c_str()), 0);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + base + "'";
        // rm -rf runs only on a path with this fixture's prefix; if SetUp stopped before base was
        // set, base is empty and nothing is removed.
        if (base.rfind("/tmp/zelvik-web-test-", 0) == 0)
            (void)std::system(cmd.c_str());
    }
    static void write(const std::string& path, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so each file is
        // complete before the next step.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string base, root;
};

// Asking for gzip returns app.js.gz with the gzip encoding only where such a twin exists;
// core.wasm has none, so it comes back plain. Hidden files, links leading out, a directory, a
// missing file and a ".." segment all get the same JSON 404.
TEST_F(WebRoot, ServesOnlyFilesInsideTheRoot) {
    StaticFiles files(root);
    struct Case {
        std::vector<std::string> segments;
        bool gzip;
        int status;
        const char* type;
        const char* body;
        const char* encoding;
    };
    const std::vector<Case> cases = {
        {{"index.html"}, false, 200, "text/html; charset=utf-8", "<!doctype html><title>Zelvik</title>", ""},
        {{"app.js"}, false, 200, "text/javascript; charset=utf-8", "plain", ""},
        {{"app.js"}, true, 200, "text/javascript; charset=utf-8", "packed", "gzip"},
        {{"sub", "core.wasm"}, true, 200, "application/wasm", "wasm", ""},
        {{"alias.wasm"}, false, 200, "application/wasm", "wasm", ""}, // a link within the root
        {{".env"}, false, 404, "application/json", nullptr, ""},
        {{"leak.txt"}, false, 404, "application/json", nullptr, ""},
        {{"out", "secret.txt"}, false, 404, "application/json", nullptr, ""},
        {{"sub"}, false, 404, "application/json", nullptr, ""},
        {{"missing.js"}, false, 404, "application/json", nullptr, ""},
        {{"..", "outside", "secret.txt"}, false, 404, "application/json", nullptr, ""},
    };
    for (const Case& c : cases) {
        WebReply r = files.file(c.segments, c.gzip);
        std::string path = c.segments.empty() ? "" : c.segments.back();
        EXPECT_EQ(static_cast<int>(r.status), c.status) << path;
        EXPECT_EQ(r.contentType, c.type) << path;
        if (c.body) {
            EXPECT_EQ(r.body, c.body) << path;
        } else {
            // Refusals fix no body; the check only requires that the contents of .env and of the
            // outside file never appear in the reply.
            EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
        }
        EXPECT_EQ(r.contentEncoding, c.encoding) << path;
    }
    // A root that does not exist does not fail at construction; it simply answers 404 for every
    // file.
    EXPECT_EQ(static_cast<int>(StaticFiles(base + "/none").file({"index.html"}, false).status), 404);
}

// A real server with --http on a port the test picked, and its web root.
class WebServerBase : public WebRoot {
protected:
    void start(const std::vector<std::string>& more) {
        // The fixed arguments go first, then the web options, then the caller's extras (threads,
        // limits). Waiting for the listener's log line means no request is sent before the web
        // port is bound.
        httpPort = freeLoopbackPort();
        ASSERT_NE(httpPort, 0);
        std::vector<std::string> args = fastHashArgs;
        args.insert(args.end(), {"--http", "127.0.0.1:" + std::to_string(httpPort), "--web-root", root,
                                 "--http-origin", "https://play.example.org"});
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(server.start(args)) << server.log();
        ASSERT_TRUE(server.waitLog("web: HTTP and /ws on 127.0.0.1:" + std::to_string(httpPort)))
            << server.log();
    }
    // A player over /ws, logged in.
    std::unique_ptr<TestClient> wsPlayer(const std::string& name, AuthResponse& info, WsBridge& bridge) {
        // The bridge performs the /ws handshake, then release hands its socket-pair end to
        // TestClient, which speaks the game protocol over it as if over TCP. The caller owns the
        // bridge and must keep it alive while the client talks, because the bridge's thread
        // carries the bytes.
        auto c = std::make_unique<TestClient>();
        int status = 0;
        EXPECT_TRUE(bridge.open(httpPort, "http://127.0.0.1:" + std::to_string(httpPort), status)) << status;
        c->adopt(bridge.release());
        info = c->login(name, "secret-" + name);
        EXPECT_EQ(info.name, name) << c->refusal;
        return c;
    }
    // The same player, logged in over the server's plain TCP port, so one match can join both
    // transports.
    std::unique_ptr<TestClient> tcpPlayer(const std::string& name, AuthResponse& info) {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        info = c->login(name, "secret-" + name);
        EXPECT_EQ(info.name, name) << c->refusal;
        return c;
    }
    // Every reply, errors included, must be JSON with that content type; parsing with exceptions
    // off turns a bad body into a failed expectation instead of a throw.
    json getJson(const std::string& target, int status = 200) {
        HttpAnswer a = httpGet(httpPort, target);
        EXPECT_EQ(a.status, status) << target << ": " << a.body;
        EXPECT_EQ(a.header("content-type"), "application/json") << target;
        json j = json::parse(a.body, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << target << ": " << a.body;
        return j;
    }
    ServerProcess server;
    uint16_t httpPort = 0;
};

// The same on one loop thread and on several (a strand over the loop).
class WebServerTest : public WebServerBase, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        // WebRoot::SetUp is called by hand so the root exists before the server is pointed at it;
        // a fatal failure there skips start.
        WebRoot::SetUp();
        if (HasFatalFailure())
            return;
        start({"--threads", std::to_string(GetParam())});
    }
};

TEST_P(WebServerTest, AWebSocketPlayerPlaysARatedMatchAndTheApiShowsIt) {
    WsBridge bridge;
    AuthResponse ai, bi;
    auto ann = wsPlayer("Ann", ai, bridge);
    auto bob = tcpPlayer("Bob", bi);
    ASSERT_TRUE(ann->offered) << "the WebSocket player is offered the extensions as any other";
    // Ann turns on ratings, end reasons and records; waiting for SmsgLobbyRatings confirms the
    // ratings extension is in effect before the match begins.
    ann->send(CmsgExtensions(ExtensionList{{{"ratings", 1}, {"end-reason", 1}, {"records", 1}}}).encode());
    SmsgLobbyRatings lobby;
    ASSERT_TRUE(ann->waitFor(lobby));

    // Host over /ws, guest over TCP: both kick (several frames in one write
    // reach the server in one message, each write is cut across two).
    ASSERT_TRUE(playToStart(*ann, ai.id, *bob, bi.id));
    ann->sendTogether({CmsgPing(PingRequest{1, 0}).encode(), CmsgKick(KickRequest{1, Vec2d(5, 5)}).encode()});
    bob->send(CmsgKick(KickRequest{6, Vec2d(-5, 5)}).encode());
    // Each side waits for two kicks, its own and the other's, so the match has real play and will
    // be rated.
    for (TestClient* c : {ann.get(), bob.get()}) {
        SmsgKick k;
        ASSERT_TRUE(c->waitFor(k));
        ASSERT_TRUE(c->waitFor(k));
    }
    // Bob gives up, and Ann receives the rating update before SmsgEnd.
    bob->send(CmsgCapitulate().encode());
    SmsgMatchRatings after;
    ASSERT_TRUE(ann->waitFor(after));
    SmsgEnd end;
    ASSERT_TRUE(ann->waitFor(end));
    ASSERT_EQ(after.players.size(), 2u);
    // The log line shows the result is stored, so the API calls below cannot race the write.
    ASSERT_TRUE(server.waitLog("match result: Ann")) << server.log();

    // A second match, given up before Bob kicked: counted, not rated.
    ASSERT_TRUE(playToStart(*ann, ai.id, *bob, bi.id));
    ann->send(CmsgKick(KickRequest{1, Vec2d(5, 5)}).encode());
    SmsgKick k;
    ASSERT_TRUE(bob->waitFor(k));
    ann->send(CmsgCapitulate().encode());
    ASSERT_TRUE(ann->waitFor(end));
    // The count 2 waits, for up to 10 s, until the second match's result line appears as well.
    ASSERT_TRUE(server.waitLog("match result: Ann", 10.0, 2)) << server.log();

    // The ranking by key: one row a page, then past the end.
    json first = getJson("/api/ranking?limit=1");
    ASSERT_EQ(first["rows"].size(), 1u);
    EXPECT_EQ(first["rows"][0]["name"], "Ann");
    EXPECT_EQ(first["rows"][0]["place"], 1);
    // Exact equality: the API must return the very double sent in SmsgMatchRatings, whose first
    // entry this test takes to be Ann.
    EXPECT_EQ(first["rows"][0]["rating"].get<double>(), after.players[0].rating);
    ASSERT_TRUE(first["next"].is_string());
    json second = getJson("/api/ranking?limit=1&after=" + first["next"].get<std::string>());
    ASSERT_EQ(second["rows"].size(), 1u);
    EXPECT_EQ(second["rows"][0]["name"], "Bob");
    EXPECT_EQ(second["rows"][0]["place"], 2);
    json past = getJson("/api/ranking?limit=1&after=" + second["next"].get<std::string>());
    EXPECT_TRUE(past["rows"].empty());
    EXPECT_TRUE(past["next"].is_null());
    EXPECT_EQ(getJson("/api/ranking")["rows"].size(), 2u);

    // The profile (names without regard to case): counts, and one point
    // for the one rated match.
    json profile = getJson("/api/players/ann");
    // Asking for "ann" returns the stored spelling. Played counts both matches, but ratings holds
    // one point, since only the first was rated.
    EXPECT_EQ(profile["name"], "Ann");
    EXPECT_EQ(profile["played"], 2);
    EXPECT_EQ(profile["won"], 1);
    EXPECT_EQ(profile["lost"], 1);
    EXPECT_EQ(profile["rating"].get<double>(), after.players[0].rating);
    ASSERT_EQ(profile["ratings"].size(), 1u);
    EXPECT_EQ(profile["ratings"][0]["rating"].get<double>(), after.players[0].rating);

    // The history by pages: the newest first, then the one before it.
    json newest = getJson("/api/players/Ann/matches?limit=1");
    ASSERT_EQ(newest["matches"].size(), 1u);
    EXPECT_EQ(newest["matches"][0]["rated"], false);
    EXPECT_EQ(newest["matches"][0]["result"], "lost");
    ASSERT_TRUE(newest["next"].is_number());
    json older =
        getJson("/api/players/Ann/matches?limit=1&before=" + std::to_string(newest["next"].get<uint64_t>()));
    ASSERT_EQ(older["matches"].size(), 1u);
    const json& rated = older["matches"][0];
    EXPECT_EQ(rated["rated"], true);
    EXPECT_EQ(rated["result"], "won");
    EXPECT_EQ(rated["opponent"], "Bob");
    EXPECT_EQ(rated["ratingAfter"].get<double>(), after.players[0].rating);
    EXPECT_EQ(getJson("/api/players/Ann/matches?limit=50")["matches"].size(), 2u);

    // Their pages are there now.
    EXPECT_EQ(httpGet(httpPort, "/player/ann").status, 200);
    EXPECT_EQ(httpGet(httpPort, "/match/" + std::to_string(rated["id"].get<uint64_t>())).status, 200);

    // The match and its record: the bytes are the file the server wrote.
    ASSERT_TRUE(rated["record"].is_string());
    json match = getJson(rated["record"].get<std::string>());
    EXPECT_EQ(match["host"], "Ann");
    EXPECT_EQ(match["guest"], "Bob");
    EXPECT_EQ(match["endReason"], "capitulation");
    ASSERT_TRUE(match["record"].is_object());
    HttpAnswer bytes = httpGet(httpPort, match["record"]["url"].get<std::string>());
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.header("content-type"), "application/octet-stream");
    EXPECT_EQ(bytes.body.size(), match["record"]["bytes"].get<size_t>());
    // The records folder is taken to be "records" beside the database file; the served bytes must
    // equal, byte for byte, some non-empty regular file in it.
    std::string folder = server.dbPath().substr(0, server.dbPath().rfind('/')) + "/records";
    bool same = false;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_type != DT_REG)
                continue;
            std::ifstream f(folder + "/" + e->d_name, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            same = same || (!content.empty() && content == bytes.body);
        }
        closedir(d);
    }
    EXPECT_TRUE(same) << "the record served is one the server keeps";
}

TEST_P(WebServerTest, LiveMatchesShowNamesScoreAndTimeAndAreWatchedOverWebSocket) {
    WsBridge bridge;
    AuthResponse ai, bi;
    auto ann = wsPlayer("Ann", ai, bridge);
    auto bob = tcpPlayer("Bob", bi);
    // The live list is empty before play and holds one match right after the start, score 0 and a
    // time not below zero.
    EXPECT_TRUE(getJson("/api/matches/live")["matches"].empty());
    ASSERT_TRUE(playToStart(*ann, ai.id, *bob, bi.id));
    json live = getJson("/api/matches/live");
    ASSERT_EQ(live["matches"].size(), 1u);
    EXPECT_EQ(live["matches"][0]["host"], "Ann");
    EXPECT_EQ(live["matches"][0]["guest"], "Bob");
    EXPECT_EQ(live["matches"][0]["hostScore"], 0);
    EXPECT_GE(live["matches"][0]["time"].get<double>(), 0.0);

    // /watch/<name> looks up a player in a live match without regard to case; Cid is not playing,
    // so 404.
    EXPECT_EQ(httpGet(httpPort, "/watch/bob").status, 200);
    EXPECT_EQ(httpGet(httpPort, "/watch/Cid").status, 404) << "not playing";

    // The id is what a spectator over /ws asks to watch.
    WsBridge watcher;
    AuthResponse ci;
    auto cid = wsPlayer("Cid", ci, watcher);
    cid->send(CmsgExtensions(ExtensionList{{{"spectate", 1}}}).encode());
    // The id from the live JSON is the one WatchRequest takes; once SmsgWatchStart arrives, the
    // live list counts one spectator.
    cid->send(CmsgWatch(WatchRequest{live["matches"][0]["id"].get<uint32_t>()}).encode());
    SmsgWatchStart start;
    ASSERT_TRUE(cid->waitFor(start));
    EXPECT_EQ(start.hostName, "Ann");
    EXPECT_EQ(start.guestName, "Bob");
    EXPECT_EQ(getJson("/api/matches/live")["matches"][0]["spectators"], 1);
}

TEST_P(WebServerTest, ErrorsAreJsonWithTheirStatus) {
    struct Case {
        const char* target;
        int status;
    };
    const Case cases[] = {
        {"/api/players/Nobody", 404},
        {"/api/players/no%20such%20name", 404},
        {"/api/players/Nobody/matches", 404},
        {"/api/records/12345", 404},
        {"/api/records/abc", 404},
        {"/api/records/12345/file", 404},
        {"/api/records/99999999999999999999999", 404},
        {"/api/nothing", 404},
        {"/nothing.js", 404},
        {"/api/ranking?limit=0", 400},
        {"/api/ranking?limit=101", 400},
        {"/api/ranking?limit=x", 400},
        {"/api/ranking?after=1500", 400},
        {"/api/ranking?after=nan:1", 400},
        {"/api/ranking?sort=name", 400},
        {"/api/ranking?limit=1&limit=2", 400},
        {"/api/players/Ann/matches?before=x", 400},
        {"/api/players/Ann/matches?limit=51", 400},
        {"/api/matches/live?x=1", 400},
        {"/%2e%2e/%2e%2e/etc/passwd", 400},
        {"/a%00b", 400},
    };
    // Each error body repeats its status and gives a text error; getJson also checks the status
    // line and the JSON content type.
    for (const Case& c : cases) {
        json j = getJson(c.target, c.status);
        EXPECT_EQ(j["status"], c.status) << c.target;
        EXPECT_TRUE(j["error"].is_string()) << c.target;
    }
    // One log line for each, with what the peer sent cleaned of line breaks.
    EXPECT_TRUE(server.waitLog("web 127.0.0.1:", 5.0, sizeof cases / sizeof cases[0])) << server.log();
    // %0A decodes to a line break: the JSON error keeps it as sent, while the log line shows '?'
    // in its place, so one request always makes exactly one log line.
    json j = getJson("/api/ranking?a%0Ab=1", 400);
    EXPECT_EQ(j["error"], "unknown parameter a\nb");
    EXPECT_TRUE(server.waitLog("400 unknown parameter a?b (GET /api/ranking?a%0Ab=1)")) << server.log();
}

TEST_P(WebServerTest, PagesAreTheAppWithAPolicyAgainstInlineScripts) {
    // An address that names nothing is the same page with a 404.
    const std::pair<const char*, int> pages[] = {
        {"/", 200},         {"/ranking", 200}, {"/player/Nobody", 404}, {"/player/a%20b", 404},
        {"/match/12", 404}, {"/match/x", 404}, {"/watch/Nobody", 404}};
    // Every page path serves the same index.html body; an unknown name changes only the status to
    // 404. Each answer must carry a policy allowing same-origin scripts without unsafe-inline, and
    // nosniff.
    for (const auto& [page, status] : pages) {
        HttpAnswer a = httpGet(httpPort, page);
        EXPECT_EQ(a.status, status) << page;
        EXPECT_EQ(a.body, "<!doctype html><title>Zelvik</title>") << page;
        std::string csp = a.header("content-security-policy");
        EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << page << ": " << csp;
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << page;
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff") << page;
    }
    // An Accept-Encoding list that names gzip among others gets the .gz twin.
    HttpAnswer js = httpGet(httpPort, "/app.js", {{"Accept-Encoding", "gzip, br"}});
    EXPECT_EQ(js.body, "packed");
    EXPECT_EQ(js.header("content-encoding"), "gzip");
    for (const char* hidden : {"/leak.txt", "/out/secret.txt", "/.env"}) {
        HttpAnswer a = httpGet(httpPort, hidden);
        EXPECT_EQ(a.status, 404) << hidden;
        EXPECT_EQ(a.body.find("secret\""), std::string::npos) << hidden;
    }
    // Anything but GET.
    HttpAnswer post = httpRaw(httpPort, "POST /api/ranking HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("allow"), "GET");
}

TEST_P(WebServerTest, OversizedOrMalformedRequestsAreRefused) {
    struct Case {
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", 413},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 12x\r\n\r\n", 400},
        {"NOT HTTP AT ALL\r\n\r\n", 400},
        {"GET /ws HTTP/1.1\r\nHost: x\r\n\r\n", 426},
    };
    for (const Case& c : cases) {
        HttpAnswer a = httpRaw(httpPort, c.request);
        EXPECT_EQ(a.status, c.status) << c.request.substr(0, 60);
        json j = json::parse(a.body, nullptr, false);
        // A body that is not JSON counts as status 0, which fails against every expected status.
        EXPECT_EQ(j.is_discarded() ? 0 : j.value("status", 0), c.status);
    }
    EXPECT_TRUE(server.waitLog("431 request head over 8192 bytes")) << server.log();
    // Still serving.
    EXPECT_EQ(httpGet(httpPort, "/api/ranking").status, 200);
}

TEST_P(WebServerTest, WebSocketsFromOtherOriginsAreRefused) {
    struct Case {
        std::string origin;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(httpPort), true},
        {"https://play.example.org", true},
        {"", true},
        {"http://evil.example", false},
        {"http://127.0.0.1:1", false},
    };
    for (const Case& c : cases) {
        WsBridge bridge;
        int status = 0;
        // Each origin is tried twice: through WsBridge, and as a raw upgrade GET, whose status
        // must be 101 if accepted and 403 if refused.
        EXPECT_EQ(bridge.open(httpPort, c.origin, status), c.accepted) << c.origin;
        // The status of the answer, as a browser sees it.
        std::vector<std::pair<std::string, std::string>> upgrade = {
            {"Connection", "Upgrade"},
            {"Upgrade", "websocket"},
            {"Sec-WebSocket-Version", "13"},
            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
        // An empty origin sends no Origin field at all, as a client that is not a browser would.
        if (!c.origin.empty())
            upgrade.push_back({"Origin", c.origin});
        EXPECT_EQ(httpGet(httpPort, "/ws", upgrade).status, c.accepted ? 101 : 403) << c.origin;
    }
    EXPECT_TRUE(server.waitLog("403 WebSocket from origin http://evil.example refused")) << server.log();
}

TEST_P(WebServerTest, AFrameOverThePayloadLimitIsAViolationAsOnTcp) {
    WsBridge bridge;
    AuthResponse ai;
    auto ann = wsPlayer("Ann", ai, bridge);
    // A frame header announcing more than --max-payload: the session's own rule.
    const uint8_t header[8] = {0, 0, 0x40, 0, 0, 0, 0, 1};
    // The server must close the session after this header alone, before any payload arrives.
    ASSERT_TRUE(ann->sendRaw(header, sizeof header));
    EXPECT_TRUE(ann->closedByServer());
}

// Every WebServerTest runs with one loop thread and with three; the name function labels them
// "1thread" and "3threads".
INSTANTIATE_TEST_SUITE_P(Threads, WebServerTest, ::testing::Values(1u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& i) {
                             return std::to_string(i.param) + "thread" + (i.param > 1 ? "s" : "");
                         });

class WebLimits : public WebServerBase {};

TEST_F(WebLimits, RequestRateAndConnectionsPerAddress) {
    // --http-rate 1 with six back-to-back requests: the first must pass and at least one must get
    // 429. Each httpGet closes its connection on return, so none is still held when the three
    // below are opened.
    start({"--http-rate", "1", "--http-per-address", "3"});
    ASSERT_FALSE(HasFatalFailure());
    // A burst of two, then 429 until the bucket fills again.
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i)
        statuses.push_back(httpGet(httpPort, "/api/matches/live").status);
    EXPECT_EQ(statuses[0], 200);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), 429), statuses.end());
    EXPECT_TRUE(server.waitLog("429 over the request rate")) << server.log();

    // Three idle connections are all one address may hold: the fourth is refused.
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
        held.back()->connect({boost::asio::ip::make_address("127.0.0.1"), httpPort});
    }
    HttpAnswer refused = httpGet(httpPort, "/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(server.waitLog("refused: too many web connections from that address")) << server.log();
}

TEST_F(WebLimits, ASlowRequestIsTimedOut) {
    start({"--http-timeout", "0.5"});
    ASSERT_FALSE(HasFatalFailure());
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket slow(io);
    slow.connect({boost::asio::ip::make_address("127.0.0.1"), httpPort});
    // Half a request line is sent and nothing more; the server must log the timeout and close,
    // which the read sees as eof.
    boost::asio::write(slow, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHo")));
    EXPECT_TRUE(server.waitLog("a request not complete within 0.5 s; closing")) << server.log();
    char c;
    boost::system::error_code ec;
    slow.read_some(boost::asio::buffer(&c, 1), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);
}

TEST_F(WebLimits, AWebSocketMessageOverTheLimitClosesTheConnection) {
    // Beast's client sends no Origin, which the policy allows, so the handshake succeeds and only
    // the size limit is tested.
    start({"--ws-message-limit", "1000"});
    ASSERT_FALSE(HasFatalFailure());
    namespace websocket = boost::beast::websocket;
    boost::asio::io_context io;
    websocket::stream<boost::asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), httpPort});
    ws.handshake("127.0.0.1:" + std::to_string(httpPort), "/ws");
    ws.binary(true);
    // One byte over: small enough that the whole message is sent before the server answers.
    std::vector<uint8_t> big(1001, 0);
    boost::system::error_code ec;
    ws.write(boost::asio::buffer(big), ec);
    ASSERT_FALSE(ec) << ec.message();
    boost::beast::flat_buffer in;
    ws.read(in, ec);
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    // The server's close must carry the too_big close code, not just drop the connection.
    EXPECT_EQ(ws.reason().code, websocket::close_code::too_big);
    EXPECT_TRUE(server.waitLog("WebSocket message over 1000 bytes; closing")) << server.log();
}

} // namespace

// Behind a TLS proxy every connection comes from the proxy: it is not capped
// by address, and each request counts for the client the proxy names last.
TEST_F(WebLimits, AProxyCarriesManyClientsEachHeldToItsOwnRate) {
    start({"--http-proxy", "127.0.0.1", "--http-rate", "1", "--http-per-address", "1"});
    ASSERT_FALSE(HasFatalFailure());
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
        held.back()->connect({boost::asio::ip::make_address("127.0.0.1"), httpPort});
    }
    auto from = [&](const std::string& forwarded) {
        std::vector<std::pair<std::string, std::string>> fields;
        if (!forwarded.empty())
            fields.push_back({"X-Forwarded-For", forwarded});
        return httpGet(httpPort, "/api/matches/live", fields).status;
    };
    EXPECT_EQ(from("10.0.0.1"), 200) << "a fourth connection from the proxy's address";
    // 10.0.0.1 spends its burst of two; 10.0.0.2 still has its own, whatever
    // earlier entries a client put in the header itself.
    std::vector<int> first;
    for (int i = 0; i < 4; ++i)
        first.push_back(from("10.0.0.1"));
    EXPECT_NE(std::find(first.begin(), first.end(), 429), first.end());
    EXPECT_EQ(from("10.0.0.1, 10.0.0.2"), 200);
    // Log lines name the forwarded client, then the proxy address.
    EXPECT_TRUE(server.waitLog("web 10.0.0.1 via 127.0.0.1:")) << server.log();
    struct Case {
        const char* forwarded;
        int status;
    };
    for (const Case& c :
         {Case{"", 400}, Case{"not-an-address", 400}, Case{"10.0.0.3,", 400}, Case{"2001:db8::7", 200}}) {
        SCOPED_TRACE(c.forwarded);
        EXPECT_EQ(from(c.forwarded), c.status);
    }
}
