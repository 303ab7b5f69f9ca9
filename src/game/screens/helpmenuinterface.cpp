#include "game/screens/helpmenuinterface.h"

#include "game/app.h"
#include "game/screens/mainmenuinterface.h"
#include "platform/keys.h"

namespace {
void backToMenu() {
    if (app().mainMenuInterface)
        app().mainMenuInterface->activate();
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
