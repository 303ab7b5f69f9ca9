/*
 * Hands packets from the receive thread to the session's thread through a mutex-guarded deque and
 * a condition variable. The same variable signals pong arrivals, so one waiter can watch both. Two
 * helpers log the handler kinds that handleOpcode does not handle and payloads that fail to
 * decode.
 */
#include "net/worldsession.h"

#include "base/log.h"
#include "net/worldsocket.h"

void WorldSession::queuePacket(std::unique_ptr<WorldPacket> packet) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(std::move(packet));
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once;
    // notify_all wakes waitPacket and waitPong callers alike.
    queueCondition_.notify_all();
}

std::unique_ptr<WorldPacket> WorldSession::takePacket() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.empty())
        return nullptr;
    std::unique_ptr<WorldPacket> p = std::move(queue_.front());
    queue_.pop_front();
    return p;
}

std::unique_ptr<WorldPacket> WorldSession::waitPacket(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    // With a predicate, wait_for rechecks the queue after spurious wake-ups and returns false only
    // when the timeout has passed with the queue still empty.
    if (!queueCondition_.wait_for(lock, timeout, [this] { return !queue_.empty(); }))
        return nullptr;
    std::unique_ptr<WorldPacket> p = std::move(queue_.front());
    queue_.pop_front();
    return p;
}

size_t WorldSession::queuedPackets() const {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.size();
}

void WorldSession::sendPacket(const WorldPacket& packet) {
    if (socket_)
        socket_->sendPacket(packet);
}

void WorldSession::setLatency(int32_t latency) {
    {
        // Under the queue's lock so that a waiter cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(queueMutex_);
        latency_.store(latency);
        // waitPong compares this counter, not the latency, so two pongs with equal latency still
        // count as two.
        pongs_.fetch_add(1);
    }
    queueCondition_.notify_all();
}

bool WorldSession::waitPong(uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    // A caller reads pongs() first and passes it as seen, so a pong that lands between that read
    // and this wait still ends the wait at once.
    return queueCondition_.wait_for(lock, timeout, [&] { return pongs_.load() > seen; });
}

void logHandlerKind(HandlerKind kind, uint32_t opcode) {
    const char* name = opcodeName(opcode);
    switch (kind) {
    case HandlerKind::Unhandled:
        mainLog.writeError("SESSION: received unhandled opcode %s (0x%.4X)", name, opcode);
        break;
    case HandlerKind::ServerSide:
        mainLog.writeError("SESSION: received sever-side opcode %s (0x%.4X)", name, opcode);
        break;
    case HandlerKind::HostSide:
        mainLog.writeError("SESSION: received host-side opcode %s (0x%.4X)", name, opcode);
        break;
    case HandlerKind::ClientSide:
        mainLog.writeError("SESSION: received client-side opcode %s (0x%.4X)", name, opcode);
        break;
    case HandlerKind::SocketOnly:
        mainLog.writeError(
            "SESSION: received opcode %s (0x%.4X) that must be proccessed in WorldSocket::OnRead", name,
            opcode);
        break;
    // Real and Empty are handled by handleOpcode itself and log nothing.
    case HandlerKind::Real:
    case HandlerKind::Empty:
        break;
    }
}

void logMalformedPayload(const WorldPacket& packet) {
    mainLog.writeError("SESSION: malformed payload of opcode %s (0x%.4X), %u bytes; packet dropped",
                       opcodeName(packet.getOpcode()), packet.getOpcode(),
                       static_cast<unsigned>(packet.size()));
}
