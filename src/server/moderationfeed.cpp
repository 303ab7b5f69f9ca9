/*
 * Builds the RowFeed that brings stored sanctions to the lobby. One callback reads the highest
 * stored id, another reads up to a limit of sanctions after an id, and each sanction it delivers
 * is logged and passed to Lobby::sanction. The store and the lobby are captured by reference, so
 * both must outlive the feed.
 */
#include "server/moderationfeed.h"

#include "server/serverlog.h"

#include <vector>

ModerationFeed::ModerationFeed(AccountStore& store, LoginService& reads, Lobby& lobby, double everySeconds)
    : feed_(reads,
            {[&store](uint64_t& last) { return store.lastSanction(last); },
             [&store](uint64_t after, uint32_t limit, std::vector<Sanction>& out) {
                 return store.sanctionsAfter(after, limit, out);
             }},
            everySeconds, [&lobby](const Sanction& s) {
                serverLog("moderation: sanction %llu: %s %s (%u) by %s",
                          static_cast<unsigned long long>(s.id), sanctionName(s.kind), s.name.c_str(),
                          s.account, s.author.c_str());
                lobby.sanction(s);
            }) {}

bool ModerationFeed::start(std::string& error) {
    if (!feed_.start()) {
        error = "cannot read the sanctions";
        return false;
    }
    return true;
}
