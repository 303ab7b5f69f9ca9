// The game's connection to the server: frames in both directions, routing of
// received packets to the client session and the model session, the pong.
//
// Threads: Connect, SetModelSession, SetHosting and ClearSession run on the main thread;
// OnRead and OnDisconnect on the receive thread; SendPacket on any thread.
// Lock order: the receive thread queues packets while it holds the session
// pointers' lock, so nobody may call SetModelSession, ClearSession or
// GetSession while holding a session's queue lock.
#pragma once

#include "net/framedecoder.h"
#include "net/sockets/threadsocket.h"
#include "net/worldpacket.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class ClientSession;
class WorldSession;

class WorldSocket : public Sockets::ThreadSocket {
public:
    // Largest payload the game accepts from the server.
    static constexpr uint32_t maxPayload = 1000000;

    WorldSocket();
    ~WorldSocket() override;

    // Connects and creates the client session bound to this socket; the session
    // deletes itself when it handles the disconnection. False, and no session,
    // when the connection fails.
    bool connect(const std::string& host, const std::string& service, ClientSession*& session);
    // Header and payload as one unit. A failed send closes the connection, which
    // then ends through OnDisconnect like any lost connection.
    void sendPacket(const WorldPacket& packet);

    // The hosting player's model session, or null; not owned. The receive thread
    // stops using the previous one before this returns. Packets held for a
    // host's model (see SetHosting) go to the new one first.
    void setModelSession(WorldSession* session);
    // Whether this player hosts the match being set up or played. A host's
    // model starts a little after the match does: packets meant for it wait
    // (up to maxHeldForModel) until it is set. A guest has no model, so the
    // model's copies are simply not made. Ending hosting drops held packets
    // with a line, since no model will read them.
    void setHosting(bool hosting);
    static constexpr size_t maxHeldForModel = 256;
    // The client session is going away: no packet reaches it after this returns.
    void clearSession(const ClientSession* session);
    ClientSession* getSession() const;
    // Shuts the connection down as a broken line would: the receive thread
    // ends it through onDisconnect (tests and the bot cut lines with it).
    void cut() { abort(); }

protected:
    void onRead() override;
    void onDisconnect() override;

private:
    void dispatch(std::unique_ptr<WorldPacket> packet);
    void handlePong(WorldPacket& packet);

    FrameDecoder decoder_; // receive thread, once started

    mutable std::mutex sessionMutex_; // the members below
    ClientSession* session_ = nullptr;
    WorldSession* model_session = nullptr;
    bool hosting_ = false;
    std::deque<std::unique_ptr<WorldPacket>> heldForModel_;
};
