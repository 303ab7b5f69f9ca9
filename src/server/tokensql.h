// The stored resume tokens' queries, one text for both databases (?N
// parameters, as in moderationsql.h). A token is its hash only.
#pragma once

namespace tokensql {

// ?1 account, ?2 expires, ?3 hash, ?4 name key
constexpr const char* add =
    "INSERT INTO resume_tokens (account, expires_ms, hash, name_key) VALUES (?1, ?2, ?3, ?4)";
// ?1 before: tokens that ended before it are forgotten
constexpr const char* prune = "DELETE FROM resume_tokens WHERE expires_ms < ?1";
// ?1 now, ?2 hash, ?3 name key: used up in this one statement, so that two
// instances redeeming the same token at once cannot both have it.
constexpr const char* redeem = "UPDATE resume_tokens SET used = 1"
                               " WHERE expires_ms > ?1 AND hash = ?2 AND name_key = ?3 AND used = 0"
                               " RETURNING account";
// ?1 hash: why a redemption failed
constexpr const char* state = "SELECT used, expires_ms, name_key FROM resume_tokens WHERE hash = ?1";

} // namespace tokensql
