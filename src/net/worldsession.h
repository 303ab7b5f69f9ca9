// The base of the client session and the model session: the packet queue that
// the receive thread fills, the last measured latency and the match clock.
#pragma once

#include "net/messages.h"
#include "net/opcodes.h"
#include "net/timer.h"
#include "net/worldpacket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class WorldSocket;

class WorldSession {
public:
    explicit WorldSession(WorldSocket* socket) : socket_(socket) {}
    // Packets still queued are deleted with the session.
    virtual ~WorldSession() = default;
    WorldSession(const WorldSession&) = delete;
    WorldSession& operator=(const WorldSession&) = delete;

    // Receive thread: the packet joins the end of the queue; ownership passes.
    // Wakes a thread waiting in WaitPacket.
    virtual void queuePacket(std::unique_ptr<WorldPacket> packet);

    // Takes the first queued packet, or null when the queue is empty.
    std::unique_ptr<WorldPacket> takePacket();
    // As TakePacket, but waits up to the timeout for one to arrive.
    std::unique_ptr<WorldPacket> waitPacket(std::chrono::milliseconds timeout);
    size_t queuedPackets() const;

    // Sends through the session's socket (any thread: the socket serialises).
    void sendPacket(const WorldPacket& packet);

    // Last round trip in tenths of a microsecond, written by the receive thread.
    int32_t getLatency() const { return latency_.load(); }
    void setLatency(int32_t latency);
    // Pongs seen so far; WaitPong waits until more than `seen` have arrived.
    uint64_t pongs() const { return pongs_.load(); }
    bool waitPong(uint64_t seen, std::chrono::milliseconds timeout);

    NetworkClock& Clock() { return clock_; }
    const NetworkClock& Clock() const { return clock_; }
    WorldSocket* getSocket() const { return socket_; }

protected:
    NetworkClock clock_;
    std::atomic<int32_t> latency_{0};
    std::atomic<uint64_t> pongs_{0};
    WorldSocket* socket_; // not owned

    // The hand-over point between the receive thread and the session's thread.
    mutable std::mutex queueMutex_;
    std::condition_variable queueCondition_;
    std::deque<std::unique_ptr<WorldPacket>> queue_;
};

// The session column of the opcode table turned into calls: a Real slot decodes
// the payload into its message type and calls session.handle(message); an
// Empty slot accepts the packet; the logging kinds write their line. A payload
// that fails to decode is logged and not handled.
void logHandlerKind(HandlerKind kind, uint32_t opcode);
void logMalformedPayload(const WorldPacket& packet);

template <class Session, uint32_t Op, HandlerKind Kind>
void handleOpcode(Session& session, WorldPacket& packet) {
    if constexpr (Kind == HandlerKind::Real) {
        MessageFor<Op> message;
        if (!MessageFor<Op>::decode(packet, message)) {
            logMalformedPayload(packet);
            return;
        }
        session.handle(message);
    } else if constexpr (Kind != HandlerKind::Empty) {
        logHandlerKind(Kind, Op);
    }
}

template <class Session> using OpcodeHandler = void (*)(Session&, WorldPacket&);
