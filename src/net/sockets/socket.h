// A blocking TCP client socket on POSIX sockets.
//
// Sends are serialised: one send (or SendParts) call writes all its bytes before
// another thread's bytes can follow, so a message's header and payload are never
// interleaved with another message. Close first shuts the connection down, which
// wakes a send blocked on a full buffer and a recv blocked on the receive thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Sockets {

// Thrown by Send when the connection fails while sending.
class SendError : public std::runtime_error {
public:
    explicit SendError(const std::string& what) : std::runtime_error(what) {}
};

struct ConstBuffer {
    const void* data;
    size_t size;
};

class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Resolves host and service (port) and connects, trying each address the
    // name resolves to in turn. Logs and returns false on failure.
    bool connect(const std::string& host, const std::string& service);
    void close();
    // Sends all n bytes; returns n, or 0 without sending when not connected.
    // Throws SendError when the connection fails.
    size_t send(const void* bytes, size_t n);
    // Sends the parts one after the other as one unit: no other sender's bytes
    // come between them. Returns the total, 0 when not connected.
    size_t sendParts(const ConstBuffer* parts, size_t count);
    bool isConnected() const { return connected_.load(); }

protected:
    // Ends the connection in both directions without releasing the descriptor,
    // so that a thread still reading it sees the end instead of another file.
    void shutdown();
    int handle() const { return handle_.load(); }
    void setDisconnected() { connected_.store(false); }

private:
    std::atomic<int> handle_{-1};
    std::atomic<bool> connected_{false};
    std::mutex sendMutex_; // one message at a time on the wire
};

} // namespace Sockets
