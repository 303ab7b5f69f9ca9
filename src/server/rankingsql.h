// The ranking's and the history's queries, one text for both databases:
// numbered parameters written ?N (PostgreSQL takes them as $N). Every walk of
// the ranking goes along the (rating, id) index from a key: none counts rows
// to skip them, and a place comes from the kept counts. Deleted accounts
// (rating -1) are in no ranking.
#pragma once

#include <cstdint>
#include <string>

namespace rankingsql {

constexpr const char* columns = "SELECT id, name, rating, deviation, played FROM accounts";
// ?1 count
inline std::string top() {
    return std::string(columns) + " WHERE rating >= 0 ORDER BY rating DESC, id DESC LIMIT ?1";
}
// ?1 rating, ?2 id, ?3 count: the rows after the key, in ranking order
inline std::string after() {
    return std::string(columns) +
           " WHERE (rating, id) < (?1, ?2) AND rating >= 0 ORDER BY rating DESC, id DESC LIMIT ?3";
}
// ?1 rating, ?2 id, ?3 count: the rows before the key, nearest first
inline std::string before() {
    return std::string(columns) +
           " WHERE (rating, id) > (?1, ?2) AND rating >= 0 ORDER BY rating ASC, id ASC LIMIT ?3";
}
// The place of a key from the kept counts (schema step 4): the rows of the
// hundreds above the key's hundred, of the whole points above its point
// within that hundred, and of its own point above it, read along the
// (rating, id) index. ?1 rating, ?2 id, ?3 its point, ?4 its hundred, ?5 the
// first point of the next hundred, ?6 the rating where its point ends.
constexpr const char* ahead =
    "SELECT (SELECT coalesce(sum(n), 0) FROM rating_blocks WHERE block > ?4)"
    " + (SELECT coalesce(sum(n), 0) FROM rating_buckets WHERE bucket > ?3 AND bucket < ?5)"
    " + (SELECT count(*) FROM accounts WHERE (rating, id) > (?1, ?2) AND rating < ?6)";

// Each kept count is split into this many shards, by account id modulo
// (schema step 4 fixes it).
constexpr uint32_t ratingShards = 8;
// The kept counts' point of a rating, as the schema's triggers compute it.
constexpr int topRatingBucket = 5000;
inline int ratingBucket(double rating) {
    if (!(rating > 0.0))
        return 0;
    return rating >= topRatingBucket ? topRatingBucket : static_cast<int>(rating);
}
// The parameters ?3 to ?6 of `ahead` for a rating.
struct AheadBounds {
    int bucket, block, nextBlock;
    double end;
};
inline AheadBounds aheadBounds(double rating) {
    const int b = ratingBucket(rating);
    // The top point also holds every rating above it.
    return AheadBounds{b, b / 100, (b / 100 + 1) * 100, b == topRatingBucket ? 1e308 : b + 1.0};
}
// ?1 id: an account's own key
constexpr const char* key = "SELECT rating, id FROM accounts WHERE id = ?1 AND rating >= 0";

// ?1 account, ?2 count, ?3 before this match id: its matches from its side,
// newest first: match id, opponent, opponent's name, own score, opponent's
// score, outcome ("host", "guest", "draw"), its side ("host", "guest"),
// rated, own rating before and after, end (ms), record. ratedOnly: the rated
// ones alone.
inline std::string history(bool ratedOnly) {
    const std::string which = std::string(" AND id < ?3") + (ratedOnly ? " AND rated" : "");
    // A deleted opponent's row stays, shown as "deleted player".
    return "SELECT x.id, x.opponent, CASE WHEN a.deleted_ms IS NULL THEN a.name ELSE 'deleted player' END, "
           "x.own, x.theirs, x.outcome, x.side, x.rated, x.rb, x.ra, "
           "x.ended_ms, x.record FROM ("
           "SELECT * FROM (SELECT id, guest AS opponent, host_score AS own, guest_score AS theirs, outcome, "
           "'host' AS side, rated, host_rating_before AS rb, host_rating_after AS ra, ended_ms, record"
           " FROM matches WHERE host = ?1" +
           which +
           " ORDER BY id DESC LIMIT ?2) h"
           " UNION ALL "
           "SELECT * FROM (SELECT id, host AS opponent, guest_score AS own, host_score AS theirs, outcome, "
           "'guest' AS side, rated, guest_rating_before AS rb, guest_rating_after AS ra, ended_ms, record"
           " FROM matches WHERE guest = ?1" +
           which +
           " ORDER BY id DESC LIMIT ?2) g) x JOIN accounts a ON a.id = x.opponent ORDER BY x.id DESC LIMIT "
           "?2";
}

// ?1 match id: the match with both names, columns in MatchRow's order.
constexpr const char* match =
    "SELECT m.id, m.host, CASE WHEN h.deleted_ms IS NULL THEN h.name ELSE 'deleted player' END, m.guest,"
    " CASE WHEN g.deleted_ms IS NULL THEN g.name ELSE 'deleted player' END, m.host_score, m.guest_score, "
    "m.outcome, m.end_reason,"
    " m.rated, m.host_rating_before, m.host_rating_after, m.guest_rating_before, m.guest_rating_after,"
    " m.started_ms, m.ended_ms, m.record"
    " FROM matches m JOIN accounts h ON h.id = m.host JOIN accounts g ON g.id = m.guest WHERE m.id = ?1";

// The same text with PostgreSQL's $N parameters.
inline std::string forPostgres(std::string sql) {
    for (char& c : sql)
        if (c == '?')
            c = '$';
    return sql;
}

} // namespace rankingsql
