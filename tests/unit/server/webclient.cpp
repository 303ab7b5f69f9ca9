/*
 * Test-side clients for the server's web port. httpGet and httpRaw each open a fresh loopback
 * connection, send one request and parse one reply with Beast, lower-casing header names so
 * lookups ignore case. WsBridge performs the /ws handshake, then joins the WebSocket to one end of
 * a Unix socket pair, with two pump loops running on its own io_context thread. A client that
 * speaks plain byte streams uses the other end, obtained through release. Bytes written there
 * become binary WebSocket messages, incoming messages come back out as raw bytes, and either side
 * closing shuts down the other.
 */
#include "webclient.h"

#include <algorithm>
#include <cctype>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A hung server fails the test instead of hanging it.
void limitWaits(tcp::socket& s) {
    // Ten-second receive and send timeouts make a blocking read or write on a stalled server
    // return an error.
    timeval tv{10, 0};
    setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool connectTo(asio::io_context& io, tcp::socket& s, uint16_t port) {
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec)
        return false;
    limitWaits(s);
    return true;
    (void)io;
}

HttpAnswer readAnswer(tcp::socket& s) {
    HttpAnswer a;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // 64 << 20 is 64 MiB, so a record file of that size or less is read whole.
    parser.body_limit(64u << 20);
    boost::system::error_code ec;
    http::read(s, buffer, parser, ec);
    // On any read or parse error the answer is returned with nothing filled in.
    if (ec)
        return a;
    const auto& res = parser.get();
    a.status = static_cast<int>(res.result_int());
    a.body = res.body();
    // Names are stored lower-cased; if a field repeats, the last value wins.
    for (const auto& f : res) {
        std::string name(f.name_string());
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        a.headers[name] = std::string(f.value());
    }
    return a;
}

} // namespace

HttpAnswer httpGet(uint16_t port, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
    asio::io_context io;
    tcp::socket s(io);
    if (!connectTo(io, s, port))
        return HttpAnswer();
    // HTTP/1.1 with Host set to the loopback address; set replaces a field of the same name, so a
    // caller's fields can override Host.
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& f : fields)
        req.set(f.first, f.second);
    boost::system::error_code ec;
    http::write(s, req, ec);
    return ec ? HttpAnswer() : readAnswer(s);
}

HttpAnswer httpRaw(uint16_t port, const std::string& bytes) {
    asio::io_context io;
    tcp::socket s(io);
    if (!connectTo(io, s, port))
        return HttpAnswer();
    boost::system::error_code ec;
    asio::write(s, asio::buffer(bytes), ec);
    return readAnswer(s);
}

WsBridge::~WsBridge() {
    // io_ is stopped first so run returns on the pump thread and join can finish; the test end is
    // closed only if release never handed it out.
    io_.stop();
    if (thread_.joinable())
        thread_.join();
    if (testEnd_ >= 0)
        ::close(testEnd_);
}

bool WsBridge::open(uint16_t port, const std::string& origin, int& status) {
    // status gets the handshake reply's code even when the upgrade is refused, so callers can
    // check for 403. The Origin field is added only when one is given.
    status = 0;
    ws_ = std::make_unique<websocket::stream<tcp::socket>>(io_);
    if (!connectTo(io_, ws_->next_layer(), port))
        return false;
    if (!origin.empty())
        ws_->set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
    websocket::response_type res;
    boost::system::error_code ec;
    ws_->handshake(res, "127.0.0.1:" + std::to_string(port), "/ws", ec);
    status = static_cast<int>(res.result_int());
    if (ec)
        return false;
    ws_->binary(true);
    // The socket waits of the handshake must not cut the bridge's long reads.
    timeval none{0, 0};
    setsockopt(ws_->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    // pair[0] is the test's end; pair[1] is wrapped in local_. Both pumps are queued before the
    // thread starts io_.run.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return false;
    testEnd_ = pair[0];
    local_ =
        std::make_unique<asio::local::stream_protocol::socket>(io_, asio::local::stream_protocol(), pair[1]);
    pumpOut();
    pumpIn();
    thread_ = std::thread([this] { io_.run(); });
    return true;
}

int WsBridge::release() {
    int fd = testEnd_;
    testEnd_ = -1;
    return fd;
}

void WsBridge::pumpOut() {
    // Each read takes up to 64 KiB. A chunk goes out as its first three bytes (or fewer), then the
    // rest as a separate message; a 10-byte write becomes 3 + 7, so the server must reassemble
    // frames cut across messages. rest_ is a member so its bytes outlive the async write.
    out_.resize(65536);
    local_->async_read_some(asio::buffer(out_), [this](const boost::system::error_code& ec, size_t n) {
        if (ec) {
            // A read error, such as the test closing its end, ends the WebSocket with a normal
            // close.
            ws_->async_close(websocket::close_code::normal, [](const boost::system::error_code&) {});
            return;
        }
        // Part of the chunk now, the rest in a message of its own.
        size_t first = n > 3 ? 3 : n;
        rest_.assign(out_.begin() + static_cast<std::ptrdiff_t>(first),
                     out_.begin() + static_cast<std::ptrdiff_t>(n));
        ws_->async_write(
            asio::buffer(out_.data(), first), [this](const boost::system::error_code& e, size_t) {
                if (e)
                    return;
                if (rest_.empty())
                    return pumpOut();
                ws_->async_write(asio::buffer(rest_), [this](const boost::system::error_code& e2, size_t) {
                    if (!e2)
                        pumpOut();
                });
            });
    });
}

void WsBridge::pumpIn() {
    ws_->async_read(in_, [this](const boost::system::error_code& ec, size_t) {
        if (ec) {
            // closeCode_ keeps the server's close code, or -1 if there was none, and shutting down
            // the local socket lets the test end see EOF.
            closeCode_ = ws_->reason().code ? static_cast<int>(ws_->reason().code) : -1;
            boost::system::error_code ignored;
            local_->shutdown(asio::socket_base::shutdown_both, ignored);
            return;
        }
        asio::async_write(*local_, in_.data(), [this](const boost::system::error_code& e, size_t n) {
            // The bytes written are consumed from in_ before the next read, so the buffer never
            // grows by carrying old messages.
            in_.consume(n);
            if (!e)
                pumpIn();
        });
    });
}
