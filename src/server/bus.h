// What the instances of one community share beyond the database: which names
// are online where, and each instance's inbox for messages from the others.
// A single instance has no bus and keeps this in its lobby.
#pragma once

#include <functional>
#include <string>

// Where zelvikfootball-server admin tells every instance that a sanction was stored.
constexpr const char* moderationChannel = "zf:moderation";

class Bus {
public:
    virtual ~Bus() = default;
    // Marks a name (its nameKey) online on this instance: Ours when this
    // instance now holds it, Elsewhere when another instance (or another
    // login here) does, Unknown when the bus cannot say.
    // Held names are kept alive while this instance runs and lapse on their
    // own when it dies.
    enum class Claim { Ours, Elsewhere, Unknown };
    virtual void claim(const std::string& key, std::function<void(Claim)> done) = 0;
    // The name left this instance.
    virtual void release(const std::string& key) = 0;
    // How many names this instance holds.
    virtual size_t held() const = 0;

    // This instance's id.
    virtual const std::string& instance() const = 0;
    // Where a name is online: done(true, id), id empty when nowhere;
    // done(false, "") when the bus cannot say.
    virtual void locate(const std::string& key, std::function<void(bool, const std::string&)> done) = 0;
    // Bytes to another instance's inbox, in order; lost when nobody listens there.
    virtual void send(const std::string& instance, const std::string& bytes) = 0;
    // Whether an instance listens to its inbox: done(answered, yes).
    virtual void listening(const std::string& instance, std::function<void(bool, bool)> done) = 0;
    // Players online on the other instances, as last heard (0 when unknown).
    virtual size_t othersOnline() const = 0;
    // Whether the bus answers now: done(true) on its reply, done(false) when
    // the line is down. A bus that hangs may never call; the caller times out.
    virtual void ping(std::function<void(bool)> done) = 0;
    // The line to the other instances dropped: messages may have been lost.
    std::function<void()> onLost;
    // Bytes for this instance from another one.
    std::function<void(const std::string&)> onMessage;
    // An operator stored a sanction (moderationChannel): read the new ones now.
    std::function<void()> onModeration;
};
