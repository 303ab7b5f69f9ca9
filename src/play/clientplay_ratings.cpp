// ClientPlay: ratings, the ranking and the own history (ratings extension).
#include "play/clientplay.h"

// Needs the ratings extension and a session; the request's own valid() checks the page values
// before anything is sent.
bool ClientPlay::sendRankingRequest(RankingWhich which, double rating, uint32_t id, uint32_t count) {
    if (!(using_ & EXT_RATINGS) || !session_)
        return false;
    RankingRequest r;
    r.which = static_cast<uint32_t>(which);
    r.rating = rating;
    r.id = id;
    r.count = count;
    if (!r.valid())
        return false;
    send(CmsgRanking(r).encode());
    return true;
}

bool ClientPlay::sendHistoryRequest() {
    if (!(using_ & EXT_RATINGS) || !session_)
        return false;
    send(CmsgHistory().encode());
    return true;
}

void ClientPlay::setRating(uint32_t id, double rating, double deviation) {
    // Both the lobby entry and the local player are updated when their id matches. Each is
    // checked, because lookup may find nobody and the local player may be someone else. If both
    // are the same object, it is simply set twice with the same values.
    for (const std::shared_ptr<Player>& p : {lookup(id), lobby_.me}) {
        if (!p || p->id != id)
            continue;
        p->rated = true;
        p->rating = rating;
        p->deviation = deviation;
    }
}

void ClientPlay::handle(const SmsgMatchRatings& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_MATCH_RATINGS", "ratings were not taken up, or not two sound ratings");
        return;
    }
    // Ratings are stored before the listener runs, so it sees the new values on the players.
    for (const PlayerRating& r : m.players)
        setRating(r.id, r.rating, r.deviation);
    listener_.onMatchRatings(m.players);
}

void ClientPlay::handle(const SmsgLobbyRatings& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_LOBBY_RATINGS", "ratings were not taken up, or a rating out of range");
        return;
    }
    for (const LobbyRating& r : m.players)
        setRating(r.id, r.rating, r.deviation);
    listener_.onRatingsChanged();
}

void ClientPlay::handle(const SmsgRanking& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_RANKING", "ratings were not taken up, or a bad page");
        return;
    }
    listener_.onRanking(m);
}

void ClientPlay::handle(const SmsgHistory& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_HISTORY", "ratings were not taken up, or a bad list");
        return;
    }
    listener_.onHistory(m);
}
