// Logging in: checking a password or registering the account (on a worker
// thread), and the per-account back-off after failed attempts (on the loop).
#pragma once

#include "server/accounts.h"
#include "server/password.h"

#include <functional>
#include <map>
#include <string>

struct LoginOutcome {
    enum Kind { Ok, WrongPassword, Failed, Banned } kind = Failed;
    Account account;
    bool created = false;
    std::string refusal; // Banned: what the player is told
};

// Runs on a worker thread: the slow part of a login.
class Authenticator {
public:
    Authenticator(AccountStore& store, const PasswordHasher& hasher, bool registration)
        : store_(store), hasher_(hasher), registration_(registration) {}

    LoginOutcome check(const std::string& login, const std::string& password) const;
    // The account of a name whose resume token has been checked: a database
    // read, no password work. Ok or Failed.
    LoginOutcome lookup(const std::string& login) const;

private:
    // A right password or token: a ban refuses the login, a mute goes with the account.
    void restrict(LoginOutcome& out) const;
    LoginOutcome checkPassword(const std::string& login, const std::string& password) const;

    AccountStore& store_;
    const PasswordHasher& hasher_;
    bool registration_;
};

// Where logins are checked; the server hands them to a worker pool and the
// result back to the loop, a test or fuzz harness may answer at once.
class LoginService {
public:
    virtual ~LoginService() = default;
    virtual void submit(const std::string& login, const std::string& password,
                        std::function<void(const LoginOutcome&)> done) = 0;
    // The account for a resumed login (Authenticator::lookup).
    virtual void lookup(const std::string& login, std::function<void(const LoginOutcome&)> done) = 0;
    // Other slow reads of the store (the ranking, a history): `work` runs
    // where the logins are checked and the function it returns back on the
    // loop. Here: both at once.
    virtual void read(std::function<std::function<void()>()> work) { work()(); }
    // Work waiting for a worker, for the metrics.
    virtual size_t queued() const { return 0; }
};

// Checks at once on the caller's thread: for tests and the fuzzer, which have
// no loop to come back to.
class InlineLogins : public LoginService {
public:
    explicit InlineLogins(const Authenticator& auth) : auth_(auth) {}
    void submit(const std::string& login, const std::string& password,
                std::function<void(const LoginOutcome&)> done) override {
        ++checks;
        done(auth_.check(login, password));
    }
    void lookup(const std::string& login, std::function<void(const LoginOutcome&)> done) override {
        done(auth_.lookup(login));
    }

    // Passwords checked so far (each a hash or a verify).
    size_t checks = 0;

private:
    const Authenticator& auth_;
};

// Exponential back-off per login name, counted whether the name exists or not.
class LoginBackoff {
public:
    LoginBackoff(double first, double max) : first_(first), max_(max) {}

    // Seconds still to wait before this name may try again (0: may try now).
    double wait(const std::string& key, double now) const;
    void failed(const std::string& key, double now);
    void succeeded(const std::string& key) { entries_.erase(key); }
    size_t size() const { return entries_.size(); }

    // Names whose wait has passed long ago are forgotten, so that a flood of
    // made-up names cannot grow the table without bound.
    static constexpr size_t maxEntries = 100000;

private:
    struct Entry {
        unsigned failures = 0;
        double until = 0.0;
    };
    void prune(double now);

    double first_, max_;
    std::map<std::string, Entry> entries_;
};
