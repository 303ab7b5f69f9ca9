// ClientPlay: the host's choice of field and formation (maps extension).
#include "play/clientplay.h"

bool ClientPlay::sendMapChoice(const std::string& field, const std::string& formation, std::string& error) {
    if (!(using_ & EXT_MAPS)) {
        error = "the server cannot set up matches on another field";
        return false;
    }
    MapChoice choice;
    if (!record::describeMap(options_.dataDir, field, formation, choice, error))
        return false;
    // The server answers in order; a few at most are on their way.
    if (maps_.asked.size() >= MapsState::kMaxChoicesAsked) {
        error = "the server has not answered the last choices yet";
        return false;
    }
    maps_.asked.push_back(choice);
    send(CmsgMapChoice(choice).encode());
    return true;
}

void ClientPlay::handle(const SmsgMapAnswer& m) {
    if (!(using_ & EXT_MAPS) || !m.valid() || maps_.asked.empty()) {
        refuse("SMSG_MAP_ANSWER", "maps not taken up, no choice asked for, or a malformed answer");
        return;
    }
    const MapChoice asked = maps_.asked.front();
    maps_.asked.pop_front();
    if (m.accepted) {
        if (asked.field == "default" && asked.formation == "default")
            maps_.choice.reset();
        else
            maps_.choice = asked;
    }
    listener_.onMapAnswer(m.accepted != 0, m.text);
}

void ClientPlay::handle(const SmsgInvitedMap& m) {
    if (!(using_ & EXT_MAPS) || !m.valid()) {
        refuse("SMSG_INVITED_MAP", "maps not taken up, or a bad field or formation");
        return;
    }
    // The invitation itself follows; its line shows the choice. One per
    // player the lobby knows (or may know soon): a server cannot grow it.
    if (!lookup(m.inviterId) &&
        (lobby_.listed || maps_.invitations.size() >= MapsState::kMaxEarlyInvitations)) {
        refuse("SMSG_INVITED_MAP", "an inviter the lobby does not know");
        return;
    }
    maps_.invitations[m.inviterId] = m.map;
}

void ClientPlay::handle(const SmsgMatchMap& m) {
    if (!(using_ & EXT_MAPS) || !m.valid()) {
        refuse("SMSG_MATCH_MAP", "maps not taken up, or a bad field or formation");
        return;
    }
    maps_.next = m;
}

const MapChoice* ClientPlay::invitationMap(uint32_t inviterId) const {
    return maps_.invitation(inviterId);
}

record::MapProblem ClientPlay::invitationMapProblem(uint32_t inviterId) const {
    const MapChoice* map = invitationMap(inviterId);
    return map ? record::checkMap(options_.dataDir, *map) : record::MapProblem::none;
}
