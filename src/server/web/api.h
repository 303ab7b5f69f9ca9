// The JSON API (docs/web.md): the ranking, players, their matches, the
// running matches and the records. Database reads run on the server's login
// workers and answer on the loop; the lobby is read on the loop.
#pragma once

#include "server/web/routes.h"

struct ServerContext;

class WebApi {
public:
    explicit WebApi(ServerContext& context) : ctx_(context) {}

    void addRoutes(RouteTable& routes);

private:
    void ranking(const WebRequest& request, Respond respond);
    void player(const WebRequest& request, Respond respond);
    void playerMatches(const WebRequest& request, Respond respond);
    void live(const WebRequest& request, Respond respond);
    void record(const WebRequest& request, Respond respond);
    void recordFile(const WebRequest& request, Respond respond);
    static bool matchOf(const WebRequest& request, uint64_t& id, Respond& respond);
    // Runs `work` on a worker; what it returns is sent from the loop.
    void offLoop(std::function<WebReply()> work, Respond respond);

    ServerContext& ctx_;
};
