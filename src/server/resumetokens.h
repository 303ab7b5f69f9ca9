// Resume tokens: a player whose line dropped logs in again with one instead of
// the password. A token is random, single use, bound to one account and
// expires; the server keeps only its hash, so a leaked table logs nobody in.
// Runs on the event loop only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class ResumeTokens {
public:
    // lifetime: seconds a token stays good; maxEntries bounds the table.
    explicit ResumeTokens(double lifetime, size_t maxEntries = 100000);

    // A fresh token (resumeTokenBytes random bytes) for the account, whose
    // name key (names.h) it is bound to; now on the steady clock.
    std::string issue(uint32_t account, const std::string& nameKey, double now);

    enum class Verdict { Ok, Malformed, Unknown, Used, Expired, OtherAccount };
    struct Redeemed {
        Verdict verdict = Verdict::Unknown;
        uint32_t account = 0;
    };
    // Checks a token presented for a login name and, when good, uses it up.
    // No password hashing: a refusal costs one BLAKE2b hash.
    Redeemed redeem(const std::string& nameKey, const std::string& token, double now);

    // The refusal line a player sees.
    static const char* reason(Verdict v);

    // For tokens kept in the shared database (AccountStore): a fresh token,
    // and the hash (hex) that stands for it there.
    static std::string fresh();
    static std::string storedHash(const std::string& token);

    size_t size() const { return entries_.size(); }

private:
    using Digest = std::array<uint8_t, 32>;
    struct Entry {
        Digest hash{};
        uint32_t account = 0;
        std::string nameKey;
        double expires = 0;
        bool used = false;
    };
    static Digest digest(const std::string& token);
    static uint64_t prefix(const Digest& d);
    void prune(double now);

    double lifetime_;
    size_t maxEntries_;
    // Keyed by the first eight bytes of the hash; the whole hash is compared
    // in constant time, so lookup timing tells nothing about a token.
    std::multimap<uint64_t, Entry> entries_;
};
