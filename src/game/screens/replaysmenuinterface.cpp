/*
 * Lists the .zfr records in folder(), newest name first, each as a line of date and time, host,
 * score and guest, and opens the chosen one in the replay viewer. Each activation rebuilds the
 * list through reload(). paths_ is filled in the same order as the list's lines, so a selected
 * line's index picks its file. Play and Return end in playSelected(), while Back and Escape go
 * back to the main menu when it exists.
 */
#include "game/screens/replaysmenuinterface.h"

#include "game/app.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/replayinterface.h"
#include "game/screens/screens.h"
#include "platform/keys.h"
#include "record/record.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>

namespace {
// More than anyone keeps; the list reads each header.
constexpr std::size_t kMaxListed = 500;
} // namespace

// Callbacks are registered by name before build() loads the description file; the list's scroll
// buttons are added as widgets of their own.
ReplaysMenuInterface::ReplaysMenuInterface(App& app) : Screen(app) {
    registerCallback("PlayBtnOnClick", [this](Interface&) { playSelected(); });
    registerCallback("BackBtnOnClick", [this](Interface&) {
        if (app_.mainMenuInterface)
            app_.mainMenuInterface->activate();
    });
    registerCallback("ReplayListBtnUpOnClick", [this](Interface&) { list.scrollUp(); });
    registerCallback("ReplayListBtnDownOnClick", [this](Interface&) { list.scrollDown(); });
    build({&panel, &list, &list.upButton, &list.downButton, &play, &back, &message},
          "Data/interface/replaysmenu.txt");
}

std::string ReplaysMenuInterface::folder() {
    return "replays";
}

void ReplaysMenuInterface::activate() {
    Screen::activate();
    reload();
}

void ReplaysMenuInterface::reload() {
    // Lines, selection, scroll position and paths are emptied together, so lines and paths stay
    // index-aligned.
    list.items.lines.clear();
    list.items.selected = -1;
    list.first = 0;
    paths_.clear();
    std::vector<std::string> names;
    if (DIR* d = opendir(folder().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // Keeps names longer than the suffix that end in .zfr: "a.zfr" passes, ".zfr" alone
            // does not.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".zfr") == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    // Names start with the start instant: newest first.
    std::sort(names.rbegin(), names.rend());
    if (names.size() > kMaxListed)
        names.resize(kMaxListed);
    for (const std::string& n : names) {
        const std::string path = folder() + "/" + n;
        record::Record r;
        std::string error;
        // An unreadable record still gets a line and a path, so the indices keep matching; this
        // text is what it shows.
        std::string line = n + "  (" + "cannot be read)";
        if (record::readFile(path, r, error)) {
            // The header holds milliseconds: 90500 becomes 90 seconds. The text "?" stays when
            // localtime fails.
            const std::time_t start = static_cast<std::time_t>(r.header.startMs / 1000);
            char when[32] = "?";
            if (std::tm* tm = std::localtime(&start))
                std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", tm);
            uint32_t hs = 0, gs = 0;
            // The last goal or end entry gives the score shown: goals 1:0 and 1:1, then an end at
            // 1:1, show 1 : 1. A record with neither shows 0 : 0.
            for (const record::Entry& e : r.entries)
                if (e.type == record::goal || e.type == record::end) {
                    hs = e.hostScore;
                    gs = e.guestScore;
                }
            line = std::string(when) + "   " + r.header.hostName + "  " + std::to_string(hs) + " : " +
                   std::to_string(gs) + "  " + r.header.guestName;
        }
        list.addItem(line, nullptr);
        paths_.push_back(path);
    }
    message.setText(names.empty() ? "No replays yet: save one in the lobby after a network match (folder " +
                                        folder() + "/)"
                                  : "");
    // The first line, the newest, is preselected so that Return plays it at once.
    if (!names.empty())
        list.items.selected = 0;
}

void ReplaysMenuInterface::playSelected() {
    const int s = list.items.selected;
    // After an empty reload the selection is -1, which is caught here.
    if (s < 0 || s >= static_cast<int>(paths_.size())) {
        message.setText("Choose a replay first");
        return;
    }
    std::string error;
    // The viewer is built on first use; when opening fails, its error text replaces the message.
    if (!screens::replay(app_).openRecord(paths_[static_cast<std::size_t>(s)], this, error))
        message.setText(error);
}

void ReplaysMenuInterface::keyDown(int key) {
    // The base handler runs first, then Return and Escape act on this screen.
    Interface::keyDown(key);
    if (key == VK_RETURN)
        playSelected();
    else if (key == VK_ESCAPE && app_.mainMenuInterface)
        app_.mainMenuInterface->activate();
}
