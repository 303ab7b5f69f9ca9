// The server's parts without a socket: settings, placements, back-off, the
// store, a connection's outbox.
#include "server/accounts.h"
#include "server/config.h"
#include "server/fieldrules.h"
#include "server/login.h"
#include "server/names.h"
#include "server/outbox.h"
#include "server/ratelimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

// Puts a program name in front so the vector looks like the argv that main receives, whose first
// entry is the program rather than a flag. The count passed is taken after that insert.
ConfigResult parse(std::vector<const char*> args, ServerConfig& c) {
    args.insert(args.begin(), "zelvikfootball-server");
    return parseServerArgs(static_cast<int>(args.size()), args.data(), c);
}

TEST(ServerConfig, FlagsSetTheirValuesAndBadOnesAreRefused) {
    ServerConfig c;
    // Both flag forms are used here: "--listen" takes its value as the next word and
    // "--max-payload=8192" joins it with '='. The idle timeout may be a fraction of a second.
    ASSERT_EQ(
        parse({"--listen", "0.0.0.0:1234", "--no-register", "--max-payload=8192", "--idle-timeout", "2.5"}, c)
            .kind,
        ConfigResult::Run);
    EXPECT_EQ(c.listenAddr, "0.0.0.0");
    EXPECT_EQ(c.listenPort, 1234);
    EXPECT_FALSE(c.registration);
    EXPECT_EQ(c.maxPayload, 8192u);
    EXPECT_EQ(c.idleSeconds, 2.5);

    // Each entry is refused for a different reason: no colon, a port above 65535, a thread count
    // of zero or below, non-finite numbers, trailing junk after a number, an unknown flag, a flag
    // with no value, a value given to a flag that takes none, and a negative stats period.
    const std::vector<std::vector<const char*>> bad = {
        {"--listen", "nocolon"},
        {"--listen", "1.2.3.4:70000"},
        {"--threads", "0"},
        {"--threads", "-1"},
        {"--idle-timeout", "nan"},
        {"--frame-timeout", "inf"},
        {"--max-payload", "12x"},
        {"--bogus"},
        {"--db"},
        {"--no-register=1"},
        {"--stats", "-1"},
    };
    for (const auto& args : bad) {
        // A fresh config for each case, so a half-applied earlier case cannot change what the next
        // one sees.
        ServerConfig d;
        ConfigResult r = parse(args, d);
        EXPECT_EQ(r.kind, ConfigResult::Error) << args[0];
        EXPECT_FALSE(r.message.empty());
    }
    ServerConfig h;
    // Help wins even though "--threads 0" comes first and is refused on its own. The help text
    // carries each flag's synopsis and its printed default.
    ConfigResult help = parse({"--threads", "0", "--help"}, h);
    EXPECT_EQ(help.kind, ConfigResult::Help);
    EXPECT_NE(help.message.find("--max-per-address N"), std::string::npos);
    EXPECT_NE(help.message.find("(default: 32)"), std::string::npos);
}

TEST(ServerConfig, RoomSizeCountPeriodAndDrainAreCheckedWithAClearError) {
    ServerConfig c;
    // The defaults are checked before any parse. The loop below then has a known starting value
    // when it checks that a refused flag leaves roomSize alone.
    EXPECT_EQ(c.roomSize, 200u);
    EXPECT_EQ(c.drainSeconds, 600.0);
    ASSERT_EQ(parse({"--room-size", "3", "--online-every", "0.5", "--drain-seconds", "0"}, c).kind,
              ConfigResult::Run);
    EXPECT_EQ(c.roomSize, 3u);
    EXPECT_EQ(c.onlineSeconds, 0.5);
    EXPECT_EQ(c.drainSeconds, 0.0);
    // Room size must be a whole positive number without suffix, and 100001 is too big. The online
    // period must be positive and finite. Drain seconds may be 0, as parsed above, but not
    // negative or above 86400. Missing values and empty strings are refused.
    const std::vector<std::vector<const char*>> bad = {
        {"--room-size", "0"},
        {"--room-size", "-3"},
        {"--room-size", "ten"},
        {"--room-size", "2x"},
        {"--room-size", ""},
        {"--room-size", "100001"},
        {"--room-size"},
        {"--online-every", "0"},
        {"--online-every", "nan"},
        {"--online-every", "-1"},
        {"--drain-seconds", "-1"},
        {"--drain-seconds", "86401"},
        {"--drain-seconds", "nan"},
        {"--drain-seconds", "10 min"},
        {"--drain-seconds"},
    };
    for (const auto& args : bad) {
        ServerConfig d;
        ConfigResult r = parse(args, d);
        EXPECT_EQ(r.kind, ConfigResult::Error) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        // Each error message must name the offending flag, so a user can find it on a long command
        // line.
        EXPECT_NE(r.message.find(args[0]), std::string::npos) << r.message;
        EXPECT_EQ(d.roomSize, 200u) << "a refused value changes nothing";
    }
}

TEST(ServerConfig, WebFlagsAreCheckedAndOriginsAddUp) {
    ServerConfig c;
    EXPECT_TRUE(c.httpAddr.empty()) << "the web side is off by default";
    // Covers an IPv6 address in brackets with the brackets stripped. It also covers repeated
    // --http-origin and --http-proxy flags, which add to a list in the order given instead of
    // replacing each other.
    ASSERT_EQ(parse({"--http", "[::1]:8080", "--http-origin", "https://play.example.org", "--http-origin",
                     "http://localhost:3000", "--http-rate", "2.5", "--ws-message-limit", "1000",
                     "--http-proxy", "127.0.0.1", "--http-proxy", "0:0::1"},
                    c)
                  .kind,
              ConfigResult::Run);
    EXPECT_EQ(c.httpAddr, "::1");
    EXPECT_EQ(c.httpPort, 8080);
    EXPECT_EQ(c.httpOrigins, (std::vector<std::string>{"https://play.example.org", "http://localhost:3000"}));
    EXPECT_EQ(c.httpRequestRate, 2.5);
    EXPECT_EQ(c.wsMessageBytes, 1000u);
    // As the server prints peers, so that the proxy's connections are known by it.
    EXPECT_EQ(c.httpProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    // Refused: an address without a host, a port out of range, and origins without a scheme, with
    // a non-web scheme, a trailing path, user info or an empty host. Also refused are limits below
    // their minimum or zero, and proxies given as host names or with a port.
    const std::vector<std::vector<const char*>> bad = {
        {"--http", "8080"},
        {"--http", "127.0.0.1:99999"},
        {"--http-origin", "play.example.org"},
        {"--http-origin", "ftp://play.example.org"},
        {"--http-origin", "https://play.example.org/"},
        {"--http-origin", "https://user@play.example.org"},
        {"--http-origin", "https://"},
        {"--http-header-limit", "100"},
        {"--http-rate", "0"},
        {"--http-timeout", "0"},
        {"--ws-message-limit", "10"},
        {"--http-per-address", "0"},
        {"--http-proxy", "proxy.example.org"},
        {"--http-proxy", "127.0.0.1:443"},
    };
    for (const auto& args : bad) {
        ServerConfig d;
        ConfigResult r = parse(args, d);
        EXPECT_EQ(r.kind, ConfigResult::Error) << args[0] << " " << args[1];
        EXPECT_NE(r.message.find(args[0]), std::string::npos) << r.message;
    }
    // An installed server's web root is its default: the help says so and the flag overrides it.
    ServerConfig installed;
    installed.webRoot = "/opt/zf/share/zelvikfootball/web";
    // Help is asked for after "--web-root elsewhere", yet it still reports the default held before
    // parsing: the printed default comes from the config as it was passed in.
    ConfigResult help = parse({"--web-root", "elsewhere", "--help"}, installed);
    ASSERT_EQ(help.kind, ConfigResult::Help);
    EXPECT_NE(help.message.find("(default: /opt/zf/share/zelvikfootball/web)"), std::string::npos)
        << help.message;
    // Without --help the same flag does replace the installed default.
    EXPECT_EQ(parse({"--web-root", "elsewhere"}, installed).kind, ConfigResult::Run);
    EXPECT_EQ(installed.webRoot, "elsewhere");
}

TEST(ServerConfig, FileGivesDefaultsThatFlagsOverride) {
    // The pid in the name keeps test processes running side by side from sharing one file.
    std::string path = "/tmp/zelvik-server-config-" + std::to_string(getpid()) + ".conf";
    {
        std::ofstream f(path);
        // The file syntax shown: '#' starts a comment on its own line or after a value, "key =
        // value" sets a flag, and a bare key stands for a flag without a value.
        f << "# a comment\nlisten = 127.0.0.1:7000\nno-register\nmatch-seconds = 60 # one minute\n";
    }
    ServerConfig c;
    // "--match-seconds 30" comes before "--config" yet wins over the file's 60. The file only
    // supplies defaults, whatever its position on the command line.
    ASSERT_EQ(parse({"--match-seconds", "30", "--config", path.c_str()}, c).kind, ConfigResult::Run);
    EXPECT_EQ(c.listenPort, 7000);
    EXPECT_FALSE(c.registration);
    EXPECT_EQ(c.matchSeconds, 30.0);
    {
        std::ofstream f(path);
        // A line with no '=' is a syntax error. The message must carry ":1:", its line number
        // within the file.
        f << "listen 127.0.0.1:7000\n";
    }
    ServerConfig d;
    ConfigResult r = parse({"--config", path.c_str()}, d);
    EXPECT_EQ(r.kind, ConfigResult::Error);
    EXPECT_NE(r.message.find(":1:"), std::string::npos) << r.message;
    std::remove(path.c_str());
    // Once the file is removed, naming it with --config is an error rather than being silently
    // ignored.
    EXPECT_EQ(parse({"--config", path.c_str()}, d).kind, ConfigResult::Error);
}

TEST(ServerNames, LoginNamesAndChatLines) {
    EXPECT_TRUE(validLoginName("a"));
    EXPECT_TRUE(validLoginName("Zed_the-3rd.x"));
    EXPECT_TRUE(validLoginName(std::string(24, 'a')));
    // The refused names are: empty, 25 characters, a space, a quote, non-ASCII bytes, and an
    // embedded NUL. The NUL is kept by giving the length 3 explicitly.
    for (const std::string& bad : {std::string(), std::string(25, 'a'), std::string("a b"), std::string("a'"),
                                   std::string("\xc3\xa9t\xc3\xa9"), std::string("a\0b", 3)})
        EXPECT_FALSE(validLoginName(bad)) << bad;
    // nameKey lower-cases, and logins compare names through it. This is why a name differing only
    // in case matches the same account.
    EXPECT_EQ(nameKey("MiXeD.Name"), "mixed.name");
    // chatRefusal returns an empty string for an accepted line and a reason otherwise. Non-ASCII
    // text passes, a tab is refused, and 200 characters is the longest line allowed at limit 200.
    EXPECT_TRUE(chatRefusal("Hi there \xc3\xa9", 200).empty());
    EXPECT_FALSE(chatRefusal(std::string("tab\there"), 200).empty());
    EXPECT_FALSE(chatRefusal(std::string(201, 'x'), 200).empty());
    EXPECT_TRUE(chatRefusal(std::string(200, 'x'), 200).empty());
}

TEST(ServerLimits, BucketsAndWindows) {
    // The calls bear out a burst of three and a refill of two tokens a second. Three takes at
    // t=100 empty the bucket, and at t=100.5 half a second has returned 2 × 0.5 = 1 token.
    TokenBucket b(2.0, 3.0);
    EXPECT_TRUE(b.take(100.0));
    EXPECT_TRUE(b.take(100.0));
    EXPECT_TRUE(b.take(100.0));
    EXPECT_FALSE(b.take(100.0));
    EXPECT_TRUE(b.take(100.5)); // one token back after half a second
    EXPECT_FALSE(b.take(100.5));
    // Two takes per 10-second window. At 9.9 both earlier takes still count. At 10.0 the take from
    // 0.0 has aged out, so there is room again.
    WindowLimit w(2, 10.0);
    EXPECT_TRUE(w.take(0.0));
    EXPECT_TRUE(w.take(5.0));
    EXPECT_FALSE(w.take(9.9));
    EXPECT_TRUE(w.take(10.0));
}

TEST(ServerLimits, BackoffDoublesPerNameAndEndsOnSuccess) {
    // The wait doubles per failure from 1 s and stops at 8 s: one failure gives 1, two give 2,
    // twelve give 8. Each name keeps its own count, as the check on "bob" shows.
    LoginBackoff b(1.0, 8.0);
    EXPECT_EQ(b.wait("ann", 0.0), 0.0);
    b.failed("ann", 0.0);
    EXPECT_DOUBLE_EQ(b.wait("ann", 0.0), 1.0);
    EXPECT_EQ(b.wait("bob", 0.0), 0.0);
    b.failed("ann", 1.0);
    EXPECT_DOUBLE_EQ(b.wait("ann", 1.0), 2.0);
    for (int i = 0; i < 10; ++i)
        b.failed("ann", 10.0);
    EXPECT_DOUBLE_EQ(b.wait("ann", 10.0), 8.0); // capped
    b.succeeded("ann");
    EXPECT_EQ(b.wait("ann", 10.0), 0.0);
    // Made-up names cannot grow the table without bound.
    for (size_t i = 0; i < LoginBackoff::maxEntries + 10; ++i)
        b.failed("n" + std::to_string(i), 0.0);
    EXPECT_LE(b.size(), LoginBackoff::maxEntries);
    // At t=100 the failures from t=0 have long run out. The new name still gets a real wait, so
    // expired entries were dropped to make room for it.
    b.failed("late", 100.0); // the old ones have expired and make room
    EXPECT_GT(b.wait("late", 100.0), 0.0);
}

TEST(ServerField, KickOffIsAcceptedForBothSides) {
    FieldRules f;
    std::string error;
    // "Data" is a relative path, so the test must run from a folder that holds the field data.
    ASSERT_TRUE(f.load("Data", error)) << error;
    EXPECT_EQ(f.halves.axis, 1);
    EXPECT_TRUE(f.halves.side1Low);
    EXPECT_EQ(f.halves.middle, 600.0);
    std::vector<PiecePosition> host = {{0, Vec2d(450, 75)},
                                       {1, Vec2d(600, 470)},
                                       {2, Vec2d(250, 230)},
                                       {3, Vec2d(650, 230)},
                                       {4, Vec2d(450, 400)}};
    // The same placement that suits side 1 is refused for side 2, because it lies on side 1's
    // half.
    EXPECT_EQ(f.refusal(1, host), "");
    EXPECT_NE(f.refusal(2, host), "");
    // A piece may touch the middle line and the edge, not cross them.
    host[1].position = Vec2d(600, 600);
    EXPECT_EQ(f.refusal(1, host), "");
    host[1].position = Vec2d(600, 600.001);
    EXPECT_NE(f.refusal(1, host), "");
    // x = 30 is the smallest x accepted for this piece and 29.999 is refused, so the check
    // includes exact contact with the edge.
    host[1].position = Vec2d(30, 470);
    EXPECT_EQ(f.refusal(1, host), "");
    host[1].position = Vec2d(29.999, 470);
    EXPECT_NE(f.refusal(1, host), "");
    FieldRules missing;
    EXPECT_FALSE(missing.load("/nonexistent", error));
}

} // namespace

// What a connection owes its peer: frames in order, one batch in flight at a
// time, and a frame that would pass the high-water mark (counting the batch
// still on its way) refused whole.
TEST(Outbox, FramesGoInOrderAndTheHighWaterMarkCountsWhatIsInFlight) {
    // Builds a packet with a payload of the given length, filled with the bytes 0, 1, 2, and so
    // on.
    auto packet = [](uint32_t opcode, size_t payload) {
        WorldPacket p(opcode);
        for (size_t i = 0; i < payload; ++i)
            p << static_cast<uint8_t>(i);
        return p;
    };
    // Each frame costs 8 header bytes plus its payload: 22 gives 30 and 2 gives 10, 40 in all.
    Outbox out(100); // room for 100 bytes: frames are 8 + payload
    EXPECT_FALSE(out.pending());
    ASSERT_TRUE(out.add(packet(7, 22))); // 30
    ASSERT_TRUE(out.add(packet(9, 2)));  // 40
    const std::vector<uint8_t> batch = out.startWrite();
    ASSERT_EQ(batch.size(), 40u);
    // The header is a 4-byte big-endian size followed by a 4-byte opcode. The size counts the
    // opcode and the payload but not itself: 22 + 4 = 26.
    EXPECT_EQ(std::vector<uint8_t>(batch.begin(), batch.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 26, 0, 0, 0, 7}));
    // The second frame starts right after the first, at offset 30, with size 2 + 4 = 6 and opcode
    // 9.
    EXPECT_EQ(std::vector<uint8_t>(batch.begin() + 30, batch.begin() + 38),
              (std::vector<uint8_t>{0, 0, 0, 6, 0, 0, 0, 9}));
    EXPECT_TRUE(out.writing());
    // startWrite moves everything queued into the batch, so nothing stays pending while the batch
    // is out.
    EXPECT_FALSE(out.pending());

    // A 52-byte payload makes a 60-byte frame, and 40 in flight + 60 = 100 exactly meets the mark.
    // The next frame of 8 bytes would reach 108 and is refused.
    ASSERT_TRUE(out.add(packet(1, 52))); // 40 in flight + 60 = 100: just fits
    EXPECT_FALSE(out.add(packet(2, 0))) << "past the mark while the batch is on its way";
    out.written();
    EXPECT_FALSE(out.writing());
    // written() releases the 40 in-flight bytes, so 60 + 8 = 68 now fits.
    ASSERT_TRUE(out.add(packet(2, 0))) << "the batch written, there is room again";

    // A write that took part of the queue leaves the rest, in order.
    out.sent(60);
    ASSERT_TRUE(out.pending());
    EXPECT_EQ(out.queued(), (std::vector<uint8_t>{0, 0, 0, 4, 0, 0, 0, 2}));
    out.clear();
    EXPECT_FALSE(out.pending());
}
