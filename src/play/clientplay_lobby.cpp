// ClientPlay: login, the players list, invitations, and the requests of the
// lobby.
#include "play/clientplay.h"

#include <set>

#include "base/log.h"
#include "net/clientsession.h"
#include "net/timer.h"

void ClientPlay::handle(const SmsgAuthResponse& m) {
    if (lobby_.me && resume_.resuming && m.id == lobby_.me->id) {
        // Back after a drop: the same player, the lobby as it is now.
        lobby_.me->values = m.values;
        lobby_.authenticated = true;
        if (phase_ == Phase::connected) {
            phase_ = Phase::lobby;
        } else if (phase_ == Phase::setUp || phase_ == Phase::ready) {
            // A set-up ends with its line; only a running match waits for its
            // player. Back in the lobby now, before an invitation comes in
            // ahead of the token that says so.
            backToLobby();
            listener_.onSetUpCancelled();
        }
        // The token is spent; the server sends the next one once it has
        // stored it, which may be after a new match has begun.
        resume_.token.clear();
        if (phase_ != Phase::playing) {
            // No match to rebuild: back now, so that a match set up before
            // the new token comes runs on this line's clock.
            resume_.resuming = false;
            resume_.reconnecting = false;
            resume_.tries = 0;
            listener_.onReconnected(false);
        }
        sendPlayersListRequest();
        return;
    }
    if (lobby_.me) {
        refuse("SMSG_AUTH_RESPONSE", "already logged in; the second response is ignored");
        return;
    }
    lobby_.me = std::make_shared<Player>();
    lobby_.me->name = m.name;
    lobby_.me->id = m.id;
    lobby_.me->values = m.values;
    lobby_.authenticated = true;
    phase_ = Phase::lobby;
    listener_.onAuthenticated(*lobby_.me);
    sendPlayersListRequest();
}

void ClientPlay::handle(const SmsgAuthRefuse& m) {
    if (resume_.resuming) {
        // The way back is shut (token used, expired...): this line ends, and
        // with it the session, as a drop without the extension would.
        resume_.resuming = false;
        resume_.reconnecting = false;
        resume_.token.clear();
        // The match went with the old line; this one's clock was never set,
        // so nothing may run on it.
        stopModel();
        phase_ = Phase::connected;
        lobby_.authenticated = false;
        listener_.onAuthRefused(m.reason);
        sendExit();
        return;
    }
    lobby_.authenticated = false;
    listener_.onAuthRefused(m.reason);
}

void ClientPlay::handle(const SmsgChat& m) {
    listener_.onChatLine(m.sender + ": " + m.text);
}

void ClientPlay::handle(const SmsgPlayersList& m) {
    listener_.onPlayersCleared();
    // Lines first, records after: the lines refer to the records.
    lobby_.players.clear();
    rooms_.movingTo.clear();
    for (const PlayerEntry& e : m.players) {
        if (lobby_.me && e.id == lobby_.me->id) {
            lobby_.players[e.id] = lobby_.me;
            listener_.onPlayerAdded(*lobby_.me, e.name + " (you)");
            continue;
        }
        auto p = std::make_shared<Player>();
        p->id = e.id;
        p->name = e.name;
        lobby_.players[e.id] = p;
        listener_.onPlayerAdded(*p, e.name);
    }
    // Invitations of players no longer listed go with them.
    for (auto it = lobby_.invitations.begin(); it != lobby_.invitations.end();) {
        if (!lookup(it->first)) {
            listener_.onInvitationRemoved(*it->second);
            it = lobby_.invitations.erase(it);
        } else {
            ++it;
        }
    }
    lobby_.listed = true;
    listener_.onPlayersListDone();
    std::set<uint32_t> early;
    early.swap(lobby_.early);
    for (uint32_t id : early) {
        SmsgInvited inv;
        inv.id = id;
        handle(inv);
    }
}

void ClientPlay::handle(const SmsgAddPlayer& m) {
    // One of another room came into ours: it is listed from now on.
    rooms_.elsewhere.erase(m.id);
    // A record already under this id goes with its line, so that no line is
    // left pointing at a deleted record.
    if (std::shared_ptr<Player> old = listed(m.id)) {
        if (old == lobby_.me) {
            refuse("SMSG_ADDPLAYER", "the local player's id");
            return;
        }
        listener_.onPlayerRemoved(*old);
    }
    auto p = std::make_shared<Player>();
    p->id = m.id;
    p->name = m.name;
    lobby_.players[m.id] = p;
    listener_.onPlayerAdded(*p, m.name);
    listener_.onChatLine("Player " + m.name + " is online");
}

void ClientPlay::handle(const SmsgRemovePlayer& m) {
    std::shared_ptr<Player> p = listed(m.id);
    if (!p || p == lobby_.me) {
        mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    auto moving = rooms_.movingTo.find(m.id);
    if (moving != rooms_.movingTo.end()) {
        // Gone to another room, not offline: still known, its invitation stands.
        listener_.onChatLine("Player " + p->name + " went to " + moving->second);
        rooms_.movingTo.erase(moving);
        listener_.onPlayerRemoved(*p);
        lobby_.players[m.id] = nullptr;
        rooms_.elsewhere[m.id] = p;
        return;
    }
    listener_.onChatLine("Player " + p->name + " is offline");
    auto inv = lobby_.invitations.find(m.id);
    if (inv != lobby_.invitations.end()) {
        listener_.onInvitationRemoved(*inv->second);
        lobby_.invitations.erase(inv);
    }
    maps_.invitations.erase(m.id);
    listener_.onPlayerRemoved(*p);
    lobby_.players[m.id] = nullptr;
}

void ClientPlay::handle(const SmsgInvited& m) {
    std::shared_ptr<Player> p = lookup(m.id);
    if (!p && !lobby_.listed) {
        // The server may invite us before our first players list arrives: the
        // invitation waits for the list that names its sender.
        lobby_.early.insert(m.id);
        return;
    }
    if (!p) {
        mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    if (lobby_.invitations.count(m.id))
        return; // one line per inviter
    lobby_.invitations[m.id] = p;
    listener_.onInvitationAdded(*p);
}

void ClientPlay::handle(const SmsgUninvited& m) {
    if (lobby_.early.erase(m.id))
        return;
    auto it = lobby_.invitations.find(m.id);
    if (it == lobby_.invitations.end()) {
        if (!lookup(m.id))
            mainLog.writeError("%s, line %i\nPlayer %u is already removed", __FILE__, __LINE__, m.id);
        return;
    }
    listener_.onInvitationRemoved(*it->second);
    lobby_.invitations.erase(it);
    maps_.invitations.erase(m.id);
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
                "'s match: " + record::mapProblemText(problem, maps_.invitations[inviterId], "your game");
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
    setup_.host = false;
    if (accept)
        setup_.opponent = lookup(inviterId);
    return true;
}

void ClientPlay::sendPing() {
    CmsgPing ping;
    ping.sendTime = static_cast<uint64_t>(fileTimeNow());
    ping.latency = session_ ? static_cast<uint32_t>(session_->getLatency()) : 0u;
    send(ping.encode());
}

void ClientPlay::sendExit() {
    resume_.exiting = true;
    stopModel();
    send(CmsgExit().encode());
}
