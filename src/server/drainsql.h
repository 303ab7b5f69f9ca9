// The drain orders' queries, one text for both databases (?N parameters, as
// in moderationsql.h).
#pragma once

namespace drainsql {

// ?1 created, ?2 instance ("": every one), ?3 author
constexpr const char* add = "INSERT INTO drains (created_ms, instance, author) VALUES (?1, NULLIF(CAST(?2 AS "
                            "TEXT), ''), ?3) RETURNING id";
// ?1 after this id, ?2 count: id, instance ("": every one), author
constexpr const char* after =
    "SELECT id, coalesce(instance, ''), author FROM drains WHERE id > ?1 ORDER BY id LIMIT ?2";
constexpr const char* last = "SELECT coalesce(max(id), 0) FROM drains";

} // namespace drainsql
