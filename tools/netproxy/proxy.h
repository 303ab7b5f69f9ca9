// The proxy: listens on TCP and UDP on one port, makes a link per accepted
// connection, relays datagrams, and obeys the control commands.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "control.h"
#include "delayline.h"
#include "events.h"
#include "proxyoptions.h"
#include "tcplink.h"
#include "udprelay.h"

class Proxy {
public:
    Proxy(const ProxyOptions& options, Events& events);
    ~Proxy();

    // Resolves the target and binds; false with a message when it cannot.
    bool open(std::string& error);
    uint16_t port() const { return port_; }
    // Serves until a signal or quit.
    void run();

    // The commands, also for tests.
    void command(const std::string& line);

private:
    bool bindBoth(uint16_t port, std::string& error);
    void accept();
    void cutAll();
    void stop();
    std::size_t allowance() const;
    void delivered(std::size_t n);

    ProxyOptions options_;
    Events& events_;
    boost::asio::io_context io_;
    std::mt19937_64 rng_;
    DelayLine up_;
    DelayLine down_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<UdpRelay> udp_;
    std::unique_ptr<LinkContext> context_;
    std::map<int, std::shared_ptr<TcpLink>> links_;
    boost::asio::signal_set signals_;
    ControlInput control_;
    uint16_t port_ = 0;
    int nextId_ = 1;
    bool blocked_ = false;
    bool stopped_ = false;
    std::optional<uint64_t> cutBudget_; // bytes left before a cut-after-bytes cut
};
