// The ranking's and the history's queries, one text for both databases:
// numbered parameters written ?N (PostgreSQL takes them as $N). Every walk of
// the ranking goes along the (rating, id) index from a key: none counts rows
// to skip them.
#pragma once

#include <string>

namespace rankingsql {

constexpr const char* columns = "SELECT id, name, rating, deviation, played FROM accounts";
// ?1 count
inline std::string top() {
    return std::string(columns) + " ORDER BY rating DESC, id DESC LIMIT ?1";
}
// ?1 rating, ?2 id, ?3 count: the rows after the key, in ranking order
inline std::string after() {
    return std::string(columns) + " WHERE (rating, id) < (?1, ?2) ORDER BY rating DESC, id DESC LIMIT ?3";
}
// ?1 rating, ?2 id, ?3 count: the rows before the key, nearest first
inline std::string before() {
    return std::string(columns) + " WHERE (rating, id) > (?1, ?2) ORDER BY rating ASC, id ASC LIMIT ?3";
}
// ?1 rating, ?2 id: how many rows come before the key
constexpr const char* ahead = "SELECT count(*) FROM accounts WHERE (rating, id) > (?1, ?2)";
// ?1 id: an account's own key
constexpr const char* key = "SELECT rating, id FROM accounts WHERE id = ?1";

// ?1 account, ?2 count, ?3 before this match id: its matches from its side,
// newest first: match id, opponent, opponent's name, own score, opponent's
// score, outcome ("host", "guest", "draw"), its side ("host", "guest"),
// rated, own rating before and after, end (ms), record. ratedOnly: the rated
// ones alone.
inline std::string history(bool ratedOnly) {
    const std::string which = std::string(" AND id < ?3") + (ratedOnly ? " AND rated" : "");
    return "SELECT x.id, x.opponent, a.name, x.own, x.theirs, x.outcome, x.side, x.rated, x.rb, x.ra, "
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
    "SELECT m.id, m.host, h.name, m.guest, g.name, m.host_score, m.guest_score, m.outcome, m.end_reason,"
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
