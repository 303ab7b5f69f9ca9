// The server's message handling through fake connections: up to four players
// send bytes, the clock moves and connections drop, as the input says. Each
// run starts with a fresh offline server (empty in-memory accounts, new lobby).
//
// Input: a list of steps, each starting with a byte b:
//   b < 0x80: the next byte is a length n; the n bytes after it arrive on
//             connection b & 3;
//   0x80..0xbf: both clocks move on by (b & 0x3f) / 4 seconds and every
//               connection past a deadline is closed;
//   0xc0..0xff: connection b & 3 drops.
#include "fuzzinput.h"

#include "server/offlineserver.h"

#include <array>
#include <memory>

namespace {

class FakeLink : public PlayerLink {
public:
    void send(const WorldPacket& packet) override { sentBytes += packet.size() + 8; }
    void close(const std::string&) override { closed = true; }
    const std::string& peerAddress() const override { return address; }

    size_t sentBytes = 0;
    bool closed = false;
    std::string address = "fuzz:1";
};

struct Connection {
    FakeLink link;
    std::shared_ptr<ServerSession> session;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::quiet(), true);
    (void)ready;
    // Rooms of two: four players fill two rooms, and moves and invitations cross them.
    ServerConfig config;
    config.roomSize = 2;
    OfflineServer server(ZELVIK_SOURCE_DIR "/Data", config);
    if (!server.ok())
        std::abort(); // without the field and the accounts no message gets far

    std::array<std::unique_ptr<Connection>, 4> connections;
    auto connect = [&](size_t k) {
        if (connections[k] && connections[k]->session)
            connections[k]->session->disconnected();
        connections[k] = std::make_unique<Connection>();
        connections[k]->session = server.connect(connections[k]->link);
    };
    for (size_t k = 0; k < connections.size(); ++k)
        connect(k);

    size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i++];
        if (b < 0x80) {
            if (i >= size)
                break;
            const size_t wanted = data[i++];
            const size_t n = std::min(wanted, size - i);
            Connection& c = *connections[b & 3];
            c.session->receive(data + i, n);
            i += n;
            if (c.link.closed)
                connect(b & 3);
        } else if (b < 0xc0) {
            server.clock.advance((b & 0x3f) / 4.0);
            for (size_t k = 0; k < connections.size(); ++k) {
                if (connections[k]->session->overdue(server.clock.mono))
                    connect(k);
            }
        } else {
            connect(b & 3);
        }
    }
    for (auto& c : connections)
        c->session->disconnected();
    return 0;
}
