/*
 * Cuts a request target into decoded path segments and a query map, refusing every case the header
 * lists, and reads the numbers and ranking keys the API takes from those strings. decode handles
 * the percent escapes for both halves. parseRankingKey reads the "RATING:ID" form that
 * formatRankingKey writes.
 */
#include "server/web/target.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent escapes (and '+' for a space in a query); false on a bad escape or a NUL.
bool decode(std::string_view in, bool plusIsSpace, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Two hex digits must follow: "%4" at the end of the input fails, and so does "%4G".
            if (i + 2 >= in.size())
                return false;
            int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        // The NUL test runs after decoding, so "%00" is refused as well as a raw NUL.
        if (c == '\0')
            return false;
        out.push_back(c);
    }
    return true;
}

} // namespace

bool parseTarget(std::string_view raw, Target& out, std::string& why) {
    out = Target();
    if (raw.empty() || raw[0] != '/') {
        why = "the target is not a path";
        return false;
    }
    // The fragment is dropped. A '#' before any '?' means there is no query at all, as in
    // "/a#b?c".
    size_t mark = raw.find_first_of("?#");
    std::string_view path = raw.substr(0, mark);
    std::string_view query =
        mark == std::string_view::npos || raw[mark] == '#' ? std::string_view() : raw.substr(mark + 1);
    query = query.substr(0, query.find('#'));
    // A bare "/" leaves no segments. Splitting on '/' happens before decoding, so "%2F" becomes a
    // '/' inside one segment and is refused below. "/a//b" and "/a/" give an empty segment and are
    // refused too.
    if (path.size() > 1) {
        std::string_view rest = path.substr(1);
        while (true) {
            size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            std::string segment;
            if (!decode(part, false, segment)) {
                why = "a bad escape in the path";
                return false;
            }
            if (segment.empty() || segment == "." || segment == ".." ||
                segment.find('/') != std::string::npos) {
                why = "an empty, '.', '..' or slashed path segment";
                return false;
            }
            // The limit is checked before the push, so 16 segments pass and a 17th fails; the
            // query limit works the same way.
            if (out.segments.size() >= maxTargetSegments) {
                why = "too many path segments";
                return false;
            }
            out.segments.push_back(std::move(segment));
            if (slash == std::string_view::npos)
                break;
            rest = rest.substr(slash + 1);
        }
    }
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Stray ampersands, as in "a=1&&b=2", are skipped; a pair with no '=' gets an empty value.
        if (pair.empty())
            continue;
        size_t eq = pair.find('=');
        std::string name, value;
        if (!decode(pair.substr(0, eq), true, name) ||
            (eq != std::string_view::npos && !decode(pair.substr(eq + 1), true, value))) {
            why = "a bad escape in the query";
            return false;
        }
        if (out.query.size() >= maxQueryParameters) {
            why = "too many query parameters";
            return false;
        }
        if (!out.query.emplace(std::move(name), std::move(value)).second) {
            why = "a query parameter given twice";
            return false;
        }
    }
    return true;
}

bool parseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t& out) {
    // Twenty digits cover UINT64_MAX, so longer text is refused before parsing. from_chars takes
    // no sign or space, and its range error refuses anything past 64 bits.
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool parseRankingKey(const std::string& text, RankingKey& out) {
    // The last colon splits the text, so "1500.5:42" gives rating 1500.5 and id 42. A colon in
    // first place (an empty rating) is refused.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || text.size() > 64)
        return false;
    const std::string rating = text.substr(0, colon);
    double r = 0.0;
    auto [end, ec] = std::from_chars(rating.data(), rating.data() + rating.size(), r);
    // from_chars reads "inf" and "nan", which isfinite then refuses.
    if (ec != std::errc() || end != rating.data() + rating.size() || !std::isfinite(r))
        return false;
    uint64_t id = 0;
    if (!parseNumber(text.substr(colon + 1), 0, UINT32_MAX, id))
        return false;
    out.rating = r;
    out.id = static_cast<uint32_t>(id);
    return true;
}

std::string formatRankingKey(const RankingKey& key) {
    char buf[64];
    // to_chars with no format gives the shortest round-trip form, which fits the 64-byte buffer
    // for any double.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, key.rating);
    (void)ec;
    return std::string(buf, end) + ":" + std::to_string(key.id);
}
