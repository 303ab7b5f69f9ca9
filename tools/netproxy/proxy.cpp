/*
 * Runs the proxy on one Asio event loop. open resolves the target, builds the context shared by
 * every link, and binds TCP and UDP on one port. run then arms the signal wait, the control input,
 * the UDP relay and the accept loop. Each accepted connection becomes a TcpLink, kept in a map by
 * id until its gone callback erases it. Commands can cut links, arm a byte budget that links draw
 * on through allowance and delivered, block new traffic, or stop everything.
 */
#include "proxy.h"

#include <boost/asio/ip/udp.hpp>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace {

// Without --seed, two 32-bit draws from the random device make the 64-bit seed, so each run
// jitters differently.
uint64_t seedOf(const ProxyOptions& o) {
    if (o.seeded)
        return o.seed;
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
}

// An error message without the trailing locale noise Asio adds.
std::string text(const boost::system::error_code& ec) {
    return ec.message();
}

} // namespace

// Members are built in declaration order, so io_ and rng_ exist before the acceptor, delay lines,
// signals and control input that take them.
Proxy::Proxy(const ProxyOptions& options, Events& events)
    : options_(options), events_(events), rng_(seedOf(options)), up_(options.up, rng_),
      down_(options.down, rng_), acceptor_(io_), signals_(io_, SIGINT, SIGTERM),
      control_(
          io_, STDIN_FILENO, [this](const std::string& line) { command(line); },
          [this](const std::string& why) { events_.emit("error", "\"what\":" + Events::quote(why)); }) {}

Proxy::~Proxy() = default;

bool Proxy::open(std::string& error) {
    boost::system::error_code ec;
    boost::asio::ip::tcp::resolver resolver(io_);
    auto target = resolver.resolve(options_.targetHost, std::to_string(options_.targetPort), ec);
    if (ec || target.empty()) {
        error = "cannot resolve the target " + options_.targetHost + ": " + text(ec);
        return false;
    }
    // The context is made before binding because bindBoth reads the resolved target from it.
    context_.reset(new LinkContext{io_, events_, up_, down_, options_.maxQueue, target,
                                   [this] { return allowance(); }, [this](std::size_t n) { delivered(n); },
                                   [this](int id) { links_.erase(id); }});
    if (options_.listenPort != 0)
        return bindBoth(options_.listenPort, error);
    // Port 0: the kernel picks a TCP port, and the same number must be free on
    // UDP too; another program may hold it there, so try a few.
    for (int attempt = 0; attempt < 50; ++attempt)
        if (bindBoth(0, error))
            return true;
    return false;
}

// Binds TCP first, then UDP on the port TCP got; on any failure the acceptor is closed again, so a
// retry from open starts from a closed acceptor.
bool Proxy::bindBoth(uint16_t port, std::string& error) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(options_.listenHost, ec);
    if (ec) {
        error = "--listen wants an IP address, not " + options_.listenHost;
        return false;
    }
    boost::asio::ip::tcp::endpoint where(address, port);
    acceptor_.close(ec);
    acceptor_.open(where.protocol(), ec);
    if (!ec)
        acceptor_.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor_.bind(where, ec);
    if (!ec)
        acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on TCP " + options_.listenHost + ":" + std::to_string(port) + ": " + text(ec);
        acceptor_.close(ec);
        return false;
    }
    const uint16_t chosen = acceptor_.local_endpoint().port();
    boost::asio::ip::udp::socket udp(io_);
    boost::asio::ip::udp::endpoint udpWhere(address, chosen);
    udp.open(udpWhere.protocol(), ec);
    if (!ec)
        udp.bind(udpWhere, ec);
    if (ec) {
        error =
            "cannot listen on UDP " + options_.listenHost + ":" + std::to_string(chosen) + ": " + text(ec);
        acceptor_.close(ec);
        return false;
    }
    // The UDP relay sends to the first resolved endpoint only; open has already refused an empty
    // result.
    const auto& first = *context_->target.begin();
    boost::asio::ip::udp::endpoint udpTarget(first.endpoint().address(), first.endpoint().port());
    udp_ = std::make_unique<UdpRelay>(io_, std::move(udp), udpTarget, up_, down_, options_.maxQueue, events_);
    port_ = chosen;
    return true;
}

void Proxy::run() {
    events_.emit("listening", "\"port\":" + std::to_string(port_));
    signals_.async_wait([this](const boost::system::error_code& ec, int) {
        if (!ec)
            stop();
    });
    // The result is not used: with stdin on a regular file or /dev/null, the proxy just runs
    // without commands.
    control_.start();
    udp_->start();
    accept();
    io_.run();
}

void Proxy::accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, boost::asio::ip::tcp::socket client) {
        // After stop, the closed acceptor ends the pending accept with operation_aborted, and the
        // loop ends without re-arming.
        if (stopped_ || ec == boost::asio::error::operation_aborted)
            return;
        if (!ec) {
            boost::system::error_code ignored;
            const auto from = client.remote_endpoint(ignored);
            const std::string peer = from.address().to_string() + ":" + std::to_string(from.port());
            // While blocked, a connection is still accepted, but it is closed at once with linger
            // 0, so the client sees a reset.
            if (blocked_) {
                client.set_option(boost::asio::socket_base::linger(true, 0), ignored);
                client.close(ignored);
                events_.emit("refused", "\"from\":" + Events::quote(peer));
            } else {
                const int id = nextId_++;
                events_.emit("accepted",
                             "\"conn\":" + std::to_string(id) + ",\"from\":" + Events::quote(peer));
                auto link = std::make_shared<TcpLink>(*context_, id, std::move(client));
                links_[id] = link;
                link->start();
            }
        } else {
            // Out of descriptors, say: tell and go on accepting.
            events_.emit("error", "\"what\":" + Events::quote("accept: " + text(ec)));
        }
        accept();
    });
}

// Verbs without arguments match only when nothing follows them: "cut now" fails the first test and
// ends at the unknown-command error. A blank line leaves verb empty and is ignored.
void Proxy::command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string extra;
    if (verb == "cut" && !(words >> extra)) {
        cutAll();
    } else if (verb == "cut-after-bytes") {
        std::string n;
        words >> n;
        char* end = nullptr;
        // "-5", "12x" and a missing number are refused. "500" arms a budget of 500 bytes, and "0"
        // cuts at once.
        const unsigned long long bytes = n.empty() || n[0] == '-' ? 0 : std::strtoull(n.c_str(), &end, 10);
        if (n.empty() || n[0] == '-' || !end || *end != '\0' || (words >> extra)) {
            events_.emit("error",
                         "\"what\":" + Events::quote("cut-after-bytes wants a number of bytes: " + line));
            return;
        }
        cutBudget_ = bytes;
        events_.emit("armed", "\"bytes\":" + std::to_string(bytes));
        if (bytes == 0)
            cutAll();
    } else if (verb == "block" && !(words >> extra)) {
        blocked_ = true;
        if (udp_)
            udp_->setBlocked(true);
        events_.emit("blocked");
    } else if (verb == "unblock" && !(words >> extra)) {
        blocked_ = false;
        if (udp_)
            udp_->setBlocked(false);
        events_.emit("unblocked");
    } else if (verb == "quit" && !(words >> extra)) {
        stop();
    } else if (!verb.empty()) {
        events_.emit("error", "\"what\":" + Events::quote("unknown command: " + line));
    }
}

// Clearing the budget first makes a cut-after-bytes fire only once.
void Proxy::cutAll() {
    cutBudget_.reset();
    // Cutting removes links from the map: work on a copy.
    auto links = links_;
    events_.emit("cut", "\"connections\":" + std::to_string(links.size()));
    for (auto& entry : links)
        entry.second->cut();
}

// Without a budget any amount may be written; with one, a write is capped to what is left, clamped
// to size_t.
std::size_t Proxy::allowance() const {
    if (!cutBudget_)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(std::min<uint64_t>(*cutBudget_, std::numeric_limits<std::size_t>::max()));
}

// The min keeps the budget from going below zero when both pipes wrote against the same allowance.
// With 100 left and 100 delivered, it reaches zero and every link is cut.
void Proxy::delivered(std::size_t n) {
    if (!cutBudget_)
        return;
    *cutBudget_ -= std::min<uint64_t>(n, *cutBudget_);
    if (*cutBudget_ == 0)
        cutAll();
}

// Runs once. Links are closed quietly from a copy, because each close erases itself from the map.
// io_.stop makes run return even while handlers are pending.
void Proxy::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    if (udp_)
        udp_->close();
    control_.close();
    signals_.cancel(ignored);
    auto links = links_;
    for (auto& entry : links)
        entry.second->close();
    links_.clear();
    events_.emit("stopped");
    io_.stop();
}
