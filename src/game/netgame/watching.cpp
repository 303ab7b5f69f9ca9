/*
 * Spectating and saving replays. While the multiplayer screen shows and watching is possible,
 * askForMatches asks for the running matches at most every 2 seconds, onRunningMatches rebuilds
 * the matches list keeping the selection by match id, and watchSelected asks to watch one. Once
 * watching starts, the replay screen pulls frames through watchedWorld, which moves the shown time
 * only forward and only within what the server confirmed. saveReplay asks for the record of the
 * last match on this connection; onRecordReceived checks that it parses, then writes it into the
 * replays folder and answers in the chat or on the history screen.
 */
#include "game/netgame/netgame.h"

#include <sys/stat.h>

#include "game/app.h"
#include "game/screens/historymenuinterface.h"
#include "game/screens/multiplayermenuinterface.h"
#include "game/screens/replayinterface.h"
#include "game/screens/replaysmenuinterface.h"
#include "game/screens/screens.h"
#include "play/watchedmatch.h"
#include "record/record.h"

using netplay::NetworkGame;

void NetworkGame::askForMatches() {
    // Asked only while the multiplayer screen is the current one.
    if (!play() || !app_.multiplayerInterface || app_.currentInterface != app_.multiplayerInterface.get() ||
        !canWatch())
        return;
    const auto now = std::chrono::steady_clock::now();
    // At most one request per 2 seconds; calls in between return without sending.
    if (now - matchesAsked_ < std::chrono::seconds(2))
        return;
    matchesAsked_ = now;
    play()->sendMatchesRequest();
}

bool NetworkGame::canWatch() const {
    // Requires a session, the EXT_SPECTATE extension bit and the lobby phase.
    return play() && play()->session() && (play()->extensions() & EXT_SPECTATE) &&
           play()->phase() == ClientPlay::Phase::lobby;
}

void NetworkGame::onRunningMatches() {
    if (!app_.multiplayerInterface || !play())
        return;
    IList& list = app_.multiplayerInterface->matches;
    const int s = list.items.selected;
    // The selected match's id is kept so that the same match stays selected after the rebuild.
    const void* chosen =
        s >= 0 && s < list.count() ? list.items.lines[static_cast<std::size_t>(s)].data : nullptr;
    list.items.lines.clear();
    // Selection starts empty and is set again only if the kept id is still among the running
    // matches.
    list.items.selected = -1;
    for (const RunningMatch& m : play()->runningMatches()) {
        const int t = static_cast<int>(m.time);
        char clock[16];
        // Whole seconds as minutes and seconds: 125 s shows "2:05".
        std::snprintf(clock, sizeof clock, "%d:%02d", t / 60, t % 60);
        std::string line = m.hostName + "  " + std::to_string(m.hostScore) + " : " +
                           std::to_string(m.guestScore) + "  " + m.guestName + "   " + clock;
        if (m.spectators > 0)
            line += "  (" + std::to_string(m.spectators) + " watching)";
        // The match id is the line's data: a pointer-sized number, never followed.
        void* id = reinterpret_cast<void*>(static_cast<uintptr_t>(m.id));
        list.addItem(line, id);
        if (id == chosen)
            list.items.selected = list.count() - 1;
    }
    // The placeholder has null data, which watchSelected refuses.
    if (list.items.lines.empty())
        list.addItem("No match is running", nullptr);
}

void NetworkGame::watchSelected() {
    if (!canWatch() || !app_.multiplayerInterface)
        return;
    IList& list = app_.multiplayerInterface->matches;
    const int s = list.items.selected;
    if (s < 0 || s >= list.count() || !list.items.lines[static_cast<std::size_t>(s)].data)
        return;
    // The match id is read back from the pointer-sized value it was stored as.
    const auto id = static_cast<uint32_t>(
        reinterpret_cast<uintptr_t>(list.items.lines[static_cast<std::size_t>(s)].data));
    play()->sendWatch(id);
}

// The watched match at the match time minus the server's delay, never past
// what the server has confirmed, never backwards; after the end, played out.
const World* NetworkGame::watchedWorld(double& t, bool& over) {
    WatchedMatch* w = play() ? play()->watched() : nullptr;
    if (!w)
        return nullptr;
    // Example: match time 100 with a delay of 5 aims at 95; if the match ended at 90 the aim drops
    // to 90; it never passes finalUpTo.
    double target = play()->matchTime() - w->start().delay;
    if (w->ended())
        target = std::min(target, w->ending().time);
    target = std::min(target, w->finalUpTo());
    // Taking the maximum keeps the shown time from going backwards when the aim drops.
    watchShown_ = std::max(watchShown_, target);
    w->match().advanceTo(watchShown_);
    // The simulation's events are taken here and not used.
    w->match().takeEvents();
    t = watchShown_;
    // The end is reported only once the shown time has reached the match's end time.
    over = w->ended() && watchShown_ >= w->ending().time;
    return &w->match().world();
}

std::string NetworkGame::watchedTitle() {
    WatchedMatch* w = play() ? play()->watched() : nullptr;
    if (!w)
        return std::string();
    return w->start().hostName + "   " + std::to_string(w->hostScore()) + " : " +
           std::to_string(w->guestScore()) + "   " + w->start().guestName;
}

void NetworkGame::onWatchStarted() {
    WatchedMatch* w = play()->watched();
    mainLog.write("Watching %s against %s, %.0f s behind", w->start().hostName.c_str(),
                  w->start().guestName.c_str(), w->start().delay);
    // Each watch starts its shown time from zero.
    watchShown_ = 0.0;
    ReplayInterface::Live live;
    // These callbacks capture this, so the replay screen calls back into this object while it
    // shows.
    live.world = [this](double& t, bool& over) { return watchedWorld(t, over); };
    live.title = [this] { return watchedTitle(); };
    // Leaving tells the server to stop sending before going back to the lobby.
    live.leave = [this] {
        if (play())
            play()->stopWatching();
        toLobby();
    };
    screens::replay(app_).watch(w->match().kickOff(), std::move(live));
}

void NetworkGame::onWatchEnded(const WatchEnd& e) {
    // Reason 0 shows the server's text and closes the replay screen if it is current; any other
    // reason only reports the final score and the screen stays.
    if (e.reason == 0) {
        onChatLine("*: " + e.text);
        if (app_.currentInterface == &screens::replay(app_))
            screens::replay(app_).close();
        return;
    }
    onChatLine("*: The match you are watching is over: " + std::to_string(e.hostScore) + " : " +
               std::to_string(e.guestScore));
}

bool NetworkGame::canSaveReplay() const {
    return play() && play()->session() && (play()->extensions() & EXT_RECORDS) && playedMatch_ &&
           !fetching_ && play()->phase() == ClientPlay::Phase::lobby;
}

void NetworkGame::saveReplay() {
    if (!canSaveReplay())
        return;
    // fetching_ is set only when the request went out, and it keeps canSaveReplay false until the
    // record arrives.
    fetching_ = play()->sendRecordRequest();
    if (fetching_)
        onChatLine("*: Fetching the record of your last match...");
}

void NetworkGame::onRecordReceived(const std::vector<uint8_t>& bytes) {
    // Both flags are cleared first, so every return below leaves them cleared.
    fetching_ = false;
    const bool forHistory = fetchingForHistory_;
    fetchingForHistory_ = false;
    if (bytes.empty()) {
        if (forHistory)
            screens::history(app_).showMessage("The server no longer keeps the record of that match");
        else
            onChatLine("*: The server has no record of your last match");
        return;
    }
    // Checked before it is kept: the viewer must be able to open what is saved.
    record::Record r;
    std::string error;
    if (!record::parse(bytes.data(), bytes.size(), r, error)) {
        onChatLine("*: The record the server sent cannot be read: " + error);
        return;
    }
    const std::string dir = ReplaysMenuInterface::folder();
    ::mkdir(dir.c_str(), 0700);
    // Any character other than a letter, digit, '-', '_' or '.' becomes '_': "Ann B/2" gives
    // "Ann_B_2".
    auto safe = [](const std::string& name) {
        std::string out;
        for (char c : name)
            out +=
                (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
        return out;
    };
    // For example replays/1700000000000-Ann-Bob.zfr, from the record's start time and both names.
    const std::string path = dir + "/" + std::to_string(r.header.startMs) + "-" + safe(r.header.hostName) +
                             "-" + safe(r.header.guestName) + ".zfr";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Saving counts as done only when every byte is written and the file closes without error.
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        onChatLine("*: The replay could not be saved as " + path);
        return;
    }
    mainLog.write("Replay saved as %s (%zu bytes)", path.c_str(), bytes.size());
    onChatLine("*: Replay saved as " + path + "; open it from Replays in the main menu");
    if (forHistory)
        screens::history(app_).showMessage("Saved; open it from Replays in the main menu");
}
