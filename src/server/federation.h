// Matches between players of different instances. A match runs on the
// instance of the invited player; the inviter takes part there as a guest
// player (no room, announced to nobody) whose messages the two instances
// pass over the bus: its own instance sends its match messages on and hands
// it what comes back. Either instance may die: the other ends what it can
// see with the usual result (written once: both name the match alike) and
// goes on. Runs on the event loop only.
#pragma once

#include "server/bus.h"
#include "server/busmessage.h"
#include "server/lobby.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

class ServerSession;
struct ServerContext;
class WorldPacket;

class Federation {
public:
    Federation(Bus& bus, ServerContext& context, ResultStore& results);
    ~Federation();

    // The lobby's invitation to a name not online here: true when the bus
    // will look for it (the answer reaches the player either way).
    bool inviteElsewhere(uint32_t id, const std::string& name);
    // A message from one of ours: true when it went on to its match's instance.
    bool forwards(uint32_t id, const WorldPacket& packet);
    // One of ours has left this instance.
    void left(uint32_t id, bool exited);
    // A few times a second: guests without business leave, and what ran on an
    // instance that stopped listening ends.
    void tick();
    // A message from the bus.
    void received(const std::string& bytes);
    // The bus dropped: what went over it may be lost, so every match with a
    // player of another instance ends, on both sides, with a notice.
    void busLost();

    size_t guests() const { return guests_.size(); }
    uint64_t relayed() const { return relayed_; }
    uint64_t dropped() const { return dropped_; }

private:
    class GuestLink;
    // Another instance's player, here for a match.
    struct Guest {
        std::string origin;
        std::unique_ptr<GuestLink> link;
        std::shared_ptr<ServerSession> session;
        bool closing = false;
    };
    // One of ours whose match (or set-up) runs on another instance, as far
    // as this one has seen it go by.
    struct Away {
        std::string instance;
        uint32_t host = 0, guest = 0;
        uint64_t startMs = 0; // 0: not started
        uint32_t hostScore = 0, guestScore = 0;
        bool kicked[2] = {false, false};
    };

    // Signs m as ours and sends it.
    void send(const std::string& instance, BusMessage& m);
    void onInvite(const BusMessage& m);
    void onDeliver(const BusMessage& m);
    void onForward(const BusMessage& m);
    void removeGuest(uint32_t id, bool tellOrigin);
    // An instance stopped listening: its guests leave, our players' matches there end.
    void instanceGone(const std::string& instance);
    void endAway(uint32_t id);
    // The end of a match that ran elsewhere, as the runner would have sent it
    // (winner: 1 host, 2 guest, 0 none).
    void sendEnd(uint32_t id, PlayerLink& link, const Away& w, EndReasonCode why, uint32_t winner);

    Bus& bus_;
    ServerContext& ctx_;
    ResultStore& results_;
    std::map<uint32_t, Guest> guests_;
    // Ours -> the instances holding it as a guest.
    std::map<uint32_t, std::set<std::string>> contacted_;
    std::map<uint32_t, Away> away_;
    // Guards the bus's late answers.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    double lastCheck_ = 0.0;
    uint64_t relayed_ = 0, dropped_ = 0;
};
