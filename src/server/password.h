// Password hashing with libsodium's Argon2id strings. Slow on purpose: called
// from the login workers, never from the event loop.
#pragma once

#include <cstdint>
#include <string>

class PasswordHasher {
public:
    // Zero limits take libsodium's interactive limits.
    PasswordHasher(uint64_t opsLimit, uint64_t memLimit);

    // The crypto_pwhash_str string; empty when hashing failed (out of memory).
    std::string hash(const std::string& password) const;
    bool verify(const std::string& hash, const std::string& password) const;
    // Same cost as a verify, for names that have no account, so that the time
    // of a refusal does not tell whether the name exists.
    void verifyDummy(const std::string& password) const;

private:
    uint64_t ops_;
    size_t mem_;
    std::string dummy_;
};
