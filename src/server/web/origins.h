// Which pages may open /ws: the server's own (the Host the browser asked, or
// the --http address) and the --http-origin values. A client without an
// Origin header is no browser page, and is let in like a TCP client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class OriginPolicy {
public:
    OriginPolicy(const std::vector<std::string>& extra, const std::string& httpAddr, unsigned short port);

    bool allows(std::string_view origin, std::string_view host) const;

private:
    std::vector<std::string> allowed_;
};
