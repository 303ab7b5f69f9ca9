/*
 * Keeps a FieldChoice over the files under dataDir, rescanned at each activation, and shows its
 * current field and formation on two buttons that step through them. After every change, show()
 * rewrites both captions, the play button's enabled state and the line naming broken files. play()
 * passes the paths of the chosen files to startTraining().
 */
#include "game/screens/trainingmenuinterface.h"

#include "game/app.h"
#include "game/screens/mainmenuinterface.h"
#include "game/training.h"
#include "platform/keys.h"

namespace {
// An empty string with static storage, so field() and formation() can return a reference when
// nothing is chosen.
const std::string none;
} // namespace

TrainingMenuInterface::TrainingMenuInterface(App& app) : Screen(app) {
    registerCallback("FieldBtnOnClick", [this](Interface&) { nextField(); });
    registerCallback("FormationBtnOnClick", [this](Interface&) { nextFormation(); });
    registerCallback("PlayBtnOnClick", [this](Interface&) { play(); });
    registerCallback("BackBtnOnClick", [this](Interface&) {
        if (app_.mainMenuInterface)
            app_.mainMenuInterface->activate();
    });
    build({&panel, &fieldButton, &formationButton, &brokenLabel, &playButton, &backButton},
          "Data/interface/trainingmenu.txt");
}

void TrainingMenuInterface::activate() {
    Screen::activate();
    choice_.rescan(dataDir);
    show();
}

const std::string& TrainingMenuInterface::field() const {
    return choice_.field().empty() ? none : choice_.field();
}
const std::string& TrainingMenuInterface::formation() const {
    return choice_.formation().empty() ? none : choice_.formation();
}

void TrainingMenuInterface::nextField() {
    choice_.nextField();
    show();
}

void TrainingMenuInterface::nextFormation() {
    choice_.nextFormation();
    show();
}

void TrainingMenuInterface::show() {
    const std::string& field = choice_.field();
    const std::string& formation = choice_.formation();
    // An empty choice shows "none"; a chosen name is followed by a marker character.
    fieldButton.caption.text = field.empty() ? "none" : field + "   \xBB";
    formationButton.caption.text = formation.empty() ? "none" : formation + "   \xBB";
    // Play stays disabled until both a field and a formation exist.
    playButton.enabled = !field.empty() && !formation.empty();
    brokenLabel.setText(choice_.brokenLine());
}

bool TrainingMenuInterface::play() {
    // Return can reach this while Play is disabled, so the empty check is made here as well.
    if (choice_.field().empty() || choice_.formation().empty())
        return false;
    // The field path goes in as startTraining's form path and the formation path as its
    // arrangement path.
    return startTraining(app_, fieldPath(dataDir, choice_.field()),
                         formationPath(dataDir, choice_.formation()));
}

void TrainingMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE) {
        if (app_.mainMenuInterface)
            app_.mainMenuInterface->activate();
    } else if (key == VK_RETURN) {
        play();
    }
}
