/*
 * Decides the lobby's Block, Unblock and Report buttons from a case-folded set of blocked names,
 * and passes requests to a Sender supplied by the caller, returning a line to show when nothing
 * could be sent.
 */
#include "game/lobbycommunity.h"

#include "net/messages.h"

namespace {

// Only ASCII A to Z are folded and other bytes stay as they are, so Ann and aNN give one key.
std::string key(const std::string& name) {
    std::string k = name;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return k;
}

// Spaces around a reason say nothing; the server wants 1-200 bytes on one line.
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    // e.g. two spaces, spam and a tab give spam; a reason of only blanks gives an empty string.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

} // namespace

void LobbyCommunity::setBlocked(const std::vector<std::string>& names) {
    blocked_.clear();
    for (const std::string& n : names)
        blocked_.insert(key(n));
}

bool LobbyCommunity::blocked(const std::string& name) const {
    return !name.empty() && blocked_.count(key(name)) != 0;
}

LobbyCommunity::Controls LobbyCommunity::controls(bool on, const std::string& selected,
                                                  const std::string& reason) const {
    Controls c;
    // showUnblock follows the blocked set even when the extension is off or nobody is selected,
    // while every enabled flag then stays false.
    c.showUnblock = blocked(selected);
    if (!on || selected.empty())
        return c;
    c.block = !c.showUnblock;
    c.unblock = c.showUnblock;
    c.report = !trimmed(reason).empty();
    return c;
}

std::string LobbyCommunity::line(const std::string& text, const std::string& name) const {
    return blocked(name) ? text + blockedMark : text;
}

std::string LobbyCommunity::block(const Sender& send, const std::string& selected, bool on) const {
    if (selected.empty())
        return "*: Select another player in the list first";
    // An empty function and a refused send both read as a server that takes no blocks.
    if (!send.block || !send.block(selected, on))
        return "*: This server takes no blocks";
    return std::string();
}

std::string LobbyCommunity::report(const Sender& send, const std::string& selected,
                                   const std::string& reason) const {
    if (selected.empty())
        return "*: Select another player in the list first";
    const std::string r = trimmed(reason);
    // The trimmed reason is what goes out: it must be non-empty, at most maxReportReason bytes and
    // free of line breaks.
    if (r.empty() || r.size() > maxReportReason || r.find_first_of("\r\n") != std::string::npos)
        return "*: A reason is 1-" + std::to_string(maxReportReason) + " bytes of text on one line";
    if (!send.report || !send.report(selected, r))
        return "*: This server takes no reports";
    return std::string();
}

std::string LobbyCommunity::answerLine(bool done, const std::string& text) {
    return std::string(done ? "*: " : "*: Refused: ") + text;
}
