#include "play/netclient.h"

#include <utility>

NetClient::NetClient(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}

bool NetClient::connect(PlayListener& listener, ClientPlay::Options options) {
    ClientSession* session = nullptr;
    if (!socket_.connect(host_, port_, session))
        return false;
    session_ = session;
    // After a drop: the same server, a new connection; the play logs in
    // again with its resume token.
    options.reconnect = [this]() -> ClientSession* {
        ClientSession* s = nullptr;
        if (!socket_.connect(host_, port_, s))
            return nullptr;
        session_ = s;
        return s;
    };
    play_ = std::make_unique<ClientPlay>(session_, listener, options);
    session_->setHandler(play_.get());
    return true;
}

bool NetClient::receive() {
    if (session_ && !session_->update()) {
        // The disconnect handler has run: the session ends here, unless the
        // play is getting back on a new one.
        delete session_;
        session_ = nullptr;
        return play_ && play_->reconnecting();
    }
    return true;
}

void NetClient::close() {
    if (play_ && session_ && play_->session()) {
        play_->sendExit();
        session_->setHandler(nullptr);
    }
    socket_.stop();
    delete session_;
    session_ = nullptr;
    play_.reset();
}
