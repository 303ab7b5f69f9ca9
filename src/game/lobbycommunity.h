// The lobby's Block, Unblock and Report (community extension): which of them
// the selected player allows, what they send, and how a blocked player's line
// reads. No screen and no connection here: the lobby passes in what it shows
// and how to send.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

class LobbyCommunity {
public:
    // ClientPlay's SendBlock and SendReport, or a test's stand-in; false: not sent.
    struct Sender {
        std::function<bool(const std::string& name, bool block)> block;
        std::function<bool(const std::string& name, const std::string& reason)> report;
    };
    // What the buttons under the players list allow. Block and Unblock share
    // one place: at most one of them is shown.
    struct Controls {
        bool block = false;
        bool unblock = false;
        bool showUnblock = false;
        bool report = false;
    };

    // The server's list of the names this player blocks, after each change.
    void setBlocked(const std::vector<std::string>& names);
    void clear() { blocked_.clear(); }
    // Login names are one account whatever their case, as on the server.
    bool blocked(const std::string& name) const;

    // `on`: the server took up the extension; `selected`: the selected
    // player's name, empty for none or for this player.
    Controls controls(bool on, const std::string& selected, const std::string& reason) const;
    // The players list's line, marked when the player is blocked.
    std::string line(const std::string& text, const std::string& name) const;

    // Each returns the line to show at once when nothing was sent (the
    // server's answer comes later otherwise), or an empty string.
    std::string block(const Sender& send, const std::string& selected, bool on) const;
    std::string report(const Sender& send, const std::string& selected, const std::string& reason) const;
    // The server's answer (SMSG_COMMUNITY) as a lobby line.
    static std::string answerLine(bool done, const std::string& text);

    static constexpr const char* blockedMark = "  (blocked)";

private:
    std::set<std::string> blocked_; // lower case
};
