// One connection to the game server with everything on it: the socket and its
// receive thread, the client session and the play logic over the session. A
// dropped line is taken up again on the same server with a new session. The
// game and the bot both play through it.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "net/worldsocket.h"
#include "play/clientplay.h"

class NetClient {
public:
    NetClient(std::string host, std::string port);
    // Stops the receive thread without a word to the server (a program that
    // ends while connected looks to it like a dropped line); close() says
    // goodbye first.
    ~NetClient() = default;
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    // Connects and sets the play logic over the new session, telling
    // `listener`; false, with nothing made, when the server cannot be reached.
    // The options' reconnect is the client's own.
    bool connect(PlayListener& listener, ClientPlay::Options options);

    // Once a pass: the packets that came. False when the session ended with
    // its connection and the play is not getting back on a new one.
    bool receive();
    // Says goodbye to the server when still connected, then closes the line
    // and drops the session and the play logic.
    void close();

    // Null before connect and after close.
    ClientPlay* play() { return play_.get(); }
    // Null while the line is down.
    ClientSession* session() const { return session_; }
    // Why the receive thread ended the connection, when it knows.
    std::string disconnectReason() const { return socket_.disconnectReason(); }

private:
    std::string host_, port_;
    WorldSocket socket_;
    // The session the socket feeds; ours to delete once its connection ends.
    ClientSession* session_ = nullptr;
    std::unique_ptr<ClientPlay> play_;
};
