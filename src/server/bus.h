// What the instances of one community share beyond the database: which names
// are online where. A single instance has no bus and keeps this in its lobby.
#pragma once

#include <functional>
#include <string>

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
};
