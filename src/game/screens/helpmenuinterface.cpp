/*
 * Shows the help card. Back, Escape, Return and F1 all lead to the main menu, and do nothing while
 * it does not exist.
 */
#include "game/screens/helpmenuinterface.h"

#include "game/app.h"
#include "game/screens/mainmenuinterface.h"
#include "platform/keys.h"

namespace {
void backToMenu(App& app) {
    if (app.mainMenuInterface)
        app.mainMenuInterface->activate();
}
} // namespace

HelpMenuInterface::HelpMenuInterface(App& app) : Screen(app) {
    registerCallback("BackBtnOnClick", [this](Interface&) { backToMenu(app_); });
    build({&panel, &card, &backButton}, "Data/interface/helpmenu.txt");
}

void HelpMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE || key == VK_RETURN || key == VK_F1)
        backToMenu(app_);
}
