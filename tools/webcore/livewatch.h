// A running match followed over the server's own stream as an onlooker (no
// account): the page moves the bytes between the WebSocket and here; this
// cuts and reads the frames, answers as the protocol asks, and plays the
// match from its start and stamped kicks with the code every spectator uses,
// so the page shows the players' match to the last bit, a delay later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/framedecoder.h"
#include "net/messages.h"
#include "play/watchedmatch.h"

class LiveWatch {
public:
    enum class Phase {
        idle,     // begin() not called yet
        offered,  // asked to look on; waiting for the offer
        looking,  // asking for the running matches; the player not found yet
        asked,    // asked to watch the player's match
        watching, // the match is playing here
        ended,    // the match ended; everything is in
        refused,  // the server said no, or the stream broke: text() says why
    };

    explicit LiveWatch(std::string dataDir);

    // Asks to look on and to watch the match the player `name` plays.
    void begin(const std::string& name);
    // Bytes from the server, any cut. A stream that breaks the protocol ends
    // the watch as refused.
    void feed(const uint8_t* data, std::size_t n);
    // On the page's clock, in seconds: pings, and the list asked again while
    // the player is not found.
    void tick(double now);

    // Bytes for the server; the caller takes them.
    std::vector<uint8_t>& outgoing() { return out_; }
    Phase phase() const { return phase_; }
    const std::string& text() const { return text_; }
    const WatchStart* start() const { return watched_ ? &watched_->start() : nullptr; }
    const WatchEnd* ending() const { return watched_ && watched_->ended() ? &watched_->ending() : nullptr; }
    // Every kick before this match time is in (-1 before the first clock).
    double finalUpTo() const { return watched_ ? watched_->finalUpTo() : -1.0; }
    // The match, moved on by the caller never past finalUpTo(); null before the start.
    Match* match() { return watched_ ? &watched_->match() : nullptr; }
    const World& kickOff() const { return kickOff_; }

private:
    void send(const WorldPacket& packet);
    void handle(WorldPacket& packet);
    void refuse(const std::string& why);
    void takeExtensions(const ExtensionList& offer);
    void matches(const RunningMatches& list);
    void watchStart(const WatchStart& start);
    void watchEnd(const WatchEnd& end);

    std::string data_;
    std::string name_;
    Phase phase_ = Phase::idle;
    std::string text_;
    FrameDecoder decoder_;
    std::vector<uint8_t> out_;
    std::optional<MapChoice> map_;
    World kickOff_;
    std::unique_ptr<WatchedMatch> watched_;
    double lastPing_ = -1e300;
    double lastList_ = -1e300;
};
