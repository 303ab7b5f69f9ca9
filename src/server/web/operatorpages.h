// What an operator's tools read from the HTTP port: /metrics in Prometheus'
// text format and /healthz, which fails while the database or the bus does
// not answer. Both only for the machine itself and the --metrics-from
// addresses: they say more about the server than players need to know.
#pragma once

#include "server/web/routes.h"

#include <boost/asio/any_io_executor.hpp>

struct ServerContext;

class OperatorPages {
public:
    OperatorPages(ServerContext& context, const boost::asio::any_io_executor& loop);
    void addRoutes(RouteTable& routes);

    // The /metrics page as it reads now. On the loop.
    std::string metrics() const;

private:
    bool allowed(const WebRequest& request) const;
    void health(Respond respond) const;

    ServerContext& ctx_;
    const boost::asio::any_io_executor& loop_;
};
