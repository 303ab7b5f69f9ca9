// The one piece of request parsing of our own in front of Beast: the request
// target cut into decoded path segments and query parameters, and the values
// the API takes from them. Pure and bounded, so that it is fuzzed alone.
#pragma once

#include "server/accounts.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct Target {
    std::vector<std::string> segments; // "/" has none
    std::map<std::string, std::string> query;
};

constexpr size_t maxTargetSegments = 16;
constexpr size_t maxQueryParameters = 16;

// False (with why) for a target that is not a path from the root, has a bad
// escape, decodes to a NUL or a '/' inside a segment, has an empty, "." or
// ".." segment, too many segments or parameters, or a parameter twice.
bool parseTarget(std::string_view raw, Target& out, std::string& why);

// Decimal digits only, within [min, max].
bool parseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t& out);
// "RATING:ID", as formatRankingKey writes it: a finite rating, an account id.
bool parseRankingKey(const std::string& text, RankingKey& out);
// The shortest text that reads back to the same double.
std::string formatRankingKey(const RankingKey& key);
