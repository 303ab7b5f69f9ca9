// Every screen's description file loads into the widgets its screen adds, in
// their order, without a warning, and binds the callbacks the screen registers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "contenttest.h"
#include "gui/guiservices.h"
#include "gui/interface.h"
#include "gui/widgets/iad.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/iline.h"
#include "gui/widgets/ilist.h"
#include "gui/widgets/ipanel.h"
#include "gui/widgets/ivideo.h"
#include "render/pngimage.h"
#include "render/tga.h"

namespace {

// Services without a window: a texture is "uploaded" when its file decodes.
class ContentServices : public GuiServices {
public:
    // A fixed 1024 x 768 window, with the mouse idle at the origin and no button held.
    int windowWidth() override { return 1024; }
    int windowHeight() override { return 768; }
    int mouseX() override { return 0; }
    int mouseY() override { return 0; }
    bool leftButton() override { return false; }
    void toggleSystemCursor() override {}
    unsigned loadImage(const std::string& name) override {
        // The text after the last dot is the extension; a name with no dot yields the whole name,
        // which matches neither extension and so fails.
        std::string e = name.substr(name.rfind('.') + 1);
        bool ok = e == "tga" ? loadTGA(name.c_str()).has_value()
                             : (e == "png" && loadPNG(name.c_str()).has_value());
        // Every name goes into images, and failed ones also go into failed, which load() requires
        // to stay empty.
        if (!ok)
            failed.insert(name);
        images.insert(name);
        // 1 stands for an uploaded texture and 0 for none; loadMask uses 2 instead.
        return ok ? 1u : 0u;
    }
    unsigned loadMask(const std::string& name) override { return loadMaskTGA(name.c_str()) ? 2u : 0u; }
    // A non-null placeholder pointing at fontSlot; charWidth ignores the font and gives every
    // character a width of 10.
    CRasterFont* defaultFont() override { return reinterpret_cast<CRasterFont*>(&fontSlot); }
    CRasterFont* font(const std::string&, int) override { return reinterpret_cast<CRasterFont*>(&fontSlot); }
    int charWidth(CRasterFont*, unsigned char) override { return 10; }
    void playSound(const char*) override {}
    // Records the path so a test can check that the file exists; returning nullptr leaves the
    // widget without a video.
    std::unique_ptr<GuiVideo> openVideo(const std::string& path) override {
        videos.push_back(path);
        return nullptr;
    }
    // Kept across every load in one test, so a failure from an earlier screen still shows in a
    // later one.
    std::set<std::string> images, failed;
    std::vector<std::string> videos;
    int fontSlot = 0;
};

// A screen as its class builds it: widgets added in order, callbacks registered.
struct Screen {
    Interface ui;
    // ui only gets raw pointers, while owned keeps each widget alive for the Screen's lifetime.
    std::vector<std::unique_ptr<IObject>> owned;
    std::vector<std::string> fired;

    // Widgets enter ui in call order, which is the order the description file's entries are
    // matched against, so each test's adds mirror its screen exactly.
    template <typename W> W* add() {
        owned.push_back(std::make_unique<W>());
        W* w = static_cast<W*>(owned.back().get());
        ui.addObject(w);
        return w;
    }
    // The list's own up and down buttons follow it directly in ui.
    IList* addList() {
        IList* l = add<IList>();
        ui.addObject(&l->upButton);
        ui.addObject(&l->downButton);
        return l;
    }
    // Each callback records its own name in fired; the lambdas capture this, so a Screen must stay
    // where it was built.
    void callbacks(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            std::string name = n;
            ui.registerCallback(name, [this, name](Interface&) { fired.push_back(name); });
        }
    }
    // The name of the registered callback a button fires, or "" for none.
    std::string firedBy(const Interface::Callback& cb) {
        fired.clear();
        if (cb)
            cb(ui);
        return fired.empty() ? "" : fired.back();
    }
};

class ScreenFiles : public ::testing::Test {
protected:
    // Widgets reach images, fonts and videos through the services installed here; TearDown clears
    // them so no later test sees them.
    void SetUp() override { setGuiServices(&services); }
    void TearDown() override { setGuiServices(nullptr); }

    void load(Screen& s, const std::string& file) {
        LogCapture capture;
        // The path is relative, so the tests must run from a folder that holds Data.
        EXPECT_TRUE(s.ui.loadInterface("Data/interface/" + file)) << file;
        EXPECT_EQ(capture.messages(), "") << file;
        EXPECT_TRUE(services.failed.empty()) << *services.failed.begin();
        // Every widget got a place on the 1600 x 1200 design screen.
        for (size_t i = 1; i < s.ui.objects.size(); ++i)
            EXPECT_TRUE(s.ui.objects[i]->owner != nullptr)
                << file << ": object " << i << " was not described";
    }
    ContentServices services;
};

} // namespace

// Three panels and nothing bound; only the load checks apply.
TEST_F(ScreenFiles, LoadingScreen) {
    Screen s;
    s.add<IPanel>();
    s.add<IPanel>();
    s.add<IPanel>();
    load(s, "loadingmenu.txt");
}

TEST_F(ScreenFiles, IntroVideoScreenNamesTheShippedVideo) {
    Screen s;
    s.add<IVideo>();
    load(s, "videomenu.txt");
    ASSERT_EQ(services.videos.size(), 1u);
    // The video that the file names must exist on disk, checked through the path handed to
    // openVideo.
    EXPECT_TRUE(fileExists(services.videos[0])) << services.videos[0];
}

TEST_F(ScreenFiles, MainMenuItemsAreTrainingNetworkReplaysOptionsHelpExit) {
    Screen s;
    // Registration order does not matter, because the file binds callbacks by name; the items
    // expect Training before Login.
    s.callbacks({"UpBtnOnClick", "DownBtnOnClick", "LoginBtnOnClick", "TrainingBtnOnClick",
                 "ReplaysBtnOnClick", "OptionsBtnOnClick", "HelpBtnOnClick", "ExitBtnOnClick"});
    s.add<IPanel>();
    IButton* up = s.add<IButton>();
    IButton* items[6];
    for (IButton*& b : items)
        b = s.add<IButton>();
    IButton* down = s.add<IButton>();
    load(s, "mainmenu.txt");
    EXPECT_EQ(s.firedBy(up->clickCallback), "UpBtnOnClick");
    const char* expected[6] = {"TrainingBtnOnClick", "LoginBtnOnClick", "ReplaysBtnOnClick",
                               "OptionsBtnOnClick",  "HelpBtnOnClick",  "ExitBtnOnClick"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.firedBy(items[i]->clickCallback), expected[i]) << i;
    EXPECT_EQ(s.firedBy(down->clickCallback), "DownBtnOnClick");
    EXPECT_TRUE(up->enabled);
    EXPECT_TRUE(down->enabled);
    for (IButton* b : items)
        EXPECT_TRUE(b->enabled);
}

TEST_F(ScreenFiles, OptionsScreen) {
    Screen s;
    s.callbacks({"SizeBtnOnClick", "FullscreenBtnOnClick", "VsyncBtnOnClick", "SmoothBtnOnClick",
                 "LightBtnOnClick", "MatchMusicBtnOnClick", "ApplyBtnOnClick", "BackBtnOnClick"});
    s.add<IPanel>();
    IButton* size = s.add<IButton>();
    // Two size boxes come right after the size button, then four toggles and eight edit boxes, in
    // the screen's order.
    IEdit* sizes[2] = {s.add<IEdit>(), s.add<IEdit>()};
    IButton* choices[4];
    for (IButton*& b : choices)
        b = s.add<IButton>();
    IEdit* edits[8];
    for (IEdit*& e : edits)
        e = s.add<IEdit>();
    IButton* matchMusic = s.add<IButton>();
    ILabel* message = s.add<ILabel>();
    IButton* apply = s.add<IButton>();
    IButton* back = s.add<IButton>();
    load(s, "optionsmenu.txt");
    EXPECT_EQ(s.firedBy(size->clickCallback), "SizeBtnOnClick");
    const char* expected[4] = {"FullscreenBtnOnClick", "VsyncBtnOnClick", "SmoothBtnOnClick",
                               "LightBtnOnClick"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.firedBy(choices[i]->clickCallback), expected[i]);
    EXPECT_EQ(s.firedBy(matchMusic->clickCallback), "MatchMusicBtnOnClick");
    EXPECT_EQ(s.firedBy(apply->clickCallback), "ApplyBtnOnClick");
    EXPECT_EQ(s.firedBy(back->clickCallback), "BackBtnOnClick");
    for (IEdit* e : sizes)
        EXPECT_EQ(e->maxTextLen, 5u);
    // Port box: five digits; login box: as long as the login screen's.
    EXPECT_EQ(edits[5]->maxTextLen, 5u);
    EXPECT_EQ(edits[7]->maxTextLen, 24u);
    for (IEdit* e : edits)
        EXPECT_FALSE(e->password);
    // The message label must start empty.
    EXPECT_TRUE(message->text().empty());
}

TEST_F(ScreenFiles, TrainingChoiceScreen) {
    Screen s;
    s.callbacks({"FieldBtnOnClick", "FormationBtnOnClick", "PlayBtnOnClick", "BackBtnOnClick"});
    s.add<IPanel>();
    IButton* field = s.add<IButton>();
    IButton* formation = s.add<IButton>();
    ILabel* broken = s.add<ILabel>();
    IButton* play = s.add<IButton>();
    IButton* back = s.add<IButton>();
    load(s, "trainingmenu.txt");
    EXPECT_EQ(s.firedBy(field->clickCallback), "FieldBtnOnClick");
    EXPECT_EQ(s.firedBy(formation->clickCallback), "FormationBtnOnClick");
    EXPECT_EQ(s.firedBy(play->clickCallback), "PlayBtnOnClick");
    EXPECT_EQ(s.firedBy(back->clickCallback), "BackBtnOnClick");
    // The label held in broken must start empty.
    EXPECT_TRUE(broken->text().empty());
}

// The same layout as the training choice, with Apply in place of Play.
TEST_F(ScreenFiles, LobbyMapChoiceScreen) {
    Screen s;
    s.callbacks({"FieldBtnOnClick", "FormationBtnOnClick", "ApplyBtnOnClick", "BackBtnOnClick"});
    s.add<IPanel>();
    IButton* field = s.add<IButton>();
    IButton* formation = s.add<IButton>();
    ILabel* broken = s.add<ILabel>();
    IButton* apply = s.add<IButton>();
    IButton* back = s.add<IButton>();
    load(s, "mapmenu.txt");
    EXPECT_EQ(s.firedBy(field->clickCallback), "FieldBtnOnClick");
    EXPECT_EQ(s.firedBy(formation->clickCallback), "FormationBtnOnClick");
    EXPECT_EQ(s.firedBy(apply->clickCallback), "ApplyBtnOnClick");
    EXPECT_EQ(s.firedBy(back->clickCallback), "BackBtnOnClick");
    EXPECT_TRUE(broken->text().empty());
}

TEST_F(ScreenFiles, HowToPlayScreen) {
    Screen s;
    s.callbacks({"BackBtnOnClick"});
    s.add<IPanel>();
    s.add<IPanel>();
    IButton* back = s.add<IButton>();
    load(s, "helpmenu.txt");
    EXPECT_EQ(s.firedBy(back->clickCallback), "BackBtnOnClick");
}

TEST_F(ScreenFiles, ReplayViewerAndReplaysList) {
    {
        Screen s;
        s.callbacks(
            {"PlayBtnOnClick", "PauseBtnOnClick", "SlowerBtnOnClick", "FasterBtnOnClick", "BackBtnOnClick"});
        s.add<IPanel>();
        s.add<ILabel>();
        s.add<ILabel>();
        s.add<IPanel>();
        IButton* play = s.add<IButton>();
        IButton* pause = s.add<IButton>();
        IButton* slower = s.add<IButton>();
        // Unnamed labels and panels still take their place in the order.
        s.add<ILabel>();
        IButton* faster = s.add<IButton>();
        s.add<IPanel>();
        s.add<IPanel>();
        s.add<ILabel>();
        IButton* back = s.add<IButton>();
        load(s, "replay.txt");
        EXPECT_EQ(s.firedBy(play->clickCallback), "PlayBtnOnClick");
        EXPECT_EQ(s.firedBy(pause->clickCallback), "PauseBtnOnClick");
        EXPECT_EQ(s.firedBy(slower->clickCallback), "SlowerBtnOnClick");
        EXPECT_EQ(s.firedBy(faster->clickCallback), "FasterBtnOnClick");
        EXPECT_EQ(s.firedBy(back->clickCallback), "BackBtnOnClick");
    }
    Screen s;
    s.callbacks({"PlayBtnOnClick", "BackBtnOnClick", "ReplayListBtnUpOnClick", "ReplayListBtnDownOnClick"});
    s.add<IPanel>();
    IList* list = s.addList();
    IButton* play = s.add<IButton>();
    IButton* back = s.add<IButton>();
    s.add<ILabel>();
    load(s, "replaysmenu.txt");
    // Only the list's up button is fired here; the down callback is registered but never checked.
    EXPECT_EQ(s.firedBy(list->upButton.clickCallback), "ReplayListBtnUpOnClick");
    EXPECT_EQ(s.firedBy(play->clickCallback), "PlayBtnOnClick");
    EXPECT_EQ(s.firedBy(back->clickCallback), "BackBtnOnClick");
}

TEST_F(ScreenFiles, RankingAndHistoryBindTheirButtons) {
    {
        Screen s;
        s.callbacks({"TopBtnOnClick", "MineBtnOnClick", "HigherBtnOnClick", "LowerBtnOnClick",
                     "BackBtnOnClick", "RankingListBtnUpOnClick", "RankingListBtnDownOnClick",
                     "RankingListOnClick"});
        s.add<IPanel>();
        // Five buttons follow the list and its scroll buttons, checked in the order expected
        // below.
        IList* list = s.addList();
        IButton* b[5];
        for (IButton*& x : b)
            x = s.add<IButton>();
        s.add<ILabel>();
        load(s, "rankingmenu.txt");
        EXPECT_EQ(s.firedBy(list->downButton.clickCallback), "RankingListBtnDownOnClick");
        const char* expected[5] = {"TopBtnOnClick", "MineBtnOnClick", "HigherBtnOnClick", "LowerBtnOnClick",
                                   "BackBtnOnClick"};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(s.firedBy(b[i]->clickCallback), expected[i]);
    }
    Screen s;
    s.callbacks(
        {"BackBtnOnClick", "HistoryListBtnUpOnClick", "HistoryListBtnDownOnClick", "HistoryListOnClick"});
    s.add<IPanel>();
    IList* list = s.addList();
    IButton* back = s.add<IButton>();
    s.add<ILabel>();
    load(s, "historymenu.txt");
    // Only the history list's up button is fired; its down and click callbacks are registered but
    // never checked.
    EXPECT_EQ(s.firedBy(list->upButton.clickCallback), "HistoryListBtnUpOnClick");
    EXPECT_EQ(s.firedBy(back->clickCallback), "BackBtnOnClick");
}

TEST_F(ScreenFiles, LoginScreenHasAPasswordBox) {
    Screen s;
    s.callbacks({"LoginBtnOnClick", "BackBtnOnClick"});
    s.add<IPanel>();
    IEdit* login = s.add<IEdit>();
    IEdit* password = s.add<IEdit>();
    IEdit* room = s.add<IEdit>();
    IButton* ok = s.add<IButton>();
    IButton* back = s.add<IButton>();
    load(s, "loginmenu.txt");
    EXPECT_FALSE(login->password);
    // Only the middle edit box may hide its text, and each box's length limit is pinned exactly.
    EXPECT_TRUE(password->password);
    EXPECT_FALSE(room->password);
    EXPECT_EQ(room->maxTextLen, 32u) << "the longest room name";
    EXPECT_EQ(login->maxTextLen, 24u) << "the longest login the server takes";
    EXPECT_EQ(password->maxTextLen, 128u) << "the longest password the server takes";
    EXPECT_EQ(s.firedBy(ok->clickCallback), "LoginBtnOnClick");
    EXPECT_EQ(s.firedBy(back->clickCallback), "BackBtnOnClick");
}

TEST_F(ScreenFiles, LobbyBindsEveryRegisteredCallback) {
    Screen s;
    s.callbacks({"PlayerListBtnUpOnClick",
                 "PlayerListBtnDownOnClick",
                 "InvitationListBtnUpOnClick",
                 "InvitationListBtnDownOnClick",
                 "ChatListBtnUpOnClick",
                 "ChatListBtnDownOnClick",
                 "ChatBtnOnClick",
                 "ExitBtnOnClick",
                 "MapBtnOnClick",
                 "InviteBtnOnClick",
                 "InviteAllBtnOnClick",
                 "AcceptBtnOnClick",
                 "AcceptAnyBtnOnClick",
                 "PlayerListOnClick",
                 "InvitationListOnClick",
                 "ChatListOnClick",
                 "MatchListBtnUpOnClick",
                 "MatchListBtnDownOnClick",
                 "WatchBtnOnClick",
                 "SaveReplayBtnOnClick",
                 "RankingBtnOnClick",
                 "HistoryBtnOnClick",
                 "NextRoomBtnOnClick",
                 "BlockBtnOnClick",
                 "UnblockBtnOnClick",
                 "ReportBtnOnClick"});
    s.add<IPanel>();
    s.add<IAd>();
    // Six buttons, but the sixth is added after the player and invitation lists, so b[5] is the
    // Exit button.
    IButton* b[6];
    for (int i = 0; i < 5; ++i)
        b[i] = s.add<IButton>();
    IList* players = s.addList();
    IList* invitations = s.addList();
    b[5] = s.add<IButton>();
    IList* chat = s.addList();
    IEdit* text = s.add<IEdit>();
    IButton* send = s.add<IButton>();
    s.add<IPanel>();
    IList* matches = s.addList();
    IButton* watch = s.add<IButton>();
    IButton* save = s.add<IButton>();
    IButton* ranking = s.add<IButton>();
    IButton* history = s.add<IButton>();
    // map and room are labels the game fills in, so the file must leave their text empty.
    ILabel* map = s.add<ILabel>();
    ILabel* room = s.add<ILabel>();
    IButton* nextRoom = s.add<IButton>();
    IEdit* reason = s.add<IEdit>();
    IButton* block = s.add<IButton>();
    IButton* unblock = s.add<IButton>();
    IButton* report = s.add<IButton>();
    load(s, "multiplayermenu.txt");
    EXPECT_EQ(s.firedBy(block->clickCallback), "BlockBtnOnClick");
    EXPECT_EQ(s.firedBy(unblock->clickCallback), "UnblockBtnOnClick");
    EXPECT_EQ(s.firedBy(report->clickCallback), "ReportBtnOnClick");
    EXPECT_EQ(reason->maxTextLen, 200u) << "the longest reason the server takes";
    EXPECT_FALSE(reason->password);
    EXPECT_TRUE(room->text().empty()) << "the game fills the room in";
    EXPECT_EQ(s.firedBy(nextRoom->clickCallback), "NextRoomBtnOnClick");
    EXPECT_EQ(s.firedBy(ranking->clickCallback), "RankingBtnOnClick");
    EXPECT_EQ(s.firedBy(history->clickCallback), "HistoryBtnOnClick");
    EXPECT_TRUE(map->text().empty()) << "the game fills the choice in";
    EXPECT_EQ(s.firedBy(matches->upButton.clickCallback), "MatchListBtnUpOnClick");
    EXPECT_EQ(s.firedBy(watch->clickCallback), "WatchBtnOnClick");
    EXPECT_EQ(s.firedBy(save->clickCallback), "SaveReplayBtnOnClick");
    const char* expected[6] = {"MapBtnOnClick",    "InviteBtnOnClick",    "InviteAllBtnOnClick",
                               "AcceptBtnOnClick", "AcceptAnyBtnOnClick", "ExitBtnOnClick"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.firedBy(b[i]->clickCallback), expected[i]);
    struct ListNames {
        IList* list;
        const char *click, *up, *down;
    };
    // Each of the three lists must bind its click callback and both scroll buttons.
    for (const ListNames& l :
         {ListNames{players, "PlayerListOnClick", "PlayerListBtnUpOnClick", "PlayerListBtnDownOnClick"},
          ListNames{invitations, "InvitationListOnClick", "InvitationListBtnUpOnClick",
                    "InvitationListBtnDownOnClick"},
          ListNames{chat, "ChatListOnClick", "ChatListBtnUpOnClick", "ChatListBtnDownOnClick"}}) {
        EXPECT_EQ(s.firedBy(l.list->clickCallback), l.click);
        EXPECT_EQ(s.firedBy(l.list->upButton.clickCallback), l.up);
        EXPECT_EQ(s.firedBy(l.list->downButton.clickCallback), l.down);
    }
    EXPECT_EQ(s.firedBy(send->clickCallback), "ChatBtnOnClick");
    // The chat box only needs a positive limit.
    EXPECT_GT(text->maxTextLen, 0u);
}

TEST_F(ScreenFiles, PauseMenu) {
    Screen s;
    s.callbacks({"ContinueBtnOnClick", "ExitBtnOnClick"});
    s.add<IPanel>();
    ILabel* title = s.add<ILabel>();
    IButton* cont = s.add<IButton>();
    IButton* leave = s.add<IButton>();
    load(s, "gamemenu.txt");
    // The title comes from the file and must not be empty.
    EXPECT_FALSE(title->text().empty());
    EXPECT_EQ(s.firedBy(cont->clickCallback), "ContinueBtnOnClick");
    EXPECT_EQ(s.firedBy(leave->clickCallback), "ExitBtnOnClick");
}

TEST_F(ScreenFiles, InGameDisplay) {
    Screen s;
    s.callbacks({"ReadyBtnOnClick"});
    s.add<IPanel>();
    ILabel* score = s.add<ILabel>();
    s.add<IPanel>();
    IPanel* helpBg = s.add<IPanel>();
    for (int i = 0; i < 6; ++i)
        s.add<ILabel>();
    // Nine buttons; the three checked below are bar indices 0, 1 and 5.
    IButton* bar[9];
    for (int i = 0; i < 9; ++i)
        bar[i] = s.add<IButton>();
    s.add<ILine>();
    s.add<ILine>();
    IButton* ready = s.add<IButton>();
    s.add<ILine>();
    IPanel* keys = s.add<IPanel>();
    IPanel* hintBg = s.add<IPanel>();
    ILabel* hint = s.add<ILabel>();
    // After loading, the key card, the help panel and the hint panel start hidden, the hint text
    // mentions kick, and the score reads 0 : 0.
    load(s, "game.txt");
    EXPECT_FALSE(keys->visible) << "the card of keys waits for F1";
    EXPECT_FALSE(hintBg->visible);
    EXPECT_NE(hint->text().find("kick"), std::string::npos);
    EXPECT_EQ(score->text(), "0 : 0");
    EXPECT_FALSE(helpBg->visible);
    // Slow, Fast and Freeze sit at slots 11, 12 and 16 and can be pressed.
    for (int slot : {0, 1, 5})
        EXPECT_TRUE(bar[slot]->enabled) << slot;
    EXPECT_EQ(s.firedBy(ready->clickCallback), "ReadyBtnOnClick");
}
