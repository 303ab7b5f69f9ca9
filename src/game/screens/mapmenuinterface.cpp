/*
 * Lets the lobby player pick a field and formation. activate rescans dataDir and starts from the
 * choice the network object currently has. Each cycle button advances the choice and redraws the
 * captions. apply sends the choice only when both parts are set, then returns to the lobby whether
 * or not it was sent. Escape goes back and Return applies.
 */
#include "game/screens/mapmenuinterface.h"

#include "game/app.h"
#include "game/netgame/netgame.h"
#include "game/screens/multiplayermenuinterface.h"
#include "platform/keys.h"

MapMenuInterface::MapMenuInterface(App& app, netplay::NetworkGame& net) : Screen(app), net_(net) {
    registerCallback("FieldBtnOnClick", [this](Interface&) { nextField(); });
    registerCallback("FormationBtnOnClick", [this](Interface&) { nextFormation(); });
    registerCallback("ApplyBtnOnClick", [this](Interface&) { apply(); });
    registerCallback("BackBtnOnClick", [this](Interface&) { back(); });
    build({&panel, &fieldButton, &formationButton, &brokenLabel, &applyButton, &backButton},
          "Data/interface/mapmenu.txt");
}

void MapMenuInterface::activate() {
    Screen::activate();
    // The scan runs before set, so the current choice is matched against the files found now.
    choice_.rescan(dataDir);
    choice_.set(net_.mapField(), net_.mapFormation());
    show();
}

void MapMenuInterface::nextField() {
    choice_.nextField();
    show();
}

void MapMenuInterface::nextFormation() {
    choice_.nextFormation();
    show();
}

void MapMenuInterface::show() {
    const std::string& field = choice_.field();
    const std::string& formation = choice_.formation();
    // An empty choice shows as "none".
    fieldButton.caption.text = field.empty() ? "none" : field + "   \xBB";
    formationButton.caption.text = formation.empty() ? "none" : formation + "   \xBB";
    // Apply can be clicked only when both a field and a formation exist.
    applyButton.enabled = !field.empty() && !formation.empty();
    brokenLabel.setText(choice_.brokenLine());
}

bool MapMenuInterface::apply() {
    // Return calls apply directly without the button's enabled check, so the emptiness is tested
    // again here.
    if (choice_.field().empty() || choice_.formation().empty())
        return false;
    const bool sent = net_.chooseMap(choice_.field(), choice_.formation());
    // The screen leaves even when sending failed; the result is only returned.
    back();
    return sent;
}

void MapMenuInterface::back() {
    if (app_.multiplayerInterface)
        app_.multiplayerInterface->activate();
}

void MapMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE)
        back();
    else if (key == VK_RETURN)
        apply();
}
