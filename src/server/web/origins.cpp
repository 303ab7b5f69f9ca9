/*
 * Builds a lower-cased allow-list of page origins once, then checks each WebSocket Origin against
 * the Host the browser asked for and against that list.
 */
#include "server/web/origins.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

OriginPolicy::OriginPolicy(const std::vector<std::string>& extra, const std::string& httpAddr,
                           unsigned short port) {
    for (const std::string& o : extra)
        allowed_.push_back(lower(o));
    std::string host = httpAddr.find(':') != std::string::npos ? "[" + httpAddr + "]" : httpAddr;
    allowed_.push_back(lower("http://" + host + ":" + std::to_string(port)));
    allowed_.push_back(lower("https://" + host + ":" + std::to_string(port)));
}

bool OriginPolicy::allows(std::string_view origin, std::string_view host) const {
    if (origin.empty())
        return true;
    const std::string o = lower(origin);
    // The page was served by the host the browser is now talking to.
    if (!host.empty() && host.find_first_of("/@ ") == std::string_view::npos) {
        const std::string h = lower(host);
        if (o == "http://" + h || o == "https://" + h)
            return true;
    }
    return std::find(allowed_.begin(), allowed_.end(), o) != allowed_.end();
}
