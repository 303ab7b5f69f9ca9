// The web side's own parsing in front of Beast: a request target cut into
// path segments and query parameters, and the values the API reads from
// them. What comes out must hold what parseTarget promises.
#include "server/web/target.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    Target t;
    std::string why;
    if (!parseTarget(raw, t, why)) {
        if (why.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (t.segments.size() > maxTargetSegments || t.query.size() > maxQueryParameters)
        std::abort();
    for (const std::string& s : t.segments)
        if (s.empty() || s == "." || s == ".." || s.find('/') != std::string::npos ||
            s.find('\0') != std::string::npos)
            std::abort(); // a segment that could leave the web root
    for (const auto& p : t.query) {
        RankingKey key;
        if (parseRankingKey(p.second, key)) {
            RankingKey back;
            if (!parseRankingKey(formatRankingKey(key), back) || back.id != key.id ||
                !(back.rating == key.rating))
                std::abort(); // a key must read back to itself
        }
        uint64_t n = 0;
        if (parseNumber(p.second, 1, 100, n) && (n < 1 || n > 100))
            std::abort();
    }
    return 0;
}
