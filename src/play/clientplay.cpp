// ClientPlay's core: the line, refusals and the players it knows. Each
// feature's handlers and requests are in their own file (clientplay_*.cpp).
#include "play/clientplay.h"

#include "base/log.h"
#include "net/clientsession.h"
#include "play/modelsession.h"
#include "play/watchedmatch.h"

ClientPlay::ClientPlay(ClientSession* session, PlayListener& listener, const Options& options)
    : session_(session), listener_(listener), options_(options) {}

ClientPlay::ClientPlay(ClientSession* session, PlayListener& listener)
    : ClientPlay(session, listener, Options()) {}

ClientPlay::~ClientPlay() {
    stopModel();
}

void ClientPlay::send(const WorldPacket& packet) {
    if (session_)
        session_->sendPacket(packet);
}

void ClientPlay::refuse(const char* opcode, const std::string& why) {
    mainLog.writeError("%s, line %i\n%s refused: %s", __FILE__, __LINE__, opcode, why.c_str());
    listener_.onRefused(opcode, why);
}

std::shared_ptr<Player> ClientPlay::listed(uint32_t id) const {
    return lobby_.listedPlayer(id);
}

std::shared_ptr<Player> ClientPlay::lookup(uint32_t id) const {
    if (std::shared_ptr<Player> p = listed(id))
        return p;
    auto it = rooms_.elsewhere.find(id);
    return it == rooms_.elsewhere.end() ? nullptr : it->second;
}

const Player* ClientPlay::player(uint32_t id) const {
    return lookup(id).get();
}

double ClientPlay::matchTime() const {
    // A new connection's clock is set only once the match is rebuilt.
    return session_ && !resume_.reconnecting ? session_->Clock().seconds() : resume_.clock.seconds();
}
