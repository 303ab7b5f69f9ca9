// The lobby's side of players protecting themselves: blocks keep a player's
// chat and invitations away from those who block it; a room keeps its last
// chat lines so that a report can quote them.
#include "server/lobby.h"
#include "server/names.h"

namespace {
// Lines a room keeps; a report quotes at most the last 20 between two players.
constexpr size_t keptLines = 200;
} // namespace

void Lobby::toRoomUnblocked(const Player& sender, const WorldPacket& packet) {
    auto it = rooms_.find(sender.room);
    if (it == rooms_.end())
        return;
    for (uint32_t member : it->second.members)
        if (Player* p = find(member); p && p->link && !p->blocked.count(sender.id))
            p->link->send(packet);
}

void Lobby::keepChat(const Player& sender, const std::string& text) {
    auto it = rooms_.find(sender.room);
    if (it == rooms_.end())
        return;
    std::deque<Room::Line>& lines = it->second.chat;
    lines.push_back(Room::Line{sender.id, sender.name, text});
    if (lines.size() > keptLines)
        lines.pop_front();
}

void Lobby::setBlocked(uint32_t id, const std::set<uint32_t>& blocked) {
    if (Player* p = find(id))
        p->blocked = blocked;
}

bool Lobby::mayReport(uint32_t id) {
    Player* p = find(id);
    return p && p->reportLimit.take(clock_.steady());
}

std::string Lobby::chatBetween(uint32_t id, const std::string& otherName, size_t count) const {
    const Player* p = find(id);
    if (!p)
        return {};
    auto it = rooms_.find(p->room);
    if (it == rooms_.end())
        return {};
    const std::string other = nameKey(otherName);
    std::deque<const Room::Line*> picked;
    for (auto line = it->second.chat.rbegin(); line != it->second.chat.rend() && picked.size() < count;
         ++line)
        if (line->sender == id || nameKey(line->name) == other)
            picked.push_front(&*line);
    std::string out;
    for (const Room::Line* line : picked)
        out += line->name + ": " + line->text + "\n";
    return out;
}
