#include "server/moderationfeed.h"

#include "server/serverlog.h"

#include <vector>

namespace {
// Sanctions taken in one read; more wait for the next tick.
constexpr uint32_t batch = 100;
} // namespace

ModerationFeed::ModerationFeed(AccountStore& store, LoginService& reads, Lobby& lobby, double everySeconds)
    : store_(store), reads_(reads), lobby_(lobby), every_(everySeconds) {}

ModerationFeed::~ModerationFeed() {
    *alive_ = false;
}

bool ModerationFeed::start(std::string& error) {
    if (!store_.lastSanction(seen_)) {
        error = "cannot read the sanctions";
        return false;
    }
    return true;
}

void ModerationFeed::tick(double now) {
    if (reading_ || (!nudged_ && now - lastRead_ < every_))
        return;
    read(now);
}

void ModerationFeed::read(double now) {
    reading_ = true;
    nudged_ = false;
    lastRead_ = now;
    AccountStore& store = store_;
    const uint64_t after = seen_;
    std::shared_ptr<bool> alive = alive_;
    reads_.read([this, &store, after, alive]() -> std::function<void()> {
        auto found = std::make_shared<std::vector<Sanction>>();
        const bool ok = store.sanctionsAfter(after, batch, *found);
        return [this, alive, ok, found] {
            if (!*alive)
                return;
            reading_ = false;
            if (!ok)
                return; // logged by the store; the next tick asks again
            for (const Sanction& s : *found) {
                if (s.id <= seen_)
                    continue;
                seen_ = s.id;
                serverLog("moderation: sanction %llu: %s %s (%u) by %s",
                          static_cast<unsigned long long>(s.id), sanctionName(s.kind), s.name.c_str(),
                          s.account, s.author.c_str());
                lobby_.sanction(s);
            }
            if (found->size() == batch)
                nudged_ = true;
        };
    });
}
