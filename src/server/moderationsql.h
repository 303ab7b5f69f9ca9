// The moderation queries, one text for both databases (?N parameters, as in
// rankingsql.h). Columns of a sanction: id, account, name, kind, until_ms,
// reason, author, created_ms.
#pragma once

namespace moderationsql {

// ?1 account, ?2 kind, ?3 until (null: none), ?4 reason, ?5 author, ?6 created
constexpr const char* add = "INSERT INTO sanctions (account, kind, until_ms, reason, author, created_ms)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id";
// Two instances' sanctions take turns, so that they commit in id order
// (PostgreSQL only; SQLite has one writer at a time anyway).
constexpr const char* ordered = "SELECT pg_advisory_xact_lock(7320186)";

#define ZF_SANCTION_COLUMNS                                                                                  \
    "SELECT s.id, s.account, a.name, s.kind, s.until_ms, s.reason, s.author, s.created_ms FROM sanctions s"  \
    " JOIN accounts a ON a.id = s.account"
// ?1 after this id, ?2 count
constexpr const char* after = ZF_SANCTION_COLUMNS " WHERE s.id > ?1 ORDER BY s.id LIMIT ?2";
// ?1 account, ?2 count
constexpr const char* of = ZF_SANCTION_COLUMNS " WHERE s.account = ?1 ORDER BY s.id DESC LIMIT ?2";
// ?1 account: its last ban or unban, and its last mute
constexpr const char* latest =
    "SELECT * FROM (" ZF_SANCTION_COLUMNS " WHERE s.account = ?1 AND s.kind IN ('ban', 'unban')"
    " ORDER BY s.id DESC LIMIT 1) b UNION ALL SELECT * FROM (" ZF_SANCTION_COLUMNS
    " WHERE s.account = ?1 AND s.kind = 'mute' ORDER BY s.id DESC LIMIT 1) m";
#undef ZF_SANCTION_COLUMNS
constexpr const char* last = "SELECT coalesce(max(id), 0) FROM sanctions";

// ?1 account (0: any), ?2 count: id, reporter, its name, account, its name,
// reason, chat, created_ms
constexpr const char* reports =
    "SELECT r.id, r.reporter, p.name, r.account, a.name, r.reason, r.chat, r.created_ms FROM reports r"
    " JOIN accounts p ON p.id = r.reporter JOIN accounts a ON a.id = r.account"
    " WHERE ?1 = 0 OR r.account = ?1 ORDER BY r.id DESC LIMIT ?2";

// ?1 reporter, ?2 account, ?3 created, ?4 reason, ?5 chat
constexpr const char* addReport = "INSERT INTO reports (reporter, account, created_ms, reason, chat)"
                                  " VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id";

// ?1 account: whom it blocks, by name
constexpr const char* blocks = "SELECT b.blocked, a.name FROM blocks b JOIN accounts a ON a.id = b.blocked"
                               " WHERE b.account = ?1 ORDER BY a.name";
// ?1 account, ?2 blocked, ?3 created
constexpr const char* block =
    "INSERT INTO blocks (account, blocked, created_ms) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING";
constexpr const char* unblock = "DELETE FROM blocks WHERE account = ?1 AND blocked = ?2";
// ?1 account, ?2 hash
constexpr const char* password = "UPDATE accounts SET hash = ?2 WHERE id = ?1";

// ?1 account, ?2 now, ?3 its freed name ("~" and its id): a deleted
// account keeps its row for its matches, below every ranked one.
constexpr const char* deleteAccount = "UPDATE accounts SET name = ?3, hash = '', rating = -1, deleted_ms = ?2"
                                      " WHERE id = ?1 AND deleted_ms IS NULL";
// ?1 account
constexpr const char* deleteBlocks = "DELETE FROM blocks WHERE account = ?1 OR blocked = ?1";

} // namespace moderationsql
