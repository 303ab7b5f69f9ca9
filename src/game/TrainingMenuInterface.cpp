/*
 * Lets the player pick a field and a formation from the catalog found under dataDir and start a
 * training match with them. Each activation rescans the catalog and keeps the current picks only
 * while they still exist, otherwise falling back to the first entry. The buttons cycle through the
 * names, and show refreshes the captions, the Play button and a line listing the broken entries.
 * Play needs both picks.
 */
#include "game/TrainingMenuInterface.h"

#include "app/core/globals.h"
#include "game/MainMenuInterface.h"
#include "game/training.h"
#include "platform/keys.h"

#include <algorithm>

namespace {
// This empty string is returned by reference from field() and formation() when a pick is empty.
const std::string none;

// The name after the current one, round to the first; the first when the
// current one is gone.
std::string after(const std::vector<std::string>& names, const std::string& current) {
    if (names.empty()) return std::string();
    auto it = std::find(names.begin(), names.end(), current);
    // Example with names a, b, c: after b comes c, after c comes a, and after a name no longer
    // listed comes a.
    if (it == names.end() || ++it == names.end()) return names.front();
    return *it;
}

// Returns current while it is still in the list, otherwise the first name, or empty when the list
// is empty.
std::string kept(const std::vector<std::string>& names, const std::string& current) {
    if (std::find(names.begin(), names.end(), current) != names.end()) return current;
    return names.empty() ? std::string() : names.front();
}
} // namespace

TrainingMenuInterface::TrainingMenuInterface() {
    registerCallback("FieldBtnOnClick", [this](Interface&) { nextField(); });
    registerCallback("FormationBtnOnClick", [this](Interface&) { nextFormation(); });
    registerCallback("PlayBtnOnClick", [this](Interface&) { play(); });
    registerCallback("BackBtnOnClick", [](Interface&) {
        if (mainMenuInterface) mainMenuInterface->activate();
    });
    build({&panel, &fieldButton, &formationButton, &brokenLabel, &playButton, &backButton},
          "Data/interface/trainingmenu.txt");
}

void TrainingMenuInterface::activate() {
    Screen::activate();
    // The catalog is rescanned on every activation, so files added or removed since the last visit
    // are seen.
    catalog_ = scanFieldCatalog(dataDir);
    field_ = kept(catalog_.fields, field_);
    formation_ = kept(catalog_.formations, formation_);
    show();
}

const std::string& TrainingMenuInterface::field() const { return field_.empty() ? none : field_; }
const std::string& TrainingMenuInterface::formation() const { return formation_.empty() ? none : formation_; }

void TrainingMenuInterface::nextField() {
    field_ = after(catalog_.fields, field_);
    show();
}

void TrainingMenuInterface::nextFormation() {
    formation_ = after(catalog_.formations, formation_);
    show();
}

void TrainingMenuInterface::show() {
    fieldButton.caption.text = field_.empty() ? "none" : field_ + "   \xBB";
    formationButton.caption.text = formation_.empty() ? "none" : formation_ + "   \xBB";
    // Play stays disabled until both a field and a formation exist.
    playButton.enabled = !field_.empty() && !formation_.empty();
    std::string broken;
    for (const std::string& b : catalog_.broken) broken += (broken.empty() ? "Not offered: " : ";  ") + b;
    // The line is capped at 160 characters: a longer list keeps its first 157 characters and gains
    // "...", 160 in all.
    if (broken.size() > 160) broken = broken.substr(0, 157) + "...";
    brokenLabel.setText(broken);
}

bool TrainingMenuInterface::play() {
    // This also guards Enter, which calls play even while the button is disabled.
    if (field_.empty() || formation_.empty()) return false;
    return startTraining(fieldPath(dataDir, field_), formationPath(dataDir, formation_));
}

void TrainingMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE) {
        if (mainMenuInterface) mainMenuInterface->activate();
    } else if (key == VK_RETURN) {
        play();
    }
}
