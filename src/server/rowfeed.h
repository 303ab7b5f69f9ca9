// Rows an operator stores for every running instance (sanctions, drain
// orders), brought to this one: on every sweep it asks the database for those
// after the last one it saw, every `everySeconds`, or at once when nudged
// over the bus. Rows stored before the start are history. The read runs on
// the login workers, never on the loop; each new row is handed on on the loop.
#pragma once

#include "server/login.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

template <class Row> class RowFeed {
public:
    // Rows taken in one read; more wait for the next tick.
    static constexpr uint32_t batch = 100;

    struct Source {
        std::function<bool(uint64_t& lastId)> last;
        std::function<bool(uint64_t afterId, uint32_t limit, std::vector<Row>& out)> after;
    };

    RowFeed(LoginService& reads, Source source, double everySeconds, std::function<void(const Row&)> take)
        : reads_(reads), source_(std::move(source)), every_(everySeconds), take_(std::move(take)) {}
    ~RowFeed() { *alive_ = false; }
    RowFeed(const RowFeed&) = delete;
    RowFeed& operator=(const RowFeed&) = delete;

    // False when the database cannot say where the rows stand.
    bool start() { return source_.last(seen_); }
    // From the server's sweep: reads when the time has come or it was nudged.
    void tick(double now) {
        if (reading_ || (!nudged_ && now - lastRead_ < every_))
            return;
        reading_ = true;
        nudged_ = false;
        lastRead_ = now;
        const uint64_t after = seen_;
        std::shared_ptr<bool> alive = alive_;
        const Source* source = &source_;
        reads_.read([this, source, after, alive]() -> std::function<void()> {
            auto found = std::make_shared<std::vector<Row>>();
            const bool ok = source->after(after, batch, *found);
            return [this, alive, ok, found] {
                if (!*alive)
                    return;
                reading_ = false;
                if (!ok)
                    return; // logged by the store; the next tick asks again
                for (const Row& row : *found) {
                    if (row.id <= seen_)
                        continue;
                    seen_ = row.id;
                    take_(row);
                }
                if (found->size() == batch)
                    nudged_ = true;
            };
        });
    }
    void nudge() { nudged_ = true; }
    uint64_t seen() const { return seen_; }

private:
    LoginService& reads_;
    Source source_;
    double every_;
    std::function<void(const Row&)> take_;
    double lastRead_ = -1e300;
    bool reading_ = false, nudged_ = false;
    uint64_t seen_ = 0;
    // Guards the answers of reads still running when the feed goes away.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
