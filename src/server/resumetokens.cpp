/*
 * Keeps single-use login tokens in memory as BLAKE2b digests in a multimap keyed by each digest's
 * first eight bytes, and judges tokens presented later. issue makes room when the table is at its
 * bound, stores the digest with account, name key and expiry, and returns the raw token. redeem
 * hashes a presented token, finds its entry by prefix and marks it used on success. Entries leave
 * only through prune or eviction, so used and expired tokens stay long enough to give precise
 * refusals.
 */
#include "server/resumetokens.h"

#include "net/messages.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

ResumeTokens::ResumeTokens(double lifetime, size_t maxEntries)
    : lifetime_(lifetime), maxEntries_(maxEntries) {
    // libsodium must be initialised before randombytes_buf and crypto_generichash are used; a
    // failure here stops construction.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

ResumeTokens::Digest ResumeTokens::digest(const std::string& token) {
    Digest d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return d;
}

uint64_t ResumeTokens::prefix(const Digest& d) {
    uint64_t p = 0;
    // Copies the digest's first eight bytes in host byte order; distinct tokens can share a
    // prefix, which is why entries_ is a multimap.
    std::memcpy(&p, d.data(), sizeof p);
    return p;
}

std::string ResumeTokens::fresh() {
    std::string token(resumeTokenBytes, '\0');
    randombytes_buf(&token[0], token.size());
    return token;
}

std::string ResumeTokens::storedHash(const std::string& token) {
    const Digest d = digest(token);
    // 32 digest bytes need 64 hex characters plus the terminating NUL that sodium_bin2hex writes;
    // pop_back drops that NUL so the string holds exactly 64 characters.
    std::string hex(d.size() * 2 + 1, '\0');
    sodium_bin2hex(&hex[0], hex.size(), d.data(), d.size());
    hex.pop_back();
    return hex;
}

std::string ResumeTokens::issue(uint32_t account, const std::string& nameKey, double now) {
    // Pruning first drops entries past their expiry plus one lifetime; a live token is evicted
    // only if the table is still at maxEntries_ after that.
    if (entries_.size() >= maxEntries_)
        prune(now);
    if (entries_.size() >= maxEntries_) {
        // Still full of live tokens: the one nearest its end makes room.
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.expires < b.second.expires;
        });
        entries_.erase(oldest);
    }
    std::string token = fresh();
    Entry e;
    e.hash = digest(token);
    e.account = account;
    e.nameKey = nameKey;
    e.expires = now + lifetime_;
    entries_.emplace(prefix(e.hash), e);
    return token;
}

ResumeTokens::Redeemed ResumeTokens::redeem(const std::string& nameKey, const std::string& token,
                                            double now) {
    Redeemed r;
    // A token of the wrong length is refused before any hashing, and without pruning.
    if (token.size() != resumeTokenBytes) {
        r.verdict = Verdict::Malformed;
        return r;
    }
    const Digest d = digest(token);
    auto range = entries_.equal_range(prefix(d));
    Entry* found = nullptr;
    // Every entry with the same prefix is checked and the full 32-byte digest decides; the loop
    // has no early exit, so the last match wins.
    for (auto it = range.first; it != range.second; ++it)
        if (sodium_memcmp(it->second.hash.data(), d.data(), d.size()) == 0)
            found = &it->second;
    if (!found)
        r.verdict = Verdict::Unknown;
    else if (found->used)
        r.verdict = Verdict::Used;
    else if (now >= found->expires)
        r.verdict = Verdict::Expired;
    else if (found->nameKey != nameKey)
        r.verdict = Verdict::OtherAccount; // left as it is: its owner may still need it
    else {
        found->used = true;
        r.verdict = Verdict::Ok;
        r.account = found->account;
    }
    // Only refusals prune, so a successful resume does not walk the table.
    if (r.verdict != Verdict::Ok)
        prune(now);
    return r;
}

void ResumeTokens::prune(double now) {
    // A token is kept for one more lifetime after it expires, so that a late
    // try hears "expired" or "already used" rather than "unknown".
    for (auto it = entries_.begin(); it != entries_.end();)
        it = now >= it->second.expires + lifetime_ ? entries_.erase(it) : std::next(it);
}

const char* ResumeTokens::reason(Verdict v) {
    switch (v) {
    case Verdict::Ok:
        return "";
    case Verdict::Malformed:
        return "Malformed resume request";
    case Verdict::Unknown:
        return "Unknown resume token; log in with your password";
    case Verdict::Used:
        return "Resume token already used; log in with your password";
    case Verdict::Expired:
        return "Resume token expired; log in with your password";
    case Verdict::OtherAccount:
        return "Resume token belongs to another account";
    }
    return "Resume refused";
}
