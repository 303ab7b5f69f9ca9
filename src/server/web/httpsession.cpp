/*
 * Drives one HTTP connection on the loop. read() arms a fresh parser with the configured head and
 * body limits and one deadline for the whole request. onRead() sorts read errors into silent
 * closes or refusals. handle() checks the proxy, the rate, the method and the target before
 * passing the request to the site or to upgrade(). answer() writes the reply and either loops back
 * to read() or closes. The flags stopping_, writing_ and finished_ link these steps: after
 * finish() sets finished_, late reads and replies are dropped, and close() cancels the socket only
 * between requests.
 */
#include "server/web/httpsession.h"

#include "server/config.h"
#include "server/serverlog.h"
#include "server/session.h"
#include "server/web/origins.h"
#include "server/web/website.h"
#include "server/web/wslink.h"

#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// No inline script or style; WebAssembly may be compiled; nothing frames us.
constexpr const char* contentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Copies only the pointer and the length, so the result is valid only while the Beast buffer it
// views lives.
std::string_view view(beast::string_view s) {
    return std::string_view(s.data(), s.size());
}

// Only the first Accept-Encoding field is examined, and any value containing the letters gzip
// counts; q-values are not parsed.
bool acceptsGzip(const http::request<http::string_body>& req) {
    auto it = req.find(http::field::accept_encoding);
    return it != req.end() && it->value().find("gzip") != beast::string_view::npos;
}

// Text from a peer, fit for one log line: at most `max` bytes, anything but
// printable ASCII shown as '?'.
std::string printable(std::string_view text, size_t max = 120) {
    std::string out;
    for (char c : text.substr(0, max))
        out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    // Only over-long text gets the marker: with max 120, a 130-byte target becomes 120 cleaned
    // bytes plus "...", 123 in all.
    if (text.size() > max)
        out += "...";
    return out;
}

// The client a proxy names: the last entry of the last X-Forwarded-For, the
// one the proxy itself added (earlier ones are the client's own word).
bool forwardedClient(const http::request<http::string_body>& req, std::string& client) {
    // Several X-Forwarded-For fields may arrive and only the last one's value is kept; with none,
    // `last` stays empty and the function returns false below.
    beast::string_view last;
    auto range = req.equal_range("X-Forwarded-For");
    for (auto it = range.first; it != range.second; ++it)
        last = it->value();
    const size_t comma = last.rfind(',');
    // With no comma the whole value is the entry; for "a, b" the entry is " b", which is trimmed
    // to "b" next.
    std::string entry(comma == beast::string_view::npos ? last : last.substr(comma + 1));
    const size_t from = entry.find_first_not_of(" \t");
    const size_t to = entry.find_last_not_of(" \t");
    // An empty or all-blank entry names no client.
    if (from == std::string::npos)
        return false;
    boost::system::error_code ec;
    // Anything but a literal IPv4 or IPv6 address, such as a host name or an address with a port,
    // fails here.
    const asio::ip::address a = asio::ip::make_address(entry.substr(from, to - from + 1), ec);
    if (ec)
        return false;
    // The canonical text form, so two spellings of one address share one rate bucket in
    // WebPeers::request.
    client = a.to_string();
    return true;
}

} // namespace

// The buffer is capped at one full request plus 4096 bytes; a read that would outgrow it ends in
// buffer_overflow, which onRead refuses.
HttpSession::HttpSession(WebContext& web, asio::ip::tcp::socket socket, std::string address)
    : web_(web), stream_(std::move(socket)),
      buffer_(web.config.httpHeaderBytes + web.config.httpBodyBytes + 4096), address_(std::move(address)) {
    // The last colon splits off the port, so colons inside an IPv6 host stay in host_; with no
    // colon the whole address is the host.
    size_t colon = address_.rfind(':');
    host_ = colon == std::string::npos ? address_ : address_.substr(0, colon);
    where_ = address_;
}

void HttpSession::start() {
    read();
}

void HttpSession::read() {
    if (stopping_)
        return finish();
    // A Beast parser reads one message, so each request gets a new one, and its limits are set
    // again.
    parser_.emplace();
    parser_->header_limit(web_.config.httpHeaderBytes);
    parser_->body_limit(web_.config.httpBodyBytes);
    // The whole request, head and body, within the limit: a slow client is dropped.
    stream_.expires_after(std::chrono::milliseconds(static_cast<int64_t>(web_.config.httpSeconds * 1000)));
    // The handler runs on the loop executor, and the captured shared pointer keeps the session
    // alive until the read completes.
    http::async_read(
        stream_, buffer_, *parser_,
        asio::bind_executor(web_.loop, [self = shared_from_this()](const beast::error_code& ec, size_t) {
            self->onRead(ec);
        }));
}

void HttpSession::onRead(const beast::error_code& ec) {
    // A read completing after finish() is ignored.
    if (finished_)
        return;
    // The peer closing or resetting ends the connection with no reply and no log line.
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset)
        return finish();
    if (ec == beast::error::timeout) {
        // Nothing begun is an idle keep-alive connection, not a refusal.
        if (parser_->got_some() || buffer_.size() > 0)
            serverLog("web %s: a request not complete within %g s; closing", address_.c_str(),
                      web_.config.httpSeconds);
        return finish();
    }
    // Raised when close() cancels the socket between requests.
    if (ec == asio::error::operation_aborted)
        return finish();
    // A failed read has no parsed head, so the refusal goes out as HTTP/1.1 with a placeholder
    // target for the log; keepAlive_ false makes the connection close after it.
    version_ = 11;
    keepAlive_ = false;
    target_ = "request not read";
    if (ec == http::error::header_limit)
        return refuse(http::status::request_header_fields_too_large,
                      "request head over " + std::to_string(web_.config.httpHeaderBytes) + " bytes", true);
    if (ec == http::error::body_limit)
        return refuse(http::status::payload_too_large,
                      "request body over " + std::to_string(web_.config.httpBodyBytes) + " bytes", true);
    // The request outgrew buffer_'s cap rather than one of the parser's limits.
    if (ec == http::error::buffer_overflow)
        return refuse(http::status::payload_too_large, "request too large", true);
    if (ec)
        return refuse(http::status::bad_request, "malformed request: " + ec.message(), true);
    handle();
}

void HttpSession::handle() {
    const Request& req = parser_->get();
    // The target comes straight from the peer, so it is cleaned before it can reach a log line.
    target_ = std::string(view(req.method_string())) + " " + printable(view(req.target()));
    version_ = req.version();
    keepAlive_ = req.keep_alive();
    std::string client = host_;
    // Only a configured proxy is asked who the client is; any other peer's X-Forwarded-For is
    // ignored, and behind a proxy the rate limit counts each named client separately.
    if (web_.peers.isProxy(host_)) {
        if (!forwardedClient(req, client))
            return refuse(http::status::bad_request,
                          "a request through the proxy that names no client (X-Forwarded-For)", false);
        where_ = client + " via " + address_;
    }
    // The rate is checked before the method and the target, so refused requests also use up
    // tokens.
    if (!web_.peers.request(client, web_.server.clock.steady()))
        return refuse(http::status::too_many_requests, "over the request rate", false);
    if (req.method() != http::verb::get)
        return refuse(http::status::method_not_allowed, "only GET is served", false);
    Target target;
    std::string why;
    if (!parseTarget(view(req.target()), target, why))
        return refuse(http::status::bad_request, why, false);
    // Only the exact path /ws is upgraded; a query on it is refused in upgrade().
    if (target.segments.size() == 1 && target.segments[0] == "ws")
        return upgrade(target);
    WebRequest request{target, {}, acceptsGzip(req), where_, client};
    // The site may answer later from another task; the weak pointer lets the session end
    // meanwhile, and its reply is then dropped.
    std::weak_ptr<HttpSession> weak = shared_from_this();
    const bool last = !keepAlive_;
    web_.site.serve(request, [weak, last](WebReply reply) {
        if (auto self = weak.lock())
            self->answer(std::move(reply), last);
    });
}

void HttpSession::upgrade(const Target& target) {
    const Request& req = parser_->get();
    if (!beast::websocket::is_upgrade(req))
        return refuse(http::status::upgrade_required, "/ws is a WebSocket", false);
    if (!target.query.empty())
        return refuse(http::status::bad_request, "/ws takes no parameters", false);
    auto origin = req.find(http::field::origin);
    auto host = req.find(http::field::host);
    beast::string_view o = origin == req.end() ? beast::string_view() : origin->value();
    beast::string_view h = host == req.end() ? beast::string_view() : host->value();
    // An empty Origin passes (see OriginPolicy::allows), and a missing Host is passed on as empty.
    if (!web_.origins.allows(view(o), view(h)))
        return refuse(http::status::forbidden, "WebSocket from origin " + printable(view(o)) + " refused",
                      true);
    // The socket goes to the player; a client sends nothing before the 101,
    // so nothing read is left behind.
    finished_ = true;
    // Clears the HTTP deadline so that it does not cut the WebSocket.
    stream_.expires_never();
    auto link = std::make_shared<WsLink>(
        web_, beast::websocket::stream<beast::tcp_stream>(std::move(stream_)), where_);
    // The table entry is swapped before start(), so the per-host count passes to the link; this
    // session's finish() returns at once because finished_ is already set.
    web_.peers.replaced(*this, link);
    // Hands the parsed upgrade request to the link.
    link->start(parser_->release());
}

void HttpSession::refuse(http::status status, const std::string& why, bool last) {
    answer(jsonError(status, why), last);
}

void HttpSession::answer(WebReply reply, bool last) {
    if (finished_)
        return;
    if (!reply.problem.empty())
        // A reason may quote the request (a parameter's name): cleaned like the target.
        serverLog("web %s: %d %s (%s)", where_.c_str(), static_cast<int>(reply.status),
                  printable(reply.problem, 200).c_str(), target_.c_str());
    // The response must outlive async_write, so it lives on the heap and response_ holds it until
    // onWritten.
    auto res = std::make_shared<Response>(reply.status, version_);
    res->set(http::field::server, "zelvikfootball-server");
    res->set(http::field::content_type, reply.contentType);
    res->set(http::field::cache_control, reply.cacheControl);
    res->set("X-Content-Type-Options", "nosniff");
    res->set("Referrer-Policy", "no-referrer");
    // rfind at position 0 is a prefix test, so the policy is set only on HTML replies.
    if (reply.contentType.rfind("text/html", 0) == 0)
        res->set("Content-Security-Policy", contentSecurityPolicy);
    if (!reply.contentEncoding.empty())
        res->set(http::field::content_encoding, reply.contentEncoding);
    res->set(http::field::vary, "Accept-Encoding");
    if (reply.status == http::status::method_not_allowed)
        res->set(http::field::allow, "GET");
    res->body() = std::move(reply.body);
    // Keep-alive only if this reply does not end the connection, the client asked for it, and no
    // close() is under way.
    res->keep_alive(!last && keepAlive_ && !stopping_);
    res->prepare_payload();
    response_ = res;
    writing_ = true;
    // The close decision is read once here and reaches onWritten as its `last`.
    const bool close = !res->keep_alive();
    // The write gets its own deadline, so a client that never reads the reply is cut.
    stream_.expires_after(std::chrono::milliseconds(static_cast<int64_t>(web_.config.httpSeconds * 1000)));
    http::async_write(stream_, *res,
                      asio::bind_executor(
                          web_.loop, [self = shared_from_this(), close](const beast::error_code& ec, size_t) {
                              self->onWritten(close, ec);
                          }));
}

void HttpSession::onWritten(bool last, const beast::error_code& ec) {
    writing_ = false;
    response_.reset();
    if (ec) {
        if (ec == beast::error::timeout)
            serverLog("web %s: the answer not read within %g s; closing", address_.c_str(),
                      web_.config.httpSeconds);
        return finish();
    }
    if (last) {
        beast::error_code ignored;
        // A half-close after the last reply lets the client read all of it before the socket
        // closes.
        stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        return finish();
    }
    // Keep-alive: back to read(), which itself closes if close() came in during the write.
    read();
}

void HttpSession::close(const std::string&) {
    stopping_ = true;
    // Between requests: nothing is lost by closing now.
    if (!writing_) {
        beast::error_code ignored;
        // The pending read ends with operation_aborted, which onRead turns into finish().
        stream_.socket().cancel(ignored);
    }
}

void HttpSession::abort() {
    finish();
}

void HttpSession::finish() {
    // Runs once; the socket close and the table removal are never repeated.
    if (finished_)
        return;
    finished_ = true;
    beast::error_code ignored;
    stream_.socket().close(ignored);
    // Lowers the per-host count, and may drop the table's reference to this session.
    web_.peers.left(*this);
}
