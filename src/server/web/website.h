// What the HTTP port serves, by address: the route table (the JSON API, the
// page addresses, /metrics and /healthz), then the files of the web root.
#pragma once

#include "server/web/api.h"
#include "server/web/operatorpages.h"
#include "server/web/routes.h"
#include "server/web/staticfiles.h"

struct ServerContext;

class WebSite {
public:
    WebSite(ServerContext& context, const std::string& webRoot, const boost::asio::any_io_executor& loop);

    void serve(const WebRequest& request, Respond respond) const;

private:
    // Files are read on a worker, never on the loop that runs the matches.
    void fromDisk(std::vector<std::string> segments, bool acceptsGzip, Respond respond) const;
    // The app's index.html; 404 when namesSomething (run on the worker) says
    // the address names nothing.
    void page(bool acceptsGzip, std::function<bool()> namesSomething, Respond respond) const;

    ServerContext& ctx_;
    WebApi api_;
    OperatorPages operators_;
    StaticFiles files_;
    RouteTable routes_;
};
