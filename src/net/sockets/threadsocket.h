// A socket with a receive thread that reads exactly as many bytes as the read
// target asks for and then calls OnRead, which sets the next target.
//
// Threads: the receive thread alone calls recv, OnRead and OnDisconnect and
// writes the read target. Start and Stop run on the owner's thread.
#pragma once

#include "net/sockets/socket.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Sockets {

class ThreadSocket : public Socket {
public:
    ThreadSocket(uint8_t* buffer, int32_t size);
    // Derived classes must call Stop in their own destructor: the receive
    // thread calls their handlers.
    virtual ~ThreadSocket();

    // Connects and starts the receive thread. A socket whose connection has
    // ended can be started again; a connected one refuses.
    bool start(const std::string& host, const std::string& service);
    // Ends the receive thread without OnDisconnect and closes the connection.
    // Waits for the thread to end, unless called from it.
    void stop();
    // Why the last connection ended, for the player ("the connection was reset",
    // say); empty when the server closed it or nothing has ended. Any thread.
    std::string disconnectReason() const;

protected:
    // The read target is full; set the next one before returning.
    virtual void onRead() = 0;
    // The stream has ended (peer closed, receive error, or EndConnection); called
    // once per connection, on the receive thread, never after Stop.
    virtual void onDisconnect() = 0;

    void setReadTarget(uint8_t* buffer, int32_t size);
    // From OnRead: the stream cannot go on. The connection is shut down and
    // OnDisconnect follows when OnRead returns.
    void endConnection() { endRequested_ = true; }
    // From any thread: shut the connection down so that the receive thread ends
    // it through OnDisconnect.
    void abort() { shutdown(); }
    // Waits for the thread of an ended connection (Start does it too); a caller
    // that resets state the thread uses calls it first.
    void joinThread();
    // Set on the receive thread before OnDisconnect. The receive thread never
    // shows a box: the main thread may be busy or gone, and the main menu
    // tells the player anyway.
    void setDisconnectReason(const std::string& reason);

private:
    void receiveLoop();

    uint8_t* readBuffer_;
    int32_t readSize_;
    std::unique_ptr<boost::thread> thread_;
    std::atomic<bool> stopping_{false};
    bool endRequested_ = false; // receive thread only
    mutable std::mutex reasonMutex_;
    std::string reason_;
};

} // namespace Sockets
