/*
 * Exercises WorldSocket end to end over a loopback Listener and Peer. The fixture connects, which
 * hands back a new ClientSession that the fixture owns and deletes after stopping the socket;
 * tests read what the receive thread queued on that session. The tests cover reassembly of split
 * and packed frames, size limits, unknown and server-bound opcodes, and routing between the client
 * session and an optional model WorldSession. They also cover holding packets for a host's model,
 * pong latency, how and why the connection ends, and concurrent sending.
 */
#include "net/worldsocket.h"

#include "net/clientsession.h"
#include "net/messages.h"
#include "net/timer.h"

#include "logcapture.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Copies a packet's payload into a vector; the empty case avoids reading contents() on an empty
// packet.
std::vector<uint8_t> bytes(const WorldPacket& p) {
    return p.size() ? std::vector<uint8_t>(p.contents(), p.contents() + p.size()) : std::vector<uint8_t>();
}

class WorldSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socket.connect("127.0.0.1", listener.port(), session));
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(socket.getSession(), session);
        peer = listener.accept();
        ASSERT_TRUE(peer);
    }
    void TearDown() override {
        // The socket stops first, so the receive thread no longer queues on the session when it is
        // deleted.
        socket.stop();
        delete session;
    }

    // The next packet the client session gets.
    std::unique_ptr<WorldPacket> next(std::chrono::milliseconds timeout = 20s) {
        // Returns null if nothing arrives within timeout; tests that expect nothing pass a short
        // one such as 100ms.
        return session->waitPacket(timeout);
    }

    LogCapture log;
    Listener listener;
    WorldSocket socket;
    ClientSession* session = nullptr;
    std::unique_ptr<Peer> peer;
};

TEST_F(WorldSocketTest, FrameSentOneByteAtATime) {
    SmsgChat chat;
    chat.sender = "bob";
    chat.text = "one byte at a time";
    WorldPacket sent = chat.encode();
    auto frame = frameBytes(SMSG_CHAT, bytes(sent));
    // Each byte goes in its own send, so the header and payload reach the socket across many
    // receives and must be put together before the packet is queued.
    for (uint8_t b : frame)
        peer->send(&b, 1);
    auto p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_CHAT));
    SmsgChat got;
    ASSERT_TRUE(SmsgChat::decode(*p, got));
    EXPECT_EQ(got.text, "one byte at a time");
}

TEST_F(WorldSocketTest, ManyFramesInOneSendArriveInOrder) {
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < 200; ++i) {
        // With payload bytes {0, 0, i >> 8, i}, read<uint32_t> returning i shows the value is read
        // high byte first; for example, i = 300 gives {0, 0, 1, 44}.
        auto f = frameBytes(SMSG_REMOVEPLAYER, {0, 0, uint8_t(i >> 8), uint8_t(i)});
        stream.insert(stream.end(), f.begin(), f.end());
    }
    peer->send(stream);
    // All 200 frames came in one send, and each must come out separately and in order.
    for (uint32_t i = 0; i < 200; ++i) {
        auto p = next();
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(p->read<uint32_t>(), i);
    }
}

TEST_F(WorldSocketTest, SizeFourIsAnEmptyPacket) {
    peer->send(frameBytes(SMSG_CANCEL, {}));
    auto p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_CANCEL));
    EXPECT_EQ(p->size(), 0u);
}

TEST_F(WorldSocketTest, LargestPayloadIsAccepted) {
    std::vector<uint8_t> payload(WorldSocket::maxPayload);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 7);
    // The size field is given outright as 1000004, the largest the socket takes; the next test
    // shows one more closes the connection.
    peer->send(frameBytes(SMSG_CHAT, payload, 1000004));
    auto p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(bytes(*p), payload);
    EXPECT_TRUE(socket.isConnected());
}

TEST_F(WorldSocketTest, OversizedFrameClosesTheConnection) {
    auto frame = frameBytes(SMSG_CHAT, std::vector<uint8_t>(64, 'x'), 1000005);
    auto after = frameBytes(SMSG_CANCEL, {});
    frame.insert(frame.end(), after.begin(), after.end());
    peer->send(frame);
    // The header size 1000005 is logged as 1000001, four less. Reading stops there, so the
    // SMSG_CANCEL behind it never arrives and the session gets only the disconnect.
    auto p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_DISCONNECT)) << "nothing after the bad header is read";
    EXPECT_TRUE(log.contains(
        "SOCKET: received header: with size 1000001 and opcode SMSG_CHAT (0x0006) (too big size)"))
        << log.text();
    EXPECT_TRUE(peer->waitClosed());
    EXPECT_FALSE(socket.isConnected());
    // After the disconnect nothing else is queued, checked with a short timeout.
    EXPECT_FALSE(next(100ms)) << "one disconnection";
}

TEST_F(WorldSocketTest, SizeBelowFourClosesTheConnection) {
    // A size of 3 is below the four bytes the size always counts, and it is logged with the same
    // too-big line.
    peer->send(frameBytes(SMSG_CHAT, {}, 3));
    auto p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_DISCONNECT));
    EXPECT_TRUE(log.contains("(too big size)"));
    EXPECT_TRUE(peer->waitClosed());
}

TEST_F(WorldSocketTest, UnknownOpcodeIsDroppedWithItsLine) {
    // Opcode 42 is unknown. Its frame is skipped whole, so the following SMSG_CANCEL still arrives
    // intact.
    peer->send(frameBytes(42, {1, 2, 3}));
    peer->send(frameBytes(SMSG_CANCEL, {}));
    auto p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_CANCEL));
    EXPECT_TRUE(log.contains("SESSION: received non-existed opcode (0x002A)")) << log.text();
}

TEST_F(WorldSocketTest, ServerBoundOpcodeIsDroppedQuietly) {
    // A client-to-server opcode coming from the server is skipped without any log line, unlike an
    // unknown one.
    peer->send(frameBytes(CMSG_AUTH, {0, 0, 0, 0, 0, 0, 0, 0}));
    peer->send(frameBytes(SMSG_CANCEL, {}));
    auto p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_CANCEL));
    EXPECT_FALSE(log.contains("<pre>")) << log.text();
}

TEST_F(WorldSocketTest, RoutesToEachSessionByTheTable) {
    WorldSession model(&socket);
    socket.setModelSession(&model);
    SmsgKick kick;
    kick.kickTime = 2.5;
    kick.index = 3;
    kick.velocity = Vec2d(10, -20);
    const std::vector<uint8_t> kickBytes = bytes(kick.encode());
    peer->send(frameBytes(SMSG_KICK, kickBytes));                // both
    peer->send(frameBytes(SMSG_COLLISION_CONFIRM, {}));          // model only
    peer->send(frameBytes(SMSG_CHAT, {0, 0, 0, 0, 0, 0, 0, 0})); // client only

    // The client session sees only SMSG_KICK and SMSG_CHAT, in the order sent; the collision
    // confirm goes to the model alone.
    auto c1 = next();
    auto c2 = next();
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(c1->getOpcode(), uint32_t(SMSG_KICK));
    EXPECT_EQ(bytes(*c1), kickBytes);
    EXPECT_EQ(c2->getOpcode(), uint32_t(SMSG_CHAT));

    auto m1 = model.waitPacket(20s);
    auto m2 = model.waitPacket(20s);
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1->getOpcode(), uint32_t(SMSG_KICK));
    EXPECT_EQ(bytes(*m1), kickBytes);
    // Both sessions get SMSG_KICK, but as separate packet objects, so one session reading it does
    // not move the other's read position.
    EXPECT_NE(m1.get(), c1.get()) << "each session owns its own packet";
    EXPECT_EQ(m2->getOpcode(), uint32_t(SMSG_COLLISION_CONFIRM));
    EXPECT_EQ(model.queuedPackets(), 0u);
    // The model is a local about to be destroyed, so it is unset before the test returns.
    socket.setModelSession(nullptr);
}

TEST_F(WorldSocketTest, GuestHasNoModelAndNoLineForItsCopies) {
    SmsgKick kick;
    // Without hosting and without a model, a packet meant for both sessions goes only to the
    // client session, and nothing is logged for the missing model's copy.
    peer->send(frameBytes(SMSG_KICK, bytes(kick.encode())));
    peer->send(frameBytes(SMSG_END, {}));
    auto p1 = next();
    auto p2 = next();
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->getOpcode(), uint32_t(SMSG_KICK));
    EXPECT_EQ(p2->getOpcode(), uint32_t(SMSG_END));
    EXPECT_FALSE(log.contains("<pre>")) << log.text();
}

TEST_F(WorldSocketTest, ModelOnlyMessageWithoutAModelIsDroppedWithItsLine) {
    // A message for the model alone, with no model set and no hosting, is logged and dropped, and
    // the client never sees it.
    peer->send(frameBytes(SMSG_COLLISION_CONFIRM, {}));
    peer->send(frameBytes(SMSG_CANCEL, {}));
    auto p = next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_CANCEL));
    EXPECT_TRUE(log.contains(
        "SOCKET: received opcode SMSG_COLLISION_CONFIRM (0x001E), but model_session doesn't exists"))
        << log.text();
}

// A host's model starts after the match does: what comes in between waits for it.
TEST_F(WorldSocketTest, HostsPacketsWaitForItsModel) {
    // While hosting, packets for the model are held until setModelSession is called instead of
    // being dropped.
    socket.setHosting(true);
    SmsgKick kick;
    kick.kickTime = 0.25;
    kick.index = 6;
    const std::vector<uint8_t> kickBytes = bytes(kick.encode());
    peer->send(frameBytes(SMSG_KICK, kickBytes));
    peer->send(frameBytes(SMSG_COLLISION_CONFIRM, {}));
    peer->send(frameBytes(SMSG_CHAT, {0, 0, 0, 0, 0, 0, 0, 0}));
    auto c1 = next();
    auto c2 = next();
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(c1->getOpcode(), uint32_t(SMSG_KICK));
    EXPECT_EQ(c2->getOpcode(), uint32_t(SMSG_CHAT));

    WorldSession model(&socket);
    // Nothing reaches the model before it is set on the socket; setModelSession then delivers the
    // held packets in arrival order.
    EXPECT_EQ(model.queuedPackets(), 0u);
    socket.setModelSession(&model);
    auto m1 = model.waitPacket(20s);
    auto m2 = model.waitPacket(20s);
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1->getOpcode(), uint32_t(SMSG_KICK));
    EXPECT_EQ(bytes(*m1), kickBytes);
    EXPECT_EQ(m2->getOpcode(), uint32_t(SMSG_COLLISION_CONFIRM));

    // Later packets go straight to it.
    peer->send(frameBytes(SMSG_END, {}));
    // Once the model is set, a packet for both sessions reaches the client and the model directly.
    ASSERT_TRUE(next());
    auto m3 = model.waitPacket(20s);
    ASSERT_TRUE(m3);
    EXPECT_EQ(m3->getOpcode(), uint32_t(SMSG_END));
    socket.setModelSession(nullptr);
    socket.setHosting(false);
    EXPECT_FALSE(log.contains("<pre>")) << log.text();
}

TEST_F(WorldSocketTest, HostWhoseModelNeverStartsLosesTheHeldPacketsWithALine) {
    socket.setHosting(true);
    SmsgKick kick;
    // Two more than the bound are sent: the held ones are kept, and each of the two extras logs
    // the missing-model line.
    const size_t sent = WorldSocket::maxHeldForModel + 2;
    std::vector<uint8_t> all;
    for (size_t i = 0; i < sent; ++i) {
        std::vector<uint8_t> f = frameBytes(SMSG_KICK, bytes(kick.encode()));
        all.insert(all.end(), f.begin(), f.end());
    }
    peer->send(all);
    for (size_t i = 0; i < sent; ++i)
        ASSERT_TRUE(next()) << i;
    // Beyond the bound nothing more is kept.
    EXPECT_EQ(log.count("SOCKET: received opcode SMSG_KICK (0x0022), but model_session doesn't exists"), 2u)
        << log.text();
    socket.setHosting(false);
    // Turning hosting off with no model drops what was held and logs the count, which the test
    // expects to be 256, the bound.
    EXPECT_TRUE(log.contains("SOCKET: 256 packets for the model session dropped: it never started"))
        << log.text();

    // Nothing is left for a model set afterwards.
    WorldSession model(&socket);
    socket.setModelSession(&model);
    EXPECT_EQ(model.queuedPackets(), 0u);
    socket.setModelSession(nullptr);
}

TEST_F(WorldSocketTest, PacketsForAGoneSessionAreDroppedWithTheLine) {
    // After clearSession the socket has no session to queue on, so SMSG_CANCEL and the 0x0029
    // packet that follows the close are both logged and dropped.
    socket.clearSession(session);
    peer->send(frameBytes(SMSG_CANCEL, {}));
    peer->close();
    ASSERT_TRUE(waitFor([&] { return !socket.isConnected(); }));
    ASSERT_TRUE(waitFor([&] { return log.contains("(0x0029), but m_session doesn't exists"); }))
        << log.text();
    EXPECT_TRUE(log.contains("SOCKET: received opcode SMSG_CANCEL (0x0019), but m_session doesn't exists"));
    // The cleared session object still exists, because the fixture deletes it, and it got nothing.
    EXPECT_EQ(session->queuedPackets(), 0u);
}

TEST_F(WorldSocketTest, PongGivesTheRoundTripToBothSessions) {
    WorldSession model(&socket);
    socket.setModelSession(&model);
    CmsgPing ping;
    ping.sendTime = uint64_t(fileTimeNow());
    // waitPong is given the client's pong count from before the ping, and the model's from 0, so
    // each waits for this pong.
    const uint64_t seen = session->pongs();
    socket.sendPacket(ping.encode());
    auto request = peer->readFrame();
    ASSERT_TRUE(request);
    CmsgPing got;
    ASSERT_TRUE(CmsgPing::decode(*request, got));
    SmsgPong pong;
    // Only the low 32 bits of the ping's send time are echoed back, as the pong carries.
    pong.sendTimeLow = uint32_t(got.sendTime);
    peer->send(frameBytes(SMSG_PONG, bytes(pong.encode())));
    ASSERT_TRUE(session->waitPong(seen, 20s));
    ASSERT_TRUE(model.waitPong(0, 20s));
    EXPECT_GE(session->getLatency(), 0);
    // Latency counts 10000000 ticks a second, as the NetworkClock tests show, so 20 * 10000000 is
    // the 20 s wait limit.
    EXPECT_LT(session->getLatency(), 20 * 10000000) << "below the test's time limit";
    EXPECT_EQ(model.getLatency(), session->getLatency());
    // The pong is handled on arrival, updating both sessions' latency, and is not queued as a
    // packet.
    EXPECT_EQ(session->queuedPackets(), 0u) << "the pong is not queued";
    socket.setModelSession(nullptr);
}

TEST_F(WorldSocketTest, DisconnectionIsQueuedBehindUnhandledPackets) {
    for (int i = 0; i < 3; ++i)
        peer->send(frameBytes(SMSG_CANCEL, {}));
    // The close comes after three frames, so the disconnect is queued behind them, not ahead, and
    // only once.
    peer->close();
    for (int i = 0; i < 3; ++i) {
        auto p = next();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_CANCEL));
    }
    auto last = next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->getOpcode(), uint32_t(SMSG_DISCONNECT));
    EXPECT_FALSE(next(100ms));
}

// How the connection ended is the reason the main menu shows, and the
// receive thread never opens a box for it.
std::atomic<int> boxesShown{0};
// Counts instead of showing, so any box the receive thread tried to open would make boxesShown
// nonzero.
void countBox(const char*, const char*, MessageIcon) {
    ++boxesShown;
}

TEST(WorldSocketEnd, EachEndGivesItsReasonAndNoBox) {
    struct Case {
        const char* how;
        void (*end)(Peer&);
        const char* reason;
    };
    // A close by the server gives an empty reason, while a reset and a size-3 frame each give
    // their own text.
    const Case cases[] = {
        {"closed by the server", [](Peer& p) { p.close(); }, ""},
        {"reset by the line", [](Peer& p) { p.reset(); }, "the connection was reset"},
        {"a broken frame", [](Peer& p) { p.send(frameBytes(SMSG_CHAT, {}, 3)); },
         "the server sent a broken message"},
    };
    // Boxes through our counter, even where the environment sends them to stderr.
    const char* mode = std::getenv("ZELVIK_MSGBOX");
    // The variable is saved, unset for the test and put back afterwards only if it was set before.
    const std::string savedMode = mode ? mode : "";
    unsetenv("ZELVIK_MSGBOX");
    setMessageBoxHandler(countBox);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        LogCapture log;
        Listener listener;
        WorldSocket socket;
        ClientSession* session = nullptr;
        ASSERT_TRUE(socket.connect("127.0.0.1", listener.port(), session));
        auto peer = listener.accept();
        ASSERT_TRUE(peer);
        boxesShown = 0;
        c.end(*peer);
        auto p = session->waitPacket(20s);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_DISCONNECT));
        EXPECT_EQ(socket.disconnectReason(), c.reason);
        EXPECT_EQ(boxesShown.load(), 0);
        socket.stop();
        delete session;
    }
    setMessageBoxHandler(nullptr);
    if (mode)
        setenv("ZELVIK_MSGBOX", savedMode.c_str(), 1);
}

// A server (or a line) that resets the connection the moment it is made: the
// receive thread may see the end before Connect returns, and the session must
// still hear of it, or the client waits forever on a dead connection.
TEST(WorldSocketEnd, AConnectionResetAtOnceStillReachesTheSession) {
    LogCapture log;
    Listener listener;
    // Resets every connection as soon as it is accepted, until the test ends
    // (a failed assertion included).
    struct Resetter {
        Listener& listener;
        std::atomic<bool> stop{false};
        // The thread is the last member, so listener and stop are set before it starts. The
        // destructor stops and joins it even when an assertion returns early.
        std::thread thread{[this] {
            while (!stop) {
                // The 50 ms timeout lets the loop notice stop instead of blocking in accept.
                auto peer = listener.accept(std::chrono::milliseconds(50));
                if (peer)
                    peer->reset();
            }
        }};
        ~Resetter() {
            stop = true;
            thread.join();
        }
    } resetter{listener};
    int connected = 0;
    // Five hundred tries catch the race in which the reset arrives while connect is still running;
    // a connect that reports failure is skipped.
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        WorldSocket socket;
        ClientSession* session = nullptr;
        // The reset may beat the connection's own set-up: then Connect says
        // so, which is as good an answer as the disconnect.
        if (!socket.connect("127.0.0.1", listener.port(), session))
            continue;
        ++connected;
        auto p = session->waitPacket(20s);
        ASSERT_TRUE(p) << "the reset never reached the session";
        EXPECT_EQ(p->getOpcode(), uint32_t(SMSG_DISCONNECT));
        socket.stop();
        delete session;
    }
    // More than half the tries must reach waitPacket, or the loop would have tested the late-reset
    // path too rarely.
    EXPECT_GT(connected, 250) << "too few connections got far enough to test the reset";
}

TEST_F(WorldSocketTest, ConcurrentSendersNeverInterleaveFrames) {
    constexpr uint32_t perThread = 2000;
    auto sender = [&](uint8_t who) {
        for (uint32_t i = 0; i < perThread; ++i) {
            // Each thread sends its own opcode with a running counter, so the reader can tell
            // whose frame it is and whether it came in order.
            WorldPacket p(who == 1 ? CMSG_CHAT : CMSG_KICK);
            p << i;
            // Varying sizes, so that headers and payloads of different lengths mix.
            for (uint32_t k = 0; k < (i * 37) % 300; ++k)
                p << uint8_t(who);
            socket.sendPacket(p);
        }
    };
    std::thread a(sender, 1), b(sender, 2);
    uint32_t expected[3] = {0, 0, 0};
    for (uint32_t n = 0; n < 2 * perThread; ++n) {
        auto p = peer->readFrame();
        ASSERT_TRUE(p) << "frame " << n;
        uint8_t who = p->getOpcode() == CMSG_CHAT ? 1 : 2;
        ASSERT_TRUE(p->getOpcode() == CMSG_CHAT || p->getOpcode() == CMSG_KICK);
        uint32_t i = p->read<uint32_t>();
        ASSERT_EQ(i, expected[who]++) << "each sender's frames in order";
        // The payload is the 4-byte counter plus (i*37)%300 tag bytes; for example, i = 10 gives
        // 370 % 300 = 70 extra bytes, size 74. A frame mixed with another's fails the size or tag
        // check.
        ASSERT_EQ(p->size(), 4 + (i * 37) % 300);
        for (size_t k = 4; k < p->size(); ++k)
            ASSERT_EQ(p->contents()[k], who);
    }
    a.join();
    b.join();
    EXPECT_EQ(expected[1], perThread);
    EXPECT_EQ(expected[2], perThread);
}

TEST_F(WorldSocketTest, SendErrorEndsTheConnectionOnce) {
    peer->reset();
    WorldPacket p(CMSG_CHAT);
    p << std::string(1000, 'z');
    // Sends fail once the reset has arrived; from then on the connection is over.
    ASSERT_TRUE(waitFor([&] {
        socket.sendPacket(p);
        return !socket.isConnected();
    }));
    auto d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getOpcode(), uint32_t(SMSG_DISCONNECT));
    // The reset or the failed send, whichever the game saw first, is the reason.
    EXPECT_FALSE(socket.disconnectReason().empty());
    // Sends after the end do nothing and queue no second disconnect.
    for (int i = 0; i < 10; ++i)
        socket.sendPacket(p); // quietly nothing
    EXPECT_FALSE(next(100ms)) << "exactly one disconnection";
}

TEST(WorldSocket, ConnectFailureGivesNoSession) {
    LogCapture log;
    std::string port;
    {
        Listener closed;
        port = closed.port();
    }
    WorldSocket socket;
    // Starts non-null, so the test sees connect set it to null on failure.
    ClientSession* session = reinterpret_cast<ClientSession*>(1);
    EXPECT_FALSE(socket.connect("127.0.0.1", port, session));
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(socket.getSession(), nullptr);
}

} // namespace
