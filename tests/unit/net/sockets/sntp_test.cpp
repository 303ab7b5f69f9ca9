/*
 * Runs the SNTP client over UDP on loopback in several settings: against the in-process
 * SntpResponder, against a ScriptedServer thread sending chosen bad and good replies, against a
 * port nobody listens on, and with ports that can't be parsed. It also covers
 * NetworkClock.synchronise, which queries the default time server in the background. The clock
 * offset is process-wide state, so the fixture zeroes it around each test. Tests that repoint the
 * default time server put it back. LogCapture collects log output so tests can check which
 * refusals and failures were reported.
 */
#include "net/sntp/sntp.h"
#include "net/sntp/sntpresponder.h"
#include "net/sntp/sntpwire.h"
#include "net/timer.h"

#include "logcapture.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Restores the process-wide offset after each test.
class SntpTest : public ::testing::Test {
protected:
    // Zeroing in both places starts each test from a known offset and keeps one test's offset from
    // reaching the next.
    void SetUp() override { setClockOffset(0); }
    void TearDown() override { setClockOffset(0); }
    LogCapture log;
};

TEST_F(SntpTest, OffsetAgainstOurResponderIsNearZero) {
    SntpResponder responder;
    ASSERT_TRUE(responder.start());
    // The responder reads this machine's clock, so expecting near 0 afterwards shows the query
    // replaces this 123 s rather than adding to it.
    setClockOffset(123.0);
    ASSERT_TRUE(queryTimeServer("127.0.0.1", std::to_string(responder.Port())));
    // Both ends read the same clock; the error is at most half the round trip
    // (plus a millisecond of resolution), which a loaded machine can stretch.
    EXPECT_NEAR(clockOffset(), 0.0, 0.1);
    EXPECT_EQ(responder.Answered(), 1u);
    EXPECT_FALSE(log.contains("<pre>")) << log.text();
}

TEST_F(SntpTest, OffsetFollowsTheServersClock) {
    // The third start argument shifts the responder's clock. The measured offset follows it both
    // ahead (3.5 s) and behind (about 33 minutes).
    for (double shift : {3.5, -2000.25}) {
        SntpResponder responder;
        ASSERT_TRUE(responder.start("127.0.0.1", 0, shift));
        ASSERT_TRUE(queryTimeServer("127.0.0.1", std::to_string(responder.Port())));
        EXPECT_NEAR(clockOffset(), shift, 0.1);
    }
}

// A UDP peer that answers the first request with the replies the test gives,
// built from the request as it arrived.
class ScriptedServer {
public:
    using Script = std::vector<std::vector<uint8_t>> (*)(const std::array<uint8_t, 48>& request);
    // Waits up to 20 s for one datagram of at least 48 bytes, then sends every reply the script
    // returns, in order, and exits. The destructor's join waits for that, and the thread's capture
    // of this relies on it.
    explicit ScriptedServer(Script script) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, script] {
            std::array<uint8_t, 48> request{};
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                return;
            if (::recvfrom(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&from),
                           &fromLen) < 48)
                return;
            for (const auto& reply : script(request))
                ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        });
    }
    ~ScriptedServer() {
        thread_.join();
        ::close(fd_);
    }
    std::string port() const { return std::to_string(port_); }

private:
    int fd_;
    uint16_t port_;
    std::thread thread_;
};

// Uses the local clock for both receive and transmit time, so a client accepting it measures an
// offset near zero.
std::vector<uint8_t> goodReply(const std::array<uint8_t, 48>& request) {
    SntpTimestamp now = sntpNow();
    auto r = buildSntpReply(request.data(), request.size(), now, now);
    return std::vector<uint8_t>(r->begin(), r->end());
}

// Three refused replies precede the good one, so the query must log each refusal and keep waiting
// for a usable answer.
TEST_F(SntpTest, RefusedRepliesAreLoggedAndTheRealOneIsUsed) {
    ScriptedServer server([](const std::array<uint8_t, 48>& request) {
        std::vector<uint8_t> good = goodReply(request);
        std::vector<uint8_t> shortReply(good.begin(), good.begin() + 47);
        std::vector<uint8_t> zeroTransmit = good;
        for (size_t i = 40; i < zeroTransmit.size(); ++i)
            zeroTransmit[i] = 0;
        std::vector<uint8_t> stale = good;
        // Byte 31 is the last byte of the echoed originate (bytes 24 to 31); flipping its low bit
        // changes the echo by one fraction unit.
        stale[31] ^= 1; // originate is not what we sent
        return std::vector<std::vector<uint8_t>>{shortReply, zeroTransmit, stale, good};
    });
    setClockOffset(50.0);
    ASSERT_TRUE(queryTimeServer("127.0.0.1", server.port()));
    EXPECT_NEAR(clockOffset(), 0.0, 0.1);
    EXPECT_TRUE(log.contains("SNTP reply refused: shorter than 48 bytes (47 bytes)")) << log.text();
    EXPECT_TRUE(log.contains("SNTP reply refused: zero transmit time (48 bytes)"));
    EXPECT_TRUE(log.contains("SNTP reply refused: not an answer to our request (48 bytes)"));
    EXPECT_FALSE(log.contains("Failed to retreive"));
}

// With only a refused reply the query waits out sntpReplyTimeoutMs, checked with 50 ms of slack
// for timer coarseness.
TEST_F(SntpTest, OnlyBadRepliesMeanTheQueryFailsAfterItsWait) {
    ScriptedServer server([](const std::array<uint8_t, 48>& request) {
        std::vector<uint8_t> zeroTransmit = goodReply(request);
        for (size_t i = 40; i < zeroTransmit.size(); ++i)
            zeroTransmit[i] = 0;
        return std::vector<std::vector<uint8_t>>{zeroTransmit};
    });
    setClockOffset(7.0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queryTimeServer("127.0.0.1", server.port()));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(sntpReplyTimeoutMs - 50));
    EXPECT_EQ(clockOffset(), 7.0) << "a failed query keeps the offset";
    EXPECT_TRUE(log.contains("Unable to wait for NTP reply from the SNTP server, GetLastError returns 110"))
        << log.text();
    EXPECT_TRUE(log.contains("Failed to retreive time from NTP server, GetLastError returned 110"));
}

// A responder started and destroyed leaves a port with nobody on it. The log lines show the
// failure comes from reading the reply rather than from waiting it out.
TEST_F(SntpTest, NobodyListeningFailsAtOnce) {
    int port;
    {
        SntpResponder gone;
        ASSERT_TRUE(gone.start());
        port = gone.Port();
    }
    setClockOffset(-3.0);
    EXPECT_FALSE(queryTimeServer("127.0.0.1", std::to_string(port)));
    EXPECT_EQ(clockOffset(), -3.0);
    EXPECT_TRUE(log.contains("Unable to read reply from the SNTP server, GetLastError returns 111"))
        << log.text();
    EXPECT_TRUE(log.contains("Failed to retreive time from NTP server, GetLastError returned 111"));
}

// 99999 lies outside the 16-bit port range and 12x is not a number. Each logs the final failure
// line once, giving the count of 2.
TEST_F(SntpTest, BadPortIsRefusedBeforeAnySocket) {
    EXPECT_FALSE(queryTimeServer("127.0.0.1", "99999"));
    EXPECT_FALSE(queryTimeServer("127.0.0.1", "12x"));
    EXPECT_TRUE(log.contains("Could not connect to the SNTP server 127.0.0.1 on port 99999"));
    EXPECT_EQ(log.count("Failed to retreive time"), 2u);
}

// A server-mode packet and a 20-byte fragment go first. One 48-byte answer followed by a silent
// 100 ms poll shows both were dropped unanswered.
TEST_F(SntpTest, ResponderIgnoresWhatIsNotARequest) {
    SntpResponder responder;
    ASSERT_TRUE(responder.start());
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(responder.Port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    auto notRequest = buildSntpRequest(sntpNow());
    notRequest[0] = (3 << 3) | 4; // a server reply
    ::send(fd, notRequest.data(), notRequest.size(), 0);
    ::send(fd, notRequest.data(), 20, 0);
    auto request = buildSntpRequest(sntpNow());
    ::send(fd, request.data(), request.size(), 0);
    uint8_t reply[100];
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    EXPECT_EQ(::recv(fd, reply, sizeof reply, 0), 48) << "one answer, to the real request";
    EXPECT_EQ(::poll(&p, 1, 100), 0);
    EXPECT_EQ(responder.Answered(), 1u);
    ::close(fd);
}

TEST_F(SntpTest, SynchroniseWithoutAServerKeepsTheOldOffset) {
    int port;
    {
        SntpResponder gone;
        ASSERT_TRUE(gone.start());
        port = gone.Port();
    }
    // The default time server is global, so it is saved and later restored. Here it points at the
    // dead port so the background query fails.
    TimeServerAddress saved = defaultTimeServer();
    setDefaultTimeServer({"127.0.0.1", std::to_string(port)});
    setClockOffset(0);
    NetworkClock clock;
    // Dividing the file time since 1970 by 10000 gives milliseconds, so startMs is a match start
    // 1.5 s ago in Unix time.
    uint64_t startMs = uint64_t((fileTimeNow() - fileTimeOf1970) / 10000) - 1500;
    clock.synchronise(startMs);
    // synchronise sets the base from the current offset, 0, at once, without waiting for the
    // query.
    EXPECT_EQ(clock.base(), NetworkClock::baseFor(startMs, 0));
    ASSERT_TRUE(waitFor([&] { return !clock.timeQueryPending(); }));
    EXPECT_EQ(clock.base(), NetworkClock::baseFor(startMs, 0)) << "a failed query moves nothing";
    EXPECT_NEAR(clock.seconds(), 1.5, 0.5);
    setDefaultTimeServer(saved);
}

TEST_F(SntpTest, SynchroniseAgainstTheResponderUsesItsOffset) {
    SntpResponder responder;
    ASSERT_TRUE(responder.start("127.0.0.1", 0, 10.0));
    TimeServerAddress saved = defaultTimeServer();
    setDefaultTimeServer({"127.0.0.1", std::to_string(responder.Port())});
    NetworkClock clock;
    // The server started the match 2 s ago by its clock, which is 10 s ahead.
    uint64_t startMs = uint64_t((fileTimeNow() - fileTimeOf1970) / 10000) + 10000 - 2000;
    clock.synchronise(startMs);
    // The answer comes in the background; until then the old offset, 0, holds.
    ASSERT_TRUE(waitFor([&] { return !clock.timeQueryPending(); }));
    EXPECT_NEAR(clock.seconds(), 2.0, 0.5);
    setDefaultTimeServer(saved);
}

} // namespace
