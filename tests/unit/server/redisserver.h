// A private redis-server for a test, on a loopback port picked here, with no
// persistence, in a scratch folder, stopped by its own pid.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

class RedisServer {
public:
    RedisServer() = default;
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    // The redis-server program; empty when Redis is not installed.
    static std::string program();

    // On a new port, or on `port` again (after stop()); false with the reason.
    bool start(std::string& error, uint16_t port = 0);
    void stop();

    uint16_t port() const { return port_; }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

private:
    std::string dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};
