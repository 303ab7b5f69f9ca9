// The lobby's MAP: which field and formation the matches this player sets up
// are played on. Apply sends the choice to the server, which checks that it
// has the same files; its answer shows on the lobby.
#pragma once

namespace netplay {
class NetworkGame;
}

#include "game/fieldchoice.h"
#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ipanel.h"

#include <string>

class MapMenuInterface : public Screen {
public:
    // Network play, which this screen shows and drives.
    MapMenuInterface(App& app, netplay::NetworkGame& net);
    // Looks at the files again, starting from the choice in force.
    void activate() override;
    void keyDown(int key) override;

    const FieldChoice& choice() const { return choice_; }
    void nextField();
    void nextFormation();
    // Sends the choice and goes back to the lobby; false when it could not be sent.
    bool apply();
    void back();

    IPanel panel;
    IButton fieldButton, formationButton;
    ILabel brokenLabel;
    IButton applyButton, backButton;

    std::string dataDir = "Data";

private:
    void show();

    FieldChoice choice_;
    netplay::NetworkGame& net_;
};
