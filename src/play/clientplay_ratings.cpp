// ClientPlay: ratings, the ranking and the own history (ratings extension).
#include "play/clientplay.h"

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

void ClientPlay::handle(const SmsgMatchRatings& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_MATCH_RATINGS", "ratings were not taken up, or not two sound ratings");
        return;
    }
    for (const PlayerRating& r : m.players) {
        for (const std::shared_ptr<Player>& p : {lookup(r.id), lobby_.me}) {
            if (!p || p->id != r.id)
                continue;
            p->rated = true;
            p->rating = r.rating;
            p->deviation = r.deviation;
        }
    }
    listener_.onMatchRatings(m.players);
}

void ClientPlay::handle(const SmsgLobbyRatings& m) {
    if (!(using_ & EXT_RATINGS) || !m.valid()) {
        refuse("SMSG_LOBBY_RATINGS", "ratings were not taken up, or a rating out of range");
        return;
    }
    for (const LobbyRating& r : m.players) {
        for (const std::shared_ptr<Player>& p : {lookup(r.id), lobby_.me}) {
            if (!p || p->id != r.id)
                continue;
            p->rated = true;
            p->rating = r.rating;
            p->deviation = r.deviation;
        }
    }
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
