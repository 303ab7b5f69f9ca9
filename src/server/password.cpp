/*
 * Wraps libsodium's Argon2id string functions, with cost limits fixed at construction. The
 * constructor also hashes one fixed phrase, so verifyDummy has a real hash of the same cost to
 * check against.
 */
#include "server/password.h"

#include <sodium.h>
#include <stdexcept>

PasswordHasher::PasswordHasher(uint64_t opsLimit, uint64_t memLimit) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
    ops_ = opsLimit ? opsLimit : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    mem_ = memLimit ? static_cast<size_t>(memLimit) : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // Nonzero limits below libsodium's minimums are raised to those minimums.
    if (ops_ < crypto_pwhash_OPSLIMIT_MIN)
        ops_ = crypto_pwhash_OPSLIMIT_MIN;
    if (mem_ < crypto_pwhash_MEMLIMIT_MIN)
        mem_ = crypto_pwhash_MEMLIMIT_MIN;
    dummy_ = hash("no such account");
}

std::string PasswordHasher::hash(const std::string& password) const {
    char out[crypto_pwhash_STRBYTES];
    // A nonzero return gives an empty string, which verify then refuses.
    if (crypto_pwhash_str(out, password.data(), password.size(), ops_, mem_) != 0)
        return std::string();
    return out;
}

bool PasswordHasher::verify(const std::string& hash, const std::string& password) const {
    // crypto_pwhash_str_verify wants a terminated string of bounded length.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verifyDummy(const std::string& password) const {
    (void)verify(dummy_, password);
}
