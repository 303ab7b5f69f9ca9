// The replays list: the match records in the player's replay folder, newest
// first, with who played and when; Play opens the selected one in the viewer.
#pragma once

#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ilist.h"
#include "gui/widgets/ipanel.h"

#include <string>
#include <vector>

class ReplaysMenuInterface : public Screen {
public:
    explicit ReplaysMenuInterface(App& app);
    void activate() override;
    void keyDown(int key) override;

    // The folder of the player's records, "replays/" in the run directory.
    static std::string folder();
    // Reads the folder again into the list.
    void reload();
    void playSelected();

    IPanel panel;
    IList list;
    IButton play, back;
    ILabel message;

private:
    std::vector<std::string> paths_; // by line
};
