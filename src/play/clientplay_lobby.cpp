// ClientPlay: login, the players list, invitations, and the requests of the
// lobby.
#include "play/clientplay.h"

#include <set>

#include "base/log.h"
#include "net/clientsession.h"
#include "net/timer.h"

void ClientPlay::handle(const SmsgAuthResponse& m) {
    if (me_ && resuming_ && m.id == me_->id) {
        // Back after a drop: the same player, the lobby as it is now.
        me_->values = m.values;
        authenticated_ = true;
        if (phase_ == Phase::connected) {
            phase_ = Phase::lobby;
        } else if (phase_ == Phase::setUp || phase_ == Phase::ready) {
            // A set-up ends with its line; only a running match waits for its
            // player. Back in the lobby now, before an invitation comes in
            // ahead of the token that says so.
            backToLobby();
            listener_.onSetUpCancelled();
        }
        sendPlayersListRequest();
        return;
    }
    if (me_) {
        refuse("SMSG_AUTH_RESPONSE", "already logged in; the second response is ignored");
        return;
    }
    me_ = std::make_shared<Player>();
    me_->name = m.name;
    me_->id = m.id;
    me_->values = m.values;
    authenticated_ = true;
    phase_ = Phase::lobby;
    listener_.onAuthenticated(*me_);
    sendPlayersListRequest();
}

void ClientPlay::handle(const SmsgAuthRefuse& m) {
    if (resuming_) {
        // The way back is shut (token used, expired...): this line ends, and
        // with it the session, as a drop without the extension would.
        resuming_ = false;
        reconnecting_ = false;
        token_.clear();
        // The match went with the old line; this one's clock was never set,
        // so nothing may run on it.
        stopModel();
        phase_ = Phase::connected;
        authenticated_ = false;
        listener_.onAuthRefused(m.reason);
        sendExit();
        return;
    }
    authenticated_ = false;
    listener_.onAuthRefused(m.reason);
}

void ClientPlay::handle(const SmsgChat& m) {
    listener_.onChatLine(m.sender + ": " + m.text);
}

void ClientPlay::handle(const SmsgPlayersList& m) {
    listener_.onPlayersCleared();
    // Lines first, records after: the lines refer to the records.
    players_.clear();
    movingTo_.clear();
    for (const PlayerEntry& e : m.players) {
        if (me_ && e.id == me_->id) {
            players_[e.id] = me_;
            listener_.onPlayerAdded(*me_, e.name + " (you)");
            continue;
        }
        auto p = std::make_shared<Player>();
        p->id = e.id;
        p->name = e.name;
        players_[e.id] = p;
        listener_.onPlayerAdded(*p, e.name);
    }
    // Invitations of players no longer listed go with them.
    for (auto it = invitations_.begin(); it != invitations_.end();) {
        if (!lookup(it->first)) {
            listener_.onInvitationRemoved(*it->second);
            it = invitations_.erase(it);
        } else {
            ++it;
        }
    }
    listed_ = true;
    listener_.onPlayersListDone();
    std::set<uint32_t> early;
    early.swap(early_);
    for (uint32_t id : early) {
        SmsgInvited inv;
        inv.id = id;
        handle(inv);
    }
}

void ClientPlay::handle(const SmsgAddPlayer& m) {
    // One of another room came into ours: it is listed from now on.
    elsewhere_.erase(m.id);
    // A record already under this id goes with its line, so that no line is
    // left pointing at a deleted record.
    if (std::shared_ptr<Player> old = listed(m.id)) {
        if (old == me_) {
            refuse("SMSG_ADDPLAYER", "the local player's id");
            return;
        }
        listener_.onPlayerRemoved(*old);
    }
    auto p = std::make_shared<Player>();
    p->id = m.id;
    p->name = m.name;
    players_[m.id] = p;
    listener_.onPlayerAdded(*p, m.name);
    listener_.onChatLine("Player " + m.name + " is online");
}

void ClientPlay::handle(const SmsgRemovePlayer& m) {
    std::shared_ptr<Player> p = listed(m.id);
    if (!p || p == me_) {
        mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    auto moving = movingTo_.find(m.id);
    if (moving != movingTo_.end()) {
        // Gone to another room, not offline: still known, its invitation stands.
        listener_.onChatLine("Player " + p->name + " went to " + moving->second);
        movingTo_.erase(moving);
        listener_.onPlayerRemoved(*p);
        players_[m.id] = nullptr;
        elsewhere_[m.id] = p;
        return;
    }
    listener_.onChatLine("Player " + p->name + " is offline");
    auto inv = invitations_.find(m.id);
    if (inv != invitations_.end()) {
        listener_.onInvitationRemoved(*inv->second);
        invitations_.erase(inv);
    }
    invitationMaps_.erase(m.id);
    listener_.onPlayerRemoved(*p);
    players_[m.id] = nullptr;
}

void ClientPlay::handle(const SmsgInvited& m) {
    std::shared_ptr<Player> p = lookup(m.id);
    if (!p && !listed_) {
        // The server may invite us before our first players list arrives: the
        // invitation waits for the list that names its sender.
        early_.insert(m.id);
        return;
    }
    if (!p) {
        mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    if (invitations_.count(m.id))
        return; // one line per inviter
    invitations_[m.id] = p;
    listener_.onInvitationAdded(*p);
}

void ClientPlay::handle(const SmsgUninvited& m) {
    if (early_.erase(m.id))
        return;
    auto it = invitations_.find(m.id);
    if (it == invitations_.end()) {
        if (!lookup(m.id))
            mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    listener_.onInvitationRemoved(*it->second);
    invitations_.erase(it);
    invitationMaps_.erase(m.id);
}

// ---------------------------------------------------------------------------
// requests

void ClientPlay::sendAuth(const std::string& login, const std::string& password) {
    CmsgAuth auth;
    auth.login = login;
    auth.password = password;
    send(auth.encode());
}

void ClientPlay::sendPlayersListRequest() {
    send(CmsgPlayersList().encode());
}

void ClientPlay::sendChat(const std::string& text) {
    if (text.empty())
        return;
    CmsgChat chat;
    chat.text = text;
    send(chat.encode());
}

void ClientPlay::sendInvite(uint32_t playerId) {
    CmsgInvite invite;
    invite.playerId = playerId;
    send(invite.encode());
}

void ClientPlay::sendInviteAll() {
    send(CmsgInviteAll().encode());
}

bool ClientPlay::sendAccept(uint32_t inviterId, bool accept) {
    if (accept) {
        const record::MapProblem problem = invitationMapProblem(inviterId);
        if (problem != record::MapProblem::none) {
            // Never a wrong match: the inviter hears why, the player too.
            CmsgMapDecline d;
            d.inviterId = inviterId;
            d.reason = record::declineCode(problem);
            send(d.encode());
            const std::shared_ptr<Player> inviter = lookup(inviterId);
            const std::string text =
                "You cannot play " + (inviter ? inviter->name : std::string("that player")) +
                "'s match: " + record::mapProblemText(problem, invitationMaps_[inviterId], "your game");
            mainLog.write("%s", text.c_str());
            listener_.onMapRefused(text);
            return false;
        }
    }
    CmsgAccept a;
    a.inviterId = inviterId;
    a.flag = accept ? 1 : 0;
    send(a.encode());
    // Whatever comes of it, this player is not the host of that match.
    host_ = false;
    if (accept)
        opponent_ = lookup(inviterId);
    return true;
}

void ClientPlay::sendPing() {
    CmsgPing ping;
    ping.sendTime = static_cast<uint64_t>(fileTimeNow());
    ping.latency = session_ ? static_cast<uint32_t>(session_->getLatency()) : 0u;
    send(ping.encode());
}

void ClientPlay::sendExit() {
    exiting_ = true;
    stopModel();
    send(CmsgExit().encode());
}
