// What one instance says to another over the bus, about a player whose match
// runs on the other: the invitation that makes it a guest there, its
// messages both ways, and its end. Decoding checks every field; a message
// that does not decode is dropped by the caller.
#pragma once

#include "server/accounts.h"

#include <cstdint>
#include <string>
#include <vector>

struct BusMessage {
    enum class Kind : uint8_t {
        // The player invites `target`, who is online on the receiver.
        invite = 1,
        // A message from the receiver's player's match, for its connection.
        deliver = 2,
        // A message from the sender's player, for its match on the receiver.
        forward = 3,
        // The sender's player is gone (or will not take up this match).
        gone = 4,
        // The receiver's player has no match nor invitation on the sender any more.
        unbind = 5,
        // The receiver must close its player's connection (a protocol violation there).
        close = 6,
    };
    Kind kind = Kind::invite;
    std::string origin; // the sending instance
    uint32_t player = 0;
    // invite
    Account account; // no hash
    uint32_t extensions = 0;
    std::string room; // the inviter's room on its own instance
    std::string target;
    // deliver, forward
    uint32_t opcode = 0;
    std::vector<uint8_t> payload;
    // gone
    bool exited = false;
    // close
    std::string why;

    std::string encode() const;
    // False (with the reason) for anything but a whole, sound message;
    // maxPayload bounds a relayed message as the connections do.
    static bool decode(const std::string& bytes, size_t maxPayload, BusMessage& out, std::string& why);
};
