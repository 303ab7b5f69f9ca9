// The description files the game ships must describe its screens exactly: the
// widgets in the order the screens add them, no property the widgets reject, and
// the callback names the screens register.
#include "guitest.h"

#include <memory>

#include "gui/widgets/iad.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/iline.h"
#include "gui/widgets/ilist.h"
#include "gui/widgets/ipanel.h"
#include "gui/widgets/ivideo.h"

namespace {

// A screen built from class names; "IList" also adds the list's two scroll buttons.
struct BuiltScreen : Interface {
    // Builds and owns one widget per class name, in order; for "IList" it also adds the list's two
    // buttons right after it, as the description files expect.
    explicit BuiltScreen(const std::vector<std::string>& classes) {
        for (const std::string& c : classes) {
            if (c == "IList") {
                auto list = std::make_unique<IList>();
                addObject(list.get());
                addObject(&list->upButton);
                addObject(&list->downButton);
                owned.push_back(std::move(list));
                continue;
            }
            std::unique_ptr<IObject> w;
            if (c == "IPanel")
                w = std::make_unique<IPanel>();
            else if (c == "IButton")
                w = std::make_unique<IButton>();
            else if (c == "ILabel")
                w = std::make_unique<ILabel>();
            else if (c == "IEdit")
                w = std::make_unique<IEdit>();
            else if (c == "ILine")
                w = std::make_unique<ILine>();
            else if (c == "IAd")
                w = std::make_unique<IAd>();
            else if (c == "IVideo")
                w = std::make_unique<IVideo>();
            addObject(w.get());
            owned.push_back(std::move(w));
        }
    }
    std::vector<std::unique_ptr<IObject>> owned;
};

// Takes v by value and returns it with n copies of c appended.
std::vector<std::string> repeat(std::vector<std::string> v, const std::string& c, int n) {
    v.insert(v.end(), n, c);
    return v;
}

struct ShippedScreen {
    const char* file;
    std::vector<std::string> classes;
    std::vector<std::string> callbacks; // names the screen registers
};

class GuiShippedScreens : public GuiTest {};

TEST_F(GuiShippedScreens, EveryScreenFileMatchesItsScreen) {
    // The game screen lists 26 widgets and the options screen 20, built in runs with repeat.
    std::vector<std::string> game = {"IPanel", "ILabel", "IPanel", "IPanel"};
    game = repeat(game, "ILabel", 6);
    game = repeat(game, "IButton", 9);
    game = repeat(game, "ILine", 2);
    game.push_back("IButton");
    game.push_back("ILine");
    for (const char* c : {"IPanel", "IPanel", "ILabel"})
        game.push_back(c);
    std::vector<std::string> options = {"IPanel", "IButton", "IEdit", "IEdit"};
    options = repeat(options, "IButton", 4);
    options = repeat(options, "IEdit", 8);
    for (const char* c : {"IButton", "ILabel", "IButton", "IButton"})
        options.push_back(c);

    const ShippedScreen screens[] = {
        {"Data/interface/loadingmenu.txt", {"IPanel", "IPanel", "IPanel"}, {}},
        {"Data/interface/videomenu.txt", {"IVideo"}, {}},
        {"Data/interface/mainmenu.txt",
         {"IPanel", "IButton", "IButton", "IButton", "IButton", "IButton", "IButton", "IButton", "IButton"},
         {"UpBtnOnClick", "DownBtnOnClick", "LoginBtnOnClick", "TrainingBtnOnClick", "ReplaysBtnOnClick",
          "OptionsBtnOnClick", "HelpBtnOnClick", "ExitBtnOnClick"}},
        {"Data/interface/optionsmenu.txt",
         options,
         {"SizeBtnOnClick", "FullscreenBtnOnClick", "VsyncBtnOnClick", "SmoothBtnOnClick", "LightBtnOnClick",
          "MatchMusicBtnOnClick", "ApplyBtnOnClick", "BackBtnOnClick"}},
        {"Data/interface/helpmenu.txt", {"IPanel", "IPanel", "IButton"}, {"BackBtnOnClick"}},
        {"Data/interface/trainingmenu.txt",
         {"IPanel", "IButton", "IButton", "ILabel", "IButton", "IButton"},
         {"FieldBtnOnClick", "FormationBtnOnClick", "PlayBtnOnClick", "BackBtnOnClick"}},
        {"Data/interface/mapmenu.txt",
         {"IPanel", "IButton", "IButton", "ILabel", "IButton", "IButton"},
         {"FieldBtnOnClick", "FormationBtnOnClick", "ApplyBtnOnClick", "BackBtnOnClick"}},
        {"Data/interface/loginmenu.txt",
         {"IPanel", "IEdit", "IEdit", "IEdit", "IButton", "IButton"},
         {"LoginBtnOnClick", "BackBtnOnClick"}},
        {"Data/interface/multiplayermenu.txt",
         {"IPanel",  "IAd",    "IButton", "IButton", "IButton", "IButton", "IButton", "IList",   "IList",
          "IButton", "IList",  "IEdit",   "IButton", "IPanel",  "IList",   "IButton", "IButton", "IButton",
          "IButton", "ILabel", "ILabel",  "IButton", "IEdit",   "IButton", "IButton", "IButton"},
         {"PlayerListBtnUpOnClick", "PlayerListBtnDownOnClick", "InvitationListBtnUpOnClick",
          "InvitationListBtnDownOnClick", "ChatListBtnUpOnClick", "ChatListBtnDownOnClick", "ChatBtnOnClick",
          "ExitBtnOnClick", "MatchListBtnUpOnClick", "MatchListBtnDownOnClick", "WatchBtnOnClick",
          "SaveReplayBtnOnClick", "RankingBtnOnClick", "HistoryBtnOnClick", "NextRoomBtnOnClick",
          "BlockBtnOnClick", "UnblockBtnOnClick", "ReportBtnOnClick"}},
        {"Data/interface/gamemenu.txt",
         {"IPanel", "ILabel", "IButton", "IButton"},
         {"ContinueBtnOnClick", "ExitBtnOnClick"}},
        {"Data/interface/game.txt", game, {"ReadyBtnOnClick"}},
        {"Data/interface/replay.txt",
         {"IPanel", "ILabel", "ILabel", "IPanel", "IButton", "IButton", "IButton", "ILabel", "IButton",
          "IPanel", "IPanel", "ILabel", "IButton"},
         {"PlayBtnOnClick", "PauseBtnOnClick", "SlowerBtnOnClick", "FasterBtnOnClick", "BackBtnOnClick"}},
        {"Data/interface/replaysmenu.txt",
         {"IPanel", "IList", "IButton", "IButton", "ILabel"},
         {"PlayBtnOnClick", "BackBtnOnClick", "ReplayListBtnUpOnClick", "ReplayListBtnDownOnClick"}},
        {"Data/interface/rankingmenu.txt",
         {"IPanel", "IList", "IButton", "IButton", "IButton", "IButton", "IButton", "ILabel"},
         {"TopBtnOnClick", "MineBtnOnClick", "HigherBtnOnClick", "LowerBtnOnClick", "BackBtnOnClick",
          "RankingListBtnUpOnClick", "RankingListBtnDownOnClick"}},
        {"Data/interface/historymenu.txt",
         {"IPanel", "IList", "IButton", "ILabel"},
         {"BackBtnOnClick", "HistoryListBtnUpOnClick", "HistoryListBtnDownOnClick"}},
    };
    for (const ShippedScreen& s : screens) {
        SCOPED_TRACE(s.file);
        mainLog.open(logPath.c_str());
        BuiltScreen screen(s.classes);
        // Loading must succeed with no warning and no error at all.
        EXPECT_TRUE(screen.loadInterface(s.file));
        EXPECT_EQ(logCount("color=red"), 0) << log();
        EXPECT_EQ(logCount("color=orange"), 0) << log();
        // Index 0 is skipped; every widget after it must have been described, which loading marks
        // by setting autoScale.
        for (size_t i = 1; i < screen.objects.size(); ++i)
            EXPECT_TRUE(screen.objects[i]->autoScale) << "object " << i << " not described";
        // Every callback the screen registers is one that some widget looks up.
        for (const std::string& name : s.callbacks)
            EXPECT_EQ(screen.callbacks.count(name), 1u) << name;
    }
}

} // namespace
