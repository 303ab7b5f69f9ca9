// The replay viewer: a recorded match (or, live, a match followed as a
// spectator) shown in the game scene with the free camera. For a record:
// play, pause, speeds from 0.25x to 4x and a time bar to click or drag,
// which seeks from the nearest kept state.
#pragma once

#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ipanel.h"

#include <functional>
#include <memory>
#include <string>

class Match;
class ReplayPlayer;
struct World;

class ReplayInterface : public Screen {
public:
    // What a live view shows: the running world of the watched match (brought
    // to the moment it returns), the title, and what Back does.
    struct Live {
        std::function<const World*(double& t, bool& over)> world;
        std::function<std::string()> title;
        std::function<void()> leave;
    };

    explicit ReplayInterface(App& app);
    ~ReplayInterface() override;

    // Opens a record and shows it from its start; false (nothing changed)
    // with the reason when it cannot be played. `back` is the screen Back
    // returns to.
    bool openRecord(const std::string& path, Screen* back, std::string& error);
    // Shows a match followed as a spectator.
    void watch(const World& kickOff, Live live);
    // Leaves the viewer for the screen it came from (a live view: its leave).
    void close();
    bool showing() const { return display_ != nullptr; }

    void update(float dt) override;
    void keyDown(int key) override;
    void lButtonDown() override;
    void lButtonUp() override;
    void rButtonDown() override;

    bool playing() const { return playing_; }
    double speed() const { return speeds[speed_]; }
    // The record's moment shown and its length (0 for a live view).
    double time() const;
    double duration() const;
    void setPlaying(bool on);
    void changeSpeed(int step);
    // Seeks to the fraction of the match under the mouse on the time bar.
    bool seekAtMouse();

    IPanel top;
    ILabel title, hint;
    IPanel bar;
    IButton play, pause, slower;
    ILabel speedLabel;
    IButton faster;
    IPanel timeEmpty, timeFull;
    ILabel timeLabel;
    IButton back;

    // Speeds the viewer plays at.
    static constexpr double speeds[] = {0.25, 0.5, 1.0, 2.0, 4.0};

private:
    void show(const World& kickOff);
    void copyFrom(const World& w);
    void refresh();

    std::unique_ptr<ReplayPlayer> player_;
    std::unique_ptr<Live> live_;
    std::unique_ptr<Match> display_;
    Screen* back_ = nullptr;
    bool playing_ = false;
    int speed_ = 2;
    bool dragging_ = false;
    double liveTime_ = 0.0;
    bool liveOver_ = false;
};
