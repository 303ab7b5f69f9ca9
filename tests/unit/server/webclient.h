// Clients of the server's web side for tests: one HTTP request at a time
// over Beast, and a bridge that carries a TestClient's byte stream over /ws.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct HttpAnswer {
    int status = 0; // 0: no answer (closed or timed out)
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// GET target on 127.0.0.1:port with extra header fields.
HttpAnswer httpGet(uint16_t port, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& fields = {});
// Any bytes as the request, for what a well-behaved client never sends.
HttpAnswer httpRaw(uint16_t port, const std::string& bytes);

// A socket pair whose far end is a WebSocket to /ws: what the test writes to
// fd() goes out as binary messages, each chunk cut in two so that frames
// straddle messages; what the server sends comes back on fd().
class WsBridge {
public:
    WsBridge() = default;
    ~WsBridge();
    WsBridge(const WsBridge&) = delete;
    WsBridge& operator=(const WsBridge&) = delete;

    // Handshakes (with `origin` unless empty); false with the HTTP status of
    // a refusal in `status`.
    bool open(uint16_t port, const std::string& origin, int& status);
    // The test's end of the pair; the caller owns it from now on.
    int release();
    // How the server closed the WebSocket (code 0 while open or never closed).
    int closeCode() const { return closeCode_.load(); }

private:
    void pumpOut();
    void pumpIn();

    boost::asio::io_context io_;
    std::unique_ptr<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>> ws_;
    std::unique_ptr<boost::asio::local::stream_protocol::socket> local_;
    int testEnd_ = -1;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> rest_;
    boost::beast::flat_buffer in_;
    std::atomic<int> closeCode_{0};
    std::thread thread_;
};
