/*
 * Shows the help card and returns to the main menu from Back, Escape, Enter or F1; backToMenu does
 * nothing while no main menu exists.
 */
#include "game/HelpMenuInterface.h"

#include "app/core/globals.h"
#include "game/MainMenuInterface.h"
#include "platform/keys.h"

namespace {
void backToMenu() {
    if (mainMenuInterface)
        mainMenuInterface->activate();
}
} // namespace

HelpMenuInterface::HelpMenuInterface() {
    registerCallback("BackBtnOnClick", [](Interface&) { backToMenu(); });
    build({&panel, &card, &backButton}, "Data/interface/helpmenu.txt");
}

void HelpMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE || key == VK_RETURN || key == VK_F1)
        backToMenu();
}
