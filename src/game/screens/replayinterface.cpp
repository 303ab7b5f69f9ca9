/*
 * A replay viewer that shows either a record, through a ReplayPlayer, or a live match, through
 * Live callbacks. Both are shown on a display Match owned here. openRecord and watch each set one
 * source, rebuild the display match through show and activate the screen. update advances the
 * source each frame and copyFrom copies its pieces into the display world. refresh then redraws
 * the title, speed and time bar. close drops the match and returns to the back screen, the main
 * menu, or the live view's leave.
 */
#include "game/screens/replayinterface.h"

#include "app/camera.h"
#include "app/core/inputstate.h"
#include "base/log.h"
#include "game/app.h"
#include "game/screens/mainmenuinterface.h"
#include "game/zelvikfootballgamescene.h"
#include "platform/keys.h"
#include "play/replayplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const std::string kForm = "Data/playgrounds/default.form";
const std::string kArrangement = "Data/arrangements/default.arr";

std::string clockText(double seconds) {
    // Negative times show as 0:00, and fractions are dropped: 125.7 s gives "2:05".
    const int s = static_cast<int>(std::floor(std::max(0.0, seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

// The whole table from above its long side, a little behind side 1.
void overview(const Table& table) {
    // Placement scales with the table. For a 100 x 60 table the camera sits at (50, -33, 48),
    // looking across and down.
    const float w = static_cast<float>(table.width);
    const float h = static_cast<float>(table.height);
    camera.setPosition(0.5f * w, -0.55f * h, 0.8f * h);
    camera.setDirection(0.0f, 1.0f * h, -0.8f * h);
    camera.setUp(0.0f, 0.0f, 1.0f);
    currentCamera = &camera;
}

MatchSetup displaySetup() {
    MatchSetup s;
    s.kind = MatchKind::display;
    s.friction = false;
    s.ai = false;
    return s;
}

} // namespace

ReplayInterface::ReplayInterface(App& app) : Screen(app) {
    registerCallback("PlayBtnOnClick", [this](Interface&) { setPlaying(true); });
    registerCallback("PauseBtnOnClick", [this](Interface&) { setPlaying(false); });
    registerCallback("SlowerBtnOnClick", [this](Interface&) { changeSpeed(-1); });
    registerCallback("FasterBtnOnClick", [this](Interface&) { changeSpeed(+1); });
    registerCallback("BackBtnOnClick", [this](Interface&) { close(); });
    build({&top, &title, &hint, &bar, &play, &pause, &slower, &speedLabel, &faster, &timeEmpty, &timeFull,
           &timeLabel, &back},
          "Data/interface/replay.txt");
}

ReplayInterface::~ReplayInterface() = default;

bool ReplayInterface::openRecord(const std::string& path, Screen* back, std::string& error) {
    auto player = std::make_unique<ReplayPlayer>();
    // On failure the viewer keeps its previous player, live view and back screen.
    if (!player->open(path, kForm, kArrangement, error)) {
        mainLog.writeWarning("Replay %s refused: %s", path.c_str(), error.c_str());
        return false;
    }
    // A record replaces any live view.
    live_.reset();
    player_ = std::move(player);
    back_ = back;
    // The field the record was played on (a chosen one, or the default).
    World kickOff = player_->kickOff();
    show(kickOff);
    const record::Header& h = player_->header();
    mainLog.write("Replay of %s: %s against %s, %.1f s", path.c_str(), h.hostName.c_str(),
                  h.guestName.c_str(), player_->duration());
    hint.setText(player_->warning().empty() ? "Look: Ctrl or right button + mouse.  Fly: arrows or W A S D, "
                                              "Page Up / Down.  Space: play / pause"
                                            : player_->warning());
    // The speed label and time bars are displays only, so they are shown but left disabled.
    for (IObject* w : std::initializer_list<IObject*>{&play, &pause, &slower, &speedLabel, &faster,
                                                      &timeEmpty, &timeFull}) {
        w->visible = true;
        w->enabled = w != &speedLabel && w != &timeEmpty && w != &timeFull;
    }
    // Index 2 of speeds is 1x.
    speed_ = 2;
    setPlaying(true);
    activate();
    refresh();
    return true;
}

void ReplayInterface::watch(const World& kickOff, Live live) {
    // A live view has no back screen; close calls its leave instead.
    player_.reset();
    live_ = std::make_unique<Live>(std::move(live));
    back_ = nullptr;
    liveTime_ = 0.0;
    liveOver_ = false;
    show(kickOff);
    hint.setText("Watching, a few seconds behind the match.  Look: Ctrl or right button + mouse.  Fly: "
                 "arrows or W A S D");
    for (IObject* w : std::initializer_list<IObject*>{&play, &pause, &slower, &speedLabel, &faster,
                                                      &timeEmpty, &timeFull}) {
        w->visible = false;
        w->enabled = false;
    }
    activate();
    refresh();
}

// The game scene on a display match whose pieces this screen places.
void ReplayInterface::show(const World& kickOff) {
    // The previous match is dropped before the new one is built. The scene is given display_,
    // which this screen keeps alive.
    app_.dropMatch();
    display_ = std::make_unique<Match>(kickOff, displaySetup());
    ZelvikfootballGameScene& scene = app_.showMatch(*display_);
    // The scene is locked, but its camera is left free to fly.
    scene.setState(GameScene::LOCKED);
    scene.start();
    scene.cameraLocked = false;
    overview(display_->world().table);
}

void ReplayInterface::close() {
    // The menu is shown first, then the display match and the record are freed.
    app_.showMenu();
    display_.reset();
    player_.reset();
    dragging_ = false;
    if (live_) {
        // live_ is moved to a local first, so it is already empty while leave runs. close then
        // activates no screen itself.
        std::unique_ptr<Live> live = std::move(live_);
        if (live->leave)
            live->leave();
        return;
    }
    if (back_)
        back_->activate();
    else if (app_.mainMenuInterface)
        app_.mainMenuInterface->activate();
}

double ReplayInterface::time() const {
    return player_ ? player_->time() : liveTime_;
}
double ReplayInterface::duration() const {
    return player_ ? player_->duration() : 0.0;
}

void ReplayInterface::setPlaying(bool on) {
    // Play at the end restarts from 0.
    if (on && player_ && player_->time() >= player_->duration())
        player_->seek(0.0);
    playing_ = on;
    // Play and Pause are shown only for a record, one at a time; in a live view both stay hidden.
    play.visible = play.enabled = !on && player_;
    pause.visible = pause.enabled = on && player_;
}

void ReplayInterface::changeSpeed(int step) {
    const int n = static_cast<int>(sizeof speeds / sizeof speeds[0]);
    // The index is clamped to the table, so +1 at 4x stays at 4x. changeSpeed(0) only refreshes
    // the buttons and label.
    speed_ = std::clamp(speed_ + step, 0, n - 1);
    slower.enabled = speed_ > 0;
    faster.enabled = speed_ < n - 1;
    char text[16];
    // %g prints 0.25 as "0.25x" and 1.0 as "1x".
    std::snprintf(text, sizeof text, "%gx", speeds[speed_]);
    speedLabel.setText(text);
}

void ReplayInterface::copyFrom(const World& w) {
    if (!display_)
        return;
    World& out = display_->world();
    // Only as many pieces as both worlds have are copied. Each piece keeps the display's own
    // selection flag.
    const std::size_t n = std::min(out.dibs.size(), w.dibs.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool selected = out.dibs[i].selected;
        out.dibs[i] = w.dibs[i];
        out.dibs[i].selected = selected;
    }
    out.mines = w.mines; // into the list the scene draws
    out.simTime = w.simTime;
}

// Labels draw from their left: an estimate of the text's width centres it.
static void centre(ILabel& label, int fontHeight) {
    // Assumes half the font height per character: 10 characters at 34 give 170, so a 400-wide
    // label starts the text at 115.
    const int width = static_cast<int>(label.text().size() * fontHeight * 0.5);
    label.item.x = std::max(0, (label.rect.width - width) / 2);
}

void ReplayInterface::refresh() {
    changeSpeed(0);
    if (player_) {
        const record::Header& h = player_->header();
        title.setText(h.hostName + "   " + std::to_string(player_->hostScore()) + " : " +
                      std::to_string(player_->guestScore()) + "   " + h.guestName);
        const double d = player_->duration();
        // f is the played fraction. At 30 s of 120 s, f is 0.25: the full bar is inset by 75% of
        // its width on the right, and the empty bar starts a quarter in.
        const double f = d > 0 ? std::clamp(player_->time() / d, 0.0, 1.0) : 0.0;
        timeFull.insets.right = static_cast<int>(timeFull.rect.width * (1.0 - f));
        timeFull.cropRight = static_cast<float>(1.0 - f);
        timeEmpty.insets.left = static_cast<int>(timeEmpty.rect.width * f);
        timeEmpty.cropLeft = static_cast<float>(f);
        timeLabel.setText(clockText(player_->time()) + " / " + clockText(d));
        copyFrom(player_->world());
    } else if (live_) {
        // The title callback may be empty, which leaves a blank title.
        title.setText(live_->title ? live_->title() : std::string());
        timeLabel.setText(liveOver_ ? "Match over at " + clockText(liveTime_)
                                    : "Match time " + clockText(liveTime_));
    }
    centre(title, 34);
}

void ReplayInterface::update(float dt) {
    Interface::update(dt);
    if (player_) {
        // A drag seeks only while the left button is held. A release missed by lButtonUp still
        // ends it here.
        if (dragging_ && inputState.leftButton)
            seekAtMouse();
        else
            dragging_ = false;
        if (playing_) {
            // Advances by the frame time times the speed: at 2x, a 0.5 s frame moves 1 s. Playing
            // stops at the end.
            player_->seek(player_->time() + dt * speeds[speed_]);
            if (player_->time() >= player_->duration())
                setPlaying(false);
        }
    } else if (live_ && live_->world) {
        // The live callback reads and updates the time and over flag. A null result keeps the last
        // frame and time shown.
        double t = liveTime_;
        bool over = false;
        if (const World* w = live_->world(t, over)) {
            liveTime_ = t;
            liveOver_ = over;
            copyFrom(*w);
        }
    }
    refresh();
}

bool ReplayInterface::seekAtMouse() {
    if (!player_ || timeEmpty.rect.width <= 0)
        return false;
    const IRect& r = timeEmpty.rect;
    const int x = inputState.mouseX, y = inputState.mouseY;
    // A press counts within 10 px of the bar. Once dragging, any mouse position seeks, clamped to
    // the bar's ends.
    if (!dragging_ && (y < r.top - 10 || y > r.bottom + 10 || x < r.left - 10 || x > r.right + 10))
        return false;
    const double f = std::clamp((x - r.left) / static_cast<double>(r.width), 0.0, 1.0);
    player_->seek(f * player_->duration());
    return true;
}

void ReplayInterface::lButtonDown() {
    Interface::lButtonDown();
    if (seekAtMouse())
        dragging_ = true;
}

void ReplayInterface::lButtonUp() {
    Interface::lButtonUp();
    dragging_ = false;
}

void ReplayInterface::rButtonDown() {
    // Right presses go straight to the scene, skipping the interface.
    if (app_.currentScene)
        app_.currentScene->rButtonDown();
}

void ReplayInterface::keyDown(int key) {
    Interface::keyDown(key);
    if (key == VK_ESCAPE)
        close();
    else if (key == VK_SPACE && player_)
        setPlaying(!playing_);
}
