// The maps extension on the server: a host's choice of field and formation,
// carried by its invitations into the matches it sets up.
#include "server/lobby.h"

#include "net/extensions.h"
#include "server/serverlog.h"

namespace {
// True only when both names are "default" and both hashes match the server's own form and
// arrangement hashes byte for byte; only then does the choice need no rules of its own.
bool isServerDefault(const FieldRules& field, const MapChoice& c) {
    return c.field == "default" && c.formation == "default" &&
           c.fieldHash == std::string(field.formHash.begin(), field.formHash.end()) &&
           c.formationHash == std::string(field.arrangementHash.begin(), field.arrangementHash.end());
}
} // namespace

void Lobby::chooseMap(uint32_t id, const MapChoice& choice) {
    Player* p = find(id);
    if (!p || !p->link)
        return;
    std::shared_ptr<const FieldRules> rules;
    // For the server default, rules stays null, so the player's map is cleared and its invitations
    // carry no map.
    if (!isServerDefault(field_, choice)) {
        auto loaded = std::make_shared<FieldRules>();
        record::MapProblem problem = record::MapProblem::none;
        std::string error;
        // A choice that fails to load is refused with code 0 and the error text; the earlier
        // choice and its invitations stay as they were.
        if (!loaded->loadChoice(field_.dataDir, choice, problem, error)) {
            serverLog("map choice of %s (%u) refused: %s", p->name.c_str(), id, error.c_str());
            return p->link->send(SmsgMapAnswer(MapAnswer{0, "Map refused: " + error}).encode());
        }
        rules = std::move(loaded);
    }
    // An open invitation told its invitees the old choice (the same choice
    // again, as after a resume, keeps them).
    const std::optional<MapChoice> before = p->map ? p->map->choice : std::nullopt;
    const std::optional<MapChoice> after = rules ? rules->choice : std::nullopt;
    if (before != after)
        withdrawFrom(id);
    p->map = std::move(rules);
    const std::string text = "Map set: field '" + choice.field + "', formation '" + choice.formation + "'";
    p->link->send(SmsgMapAnswer(MapAnswer{1, text}).encode());
}

void Lobby::declineMap(uint32_t id, const MapDecline& decline) {
    Player* p = find(id);
    if (!p || !p->link)
        return;
    Player* inviter = find(decline.inviterId);
    // Erasing both checks and removes the invitation, so a repeated decline does nothing; it is
    // removed even when the inviter is gone.
    if (!invitations_.erase({decline.inviterId, id}) || !inviter)
        return;
    p->link->send(SmsgUninvited(PlayerId{decline.inviterId}).encode());
    record::MapProblem problem = record::problemOfDecline(decline.reason);
    // Without a chosen map on the inviter's side there is nothing to name, so a general reason is
    // sent.
    const std::string why = inviter->map && inviter->map->choice
                                ? record::mapProblemText(problem, *inviter->map->choice, "their game")
                                : std::string("their game lacks the field or formation");
    notice(decline.inviterId, p->name + " cannot play your match: " + why);
}

Lobby::MapOffer Lobby::offerMap(Player& inviter, Player& invitee, bool quiet) {
    if (!inviter.map || !inviter.map->choice)
        return MapOffer::now;
    // Just logged in: its answer to the offer is still on its way.
    if (!invitee.extensionsAnswered)
        return MapOffer::later;
    if (!(invitee.extensions & EXT_MAPS)) {
        if (!quiet)
            notice(inviter.id, invitee.name +
                                   "'s game cannot play on a chosen field; choose the default field and "
                                   "formation to invite them");
        return MapOffer::refused;
    }
    // The map goes before the invitation itself; in releaseMapInvitations the plain invitation
    // follows only when this returns now.
    invitee.link->send(SmsgInvitedMap(InvitationMap{inviter.id, *inviter.map->choice}).encode());
    return MapOffer::now;
}

void Lobby::releaseMapInvitations(uint32_t invitee) {
    // Every invitation waiting on this invitee leaves the waiting list, whether it is then sent or
    // dropped.
    for (auto it = mapInvitationsWaiting_.begin(); it != mapInvitationsWaiting_.end();) {
        if (it->second != invitee) {
            ++it;
            continue;
        }
        const uint32_t inviterId = it->first;
        it = mapInvitationsWaiting_.erase(it);
        Player* inviter = find(inviterId);
        Player* p = find(invitee);
        // Withdrawn meanwhile, or one of them gone.
        if (!invitations_.count({inviterId, invitee}) || !inviter || !p || !p->link)
            continue;
        introduce(*p, *inviter);
        // quiet is false, so the inviter hears why a game without maps refused; any answer but now
        // also drops the invitation.
        if (offerMap(*inviter, *p, false) != MapOffer::now) {
            invitations_.erase({inviterId, invitee});
            continue;
        }
        p->link->send(SmsgInvited(PlayerId{inviterId}).encode());
    }
}

void Lobby::sendMatchMap(Player& p, const LobbyMatch& m) {
    // Only players whose game announced EXT_MAPS get the match map, and a match without a chosen
    // map sends nothing.
    if (!m.rules || !m.rules->choice || !p.link || !(p.extensions & EXT_MAPS))
        return;
    p.link->send(SmsgMatchMap(*m.rules->choice).encode());
}
