/*
 * Tests the proxy's argument parser: a full command line fills the listen and target addresses,
 * each direction's delay and jitter, the seed and the queue limit, and each bad argument fails
 * with a message naming the option at fault.
 */
#include "proxyoptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts the program name in front as argv[0], so each case lists only the real arguments.
bool parse(std::vector<const char*> args, ProxyOptions& o, std::string& error) {
    args.insert(args.begin(), "zelvikfootball-netproxy");
    return parseProxyArgs(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(ProxyOptions, AFullCommandLine) {
    ProxyOptions o;
    std::string error;
    ASSERT_TRUE(
        parse({"--listen", "127.0.0.1:0", "--target", "[::1]:9999", "--up-delay", "300", "--up-jitter", "100",
               "--down-delay", "20.5", "--seed", "18446744073709551615", "--max-queue", "65536"},
              o, error))
        << error;
    EXPECT_EQ(o.listenHost, "127.0.0.1");
    EXPECT_EQ(o.listenPort, 0);
    // A bracketed IPv6 target has its brackets stripped from the stored host.
    EXPECT_EQ(o.targetHost, "::1");
    EXPECT_EQ(o.targetPort, 9999);
    EXPECT_EQ(o.up.delayMs, 300);
    EXPECT_EQ(o.up.jitterMs, 100);
    EXPECT_EQ(o.down.delayMs, 20.5);
    // Options that are not given stay at zero, as the down jitter does here.
    EXPECT_EQ(o.down.jitterMs, 0);
    EXPECT_TRUE(o.seeded);
    EXPECT_EQ(o.seed, UINT64_MAX);
    EXPECT_EQ(o.maxQueue, 65536u);
}

TEST(ProxyOptions, BadArgumentsSayWhat) {
    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    // Each case must fail with the given text inside its error. Port 65536 is too large, an
    // unbracketed IPv6 host, an empty host and a signed port are refused, port 0 is allowed for
    // --listen but not for --target, and a queue of 1000 is refused where 65536 was taken.
    const std::vector<Case> cases = {
        {{}, "--listen and --target are required"},
        {{"--listen", "127.0.0.1:0"}, "--listen and --target are required"},
        {{"--target"}, "--target needs a value"},
        {{"--listen", "127.0.0.1:65536", "--target", "a:1"}, "--listen wants HOST:PORT"},
        {{"--listen", "::1:5", "--target", "a:1"}, "--listen wants HOST:PORT"},
        {{"--listen", ":5", "--target", "a:1"}, "--listen wants HOST:PORT"},
        {{"--listen", "127.0.0.1:+5", "--target", "a:1"}, "--listen wants HOST:PORT"},
        {{"--listen", "127.0.0.1:0", "--target", "a:0"}, "--target wants HOST:PORT"},
        {{"--listen", "127.0.0.1:0", "--target", "a:1", "--up-delay", "nan"}, "--up-delay wants"},
        {{"--listen", "127.0.0.1:0", "--target", "a:1", "--up-jitter", "60001"}, "--up-jitter wants"},
        {{"--listen", "127.0.0.1:0", "--target", "a:1", "--down-delay", "-1"}, "--down-delay wants"},
        {{"--listen", "127.0.0.1:0", "--target", "a:1", "--seed", "-1"}, "--seed wants"},
        {{"--listen", "127.0.0.1:0", "--target", "a:1", "--seed", "18446744073709551616"}, "--seed wants"},
        {{"--listen", "127.0.0.1:0", "--target", "a:1", "--max-queue", "1000"}, "--max-queue wants"},
        {{"--listen", "127.0.0.1:0", "--target", "a:1", "extra"}, "unknown argument extra"},
    };
    for (const Case& c : cases) {
        ProxyOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << "got: " << error;
    }
}

} // namespace
