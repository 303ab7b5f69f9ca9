// A small SNTP server on its own thread: answers client requests on a UDP port
// with mode-4 replies. For tests and for running a time service beside a game
// server that has no event loop of its own.
#pragma once

#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class SntpResponder {
public:
    SntpResponder() = default;
    ~SntpResponder();
    SntpResponder(const SntpResponder&) = delete;
    SntpResponder& operator=(const SntpResponder&) = delete;

    // Binds address:port (port 0: the system picks one, see Port) and starts
    // answering. shiftSeconds is added to the times it reports, so that a test
    // can stand in for a server whose clock differs from ours.
    bool start(const std::string& address = "127.0.0.1", uint16_t port = 0, double shiftSeconds = 0);
    // Ends the thread and closes the socket; waits for the thread.
    void stop();

    uint16_t Port() const { return port_; }
    // Requests answered so far.
    uint64_t Answered() const { return answered_.load(); }

private:
    void Run();

    int fd_ = -1;
    int wake_[2] = {-1, -1}; // a byte on this pipe ends the thread
    uint16_t port_ = 0;
    double shift_ = 0;
    std::atomic<uint64_t> answered_{0};
    std::unique_ptr<boost::thread> thread_;
};
