// The player's last network matches (ratings extension): opponent, score,
// rating change, date, and whether the server still keeps the record.
#pragma once

namespace netplay {
class NetworkGame;
}

#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ilist.h"
#include "gui/widgets/ipanel.h"

#include <string>
#include <vector>

class HistoryMenuInterface : public Screen {
public:
    // Network play, which this screen shows and drives.
    HistoryMenuInterface(App& app, netplay::NetworkGame& net);
    void keyDown(int key) override;

    // Opens it and asks for the history.
    void open();
    void showLines(const std::vector<std::string>& lines);
    void showMessage(const std::string& text) { message.setText(text); }

    IPanel panel;
    IList list;
    IButton back;
    ILabel message;

private:
    netplay::NetworkGame& net_;
};
