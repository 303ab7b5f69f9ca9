/*
 * Drives Sockets::ThreadSocket against a loopback Listener through a subclass that records what
 * its receive thread reports. RecordingSocket gives the base its own 8-byte buffer as the read
 * target. onRead therefore runs on the receive thread only once all 8 bytes have come, copies them
 * out under a mutex and re-arms the same target. The tests cover partial receives, peer close,
 * stop while blocked, restarting, failed connects with their log lines, and sending or starting in
 * the wrong state.
 */
#include "net/sockets/threadsocket.h"

#include "logcapture.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Reads 8-byte units and counts what the receive thread reports.
class RecordingSocket : public Sockets::ThreadSocket {
public:
    RecordingSocket() : ThreadSocket(buffer_, sizeof buffer_) {}
    // stop() runs here, before buffer_, mutex_ and last_ are destroyed, so the receive thread
    // cannot call onRead or onDisconnect on a half-destroyed object.
    ~RecordingSocket() override { stop(); }

    // The receive thread increments these and the test thread reads them, hence atomic.
    std::atomic<int> reads{0};
    std::atomic<int> disconnects{0};
    // Copies last_ under the lock, since onRead may be writing it on the receive thread at the
    // same time.
    std::vector<uint8_t> lastUnit() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

protected:
    void onRead() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last_.assign(buffer_, buffer_ + sizeof buffer_);
        }
        ++reads;
        // Without re-arming the target, no later 8-byte unit would be reported. The same buffer is
        // reused, which is why last_ keeps its own copy.
        setReadTarget(buffer_, sizeof buffer_);
    }
    void onDisconnect() override { ++disconnects; }

private:
    uint8_t buffer_[8] = {};
    std::mutex mutex_;
    std::vector<uint8_t> last_;
};

TEST(ThreadSocket, ReadTargetCompletedByThreeRecvsCallsOnReadOnce) {
    Listener listener;
    RecordingSocket s;
    ASSERT_TRUE(s.start("127.0.0.1", listener.port()));
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    const std::vector<uint8_t> unit = {1, 2, 3, 4, 5, 6, 7, 8};
    // 3 + 4 = 7 bytes are sent in two pieces, one short of the 8-byte target, so reads must still
    // be 0. The eighth byte completes the unit.
    peer->send(unit.data(), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // let the receive thread see the pieces apart
    peer->send(unit.data() + 3, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s.reads.load(), 0) << "seven bytes do not fill the target";
    peer->send(unit.data() + 7, 1);
    ASSERT_TRUE(waitFor([&] { return s.reads.load() == 1; }));
    EXPECT_EQ(s.lastUnit(), unit);
    // The next unit starts a new target.
    peer->send({9, 9, 9, 9, 9, 9, 9, 9, 7});
    // Nine bytes went out: the eight 9s fill one target and the trailing 7 starts the next, which
    // stays incomplete, so reads stops at 2.
    ASSERT_TRUE(waitFor([&] { return s.reads.load() == 2; }));
    EXPECT_EQ(s.lastUnit(), std::vector<uint8_t>(8, 9));
}

TEST(ThreadSocket, PeerCloseCallsOnDisconnectOnceAndLogsNothing) {
    LogCapture log;
    Listener listener;
    RecordingSocket s;
    ASSERT_TRUE(s.start("127.0.0.1", listener.port()));
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    EXPECT_TRUE(s.isConnected());
    peer->close();
    ASSERT_TRUE(waitFor([&] { return s.disconnects.load() == 1; }));
    EXPECT_FALSE(s.isConnected());
    // A stop after the peer has already closed must not report a second disconnect.
    s.stop();
    EXPECT_EQ(s.disconnects.load(), 1);
    EXPECT_FALSE(log.contains("<pre>")) << log.text();
}

TEST(ThreadSocket, StopWhileBlockedEndsWithoutOnDisconnect) {
    Listener listener;
    RecordingSocket s;
    ASSERT_TRUE(s.start("127.0.0.1", listener.port()));
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    s.stop(); // returns once the thread has ended
    // A stop the test asked for is not a disconnect from the peer, so onDisconnect is not called,
    // yet the peer still sees the socket close.
    EXPECT_EQ(s.disconnects.load(), 0);
    EXPECT_FALSE(s.isConnected());
    EXPECT_TRUE(peer->waitClosed());
}

TEST(ThreadSocket, CanStartAgainAfterTheConnectionEnded) {
    Listener listener;
    RecordingSocket s;
    ASSERT_TRUE(s.start("127.0.0.1", listener.port()));
    auto first = listener.accept();
    first->close();
    ASSERT_TRUE(waitFor([&] { return s.disconnects.load() == 1; }));
    // The same object connects again, and its counters carry over: reads goes from 0 to 1 and
    // disconnects stays at the 1 from the first connection.
    ASSERT_TRUE(s.start("127.0.0.1", listener.port()));
    auto second = listener.accept();
    ASSERT_TRUE(second);
    second->send(std::vector<uint8_t>(8, 4));
    ASSERT_TRUE(waitFor([&] { return s.reads.load() == 1; }));
    EXPECT_EQ(s.disconnects.load(), 1);
}

TEST(ThreadSocket, FailedConnectionsLogAndLeaveNothingOpen) {
    LogCapture log;
    RecordingSocket s;
    // A service name that cannot be resolved fails start and logs an error number.
    EXPECT_FALSE(s.start("127.0.0.1", "no-such-service-name"));
    EXPECT_FALSE(s.isConnected());
    EXPECT_TRUE(log.contains(": Error No ")) << log.text();

    std::string port;
    {
        // The listener closes at the end of this block, so nothing listens on its port and the
        // connect itself is refused.
        Listener closed;
        port = closed.port();
    }
    EXPECT_FALSE(s.start("127.0.0.1", port));
    EXPECT_FALSE(s.isConnected());
    EXPECT_TRUE(log.contains("Can't connect the socket: Error No 111")) << log.text();
}

TEST(ThreadSocket, SendWithoutConnectionSendsNothing) {
    RecordingSocket s;
    uint8_t b[4] = {};
    // With no connection, send reports 0 bytes sent.
    EXPECT_EQ(s.send(b, sizeof b), 0u);
}

} // namespace

namespace {

TEST(ThreadSocket, StartingAConnectedSocketIsRefused) {
    LogCapture log;
    Listener listener;
    RecordingSocket s;
    ASSERT_TRUE(s.start("127.0.0.1", listener.port()));
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    // A second start on a connected socket fails and logs, and the first connection keeps
    // delivering reads.
    EXPECT_FALSE(s.start("127.0.0.1", listener.port()));
    EXPECT_TRUE(log.contains("The socket is already connected"));
    EXPECT_TRUE(s.isConnected()) << "the first connection goes on";
    peer->send(std::vector<uint8_t>(8, 1));
    ASSERT_TRUE(waitFor([&] { return s.reads.load() == 1; }));
}

} // namespace
