// Command line of the delaying proxy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DelayProfile {
    double delayMs = 0.0;  // one-way delay added to every chunk
    double jitterMs = 0.0; // each chunk gets a uniform extra in [-jitter, +jitter], the total kept >= 0
};

struct ProxyOptions {
    std::string listenHost;  // an IP address
    uint16_t listenPort = 0; // 0: any free port (TCP and UDP alike)
    std::string targetHost;  // an address or a name
    uint16_t targetPort = 0;
    DelayProfile up;   // client to server
    DelayProfile down; // server to client
    uint64_t seed = 0;
    bool seeded = false;
    std::size_t maxQueue = 8u << 20; // bytes waiting per direction before reading stops
    bool help = false;
};

// Fills options from argv; on a bad argument returns false with a message.
bool parseProxyArgs(int argc, const char* const* argv, ProxyOptions& options, std::string& error);

// HOST:PORT or [V6]:PORT; port 0 only when allowZero.
bool parseHostPort(const std::string& text, bool allowZero, std::string& host, uint16_t& port);

const char* proxyUsage();
