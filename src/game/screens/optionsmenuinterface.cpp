/*
 * The Options screen moves settings between the app window, its own widgets and the settings file.
 * activate snapshots the window's values into before_ and shows them. Toggles change only private
 * flags and captions until apply is called. apply collects the widgets, checks the values, saves
 * and applies them, reports what waits for a restart and then makes the saved values the new
 * baseline. shownSettings is the single table tying each key to an edit box, an on/off flag or the
 * lighting level. show and shownValues both walk it, so a key added there is read and written
 * alike.
 */
#include "game/screens/optionsmenuinterface.h"

#include "app/core/appwindow.h"
#include "app/core/properties.h"
#include "app/core/settingstable.h"
#include "audio/audio.h"
#include "base/log.h"
#include "game/app.h"
#include "game/screens/loginmenuinterface.h"
#include "game/screens/mainmenuinterface.h"
#include "platform/keys.h"
#include "platform/platform.h"

#include <cstdlib>

namespace {
// One caption per lighting level. show and the click handler keep light_ within 0..2, so it always
// indexes in range.
const char* const lightNames[3] = {"Low", "Medium", "High"};

std::string onOff(bool on) {
    return on ? "On" : "Off";
}
} // namespace

OptionsMenuInterface::OptionsMenuInterface(App& app) : Screen(app), settingsPath(settingsFileName) {
    registerCallback("SizeBtnOnClick", [this](Interface&) { nextSize(); });
    registerCallback("FullscreenBtnOnClick", [this](Interface&) {
        fullscreen_ = !fullscreen_;
        showChoices();
    });
    registerCallback("VsyncBtnOnClick", [this](Interface&) {
        vsync_ = !vsync_;
        showChoices();
    });
    registerCallback("SmoothBtnOnClick", [this](Interface&) {
        smooth_ = !smooth_;
        showChoices();
    });
    registerCallback("LightBtnOnClick", [this](Interface&) {
        // Cycles 0, 1, 2 and back to 0.
        light_ = (light_ + 1) % 3;
        showChoices();
    });
    registerCallback("MatchMusicBtnOnClick", [this](Interface&) {
        matchMusic_ = !matchMusic_;
        showChoices();
    });
    registerCallback("ApplyBtnOnClick", [this](Interface&) { apply(); });
    registerCallback("BackBtnOnClick", [this](Interface&) { leave(); });
    build({&panel,       &sizeButton,       &widthEdit,    &heightEdit,  &fullscreenButton,
           &vsyncButton, &smoothButton,     &lightButton,  &soundEdit,   &musicEdit,
           &mouseEdit,   &cameraEdit,       &serverEdit,   &portEdit,    &timeEdit,
           &loginEdit,   &matchMusicButton, &messageLabel, &applyButton, &backButton},
          "Data/interface/optionsmenu.txt");
}

void OptionsMenuInterface::activate() {
    Screen::activate();
    // before_ is the baseline apply compares against, to spot a vsync change and the settings that
    // need a restart.
    before_ = formValues(appWindow);
    show(before_);
    // Clears any message left from the last visit.
    say("", false);
}

const std::vector<OptionsMenuInterface::Shown>& OptionsMenuInterface::shownSettings() {
    using O = OptionsMenuInterface;
    // Built once on first call and shared. Each row sets one member pointer; show and shownValues
    // test edit, then onOff, then level, so a row with neither edit nor onOff is taken as a level.
    static const std::vector<Shown> shown = {
        {"width", &O::widthEdit},
        {"height", &O::heightEdit},
        {"fullscreen", nullptr, &O::fullscreen_},
        {"vertsync", nullptr, &O::vsync_},
        {"smooth", nullptr, &O::smooth_},
        {"lightOptions", nullptr, nullptr, &O::light_},
        {"soundVolume", &O::soundEdit},
        {"musicVolume", &O::musicEdit},
        {"mousesens", &O::mouseEdit},
        {"camspeed", &O::cameraEdit},
        {"serverAddr", &O::serverEdit},
        {"serverPort", &O::portEdit},
        {"timeServer", &O::timeEdit},
        {"lastLogin", &O::loginEdit},
        {"matchMusic", nullptr, &O::matchMusic_},
    };
    return shown;
}

void OptionsMenuInterface::show(const SettingValues& v) {
    for (const Shown& s : shownSettings()) {
        auto it = v.find(s.key);
        // A key missing from the values shows as blank, Off or level 0.
        const std::string value = it == v.end() ? std::string() : it->second;
        if (s.edit) {
            (this->*s.edit).setText(value);
        } else if (s.onOff) {
            // Only "true" or "1" reads as on; any other text, such as "On", reads as off.
            this->*s.onOff = value == "true" || value == "1";
        } else {
            // atoi gives 0 for text that is not a number, and a level outside 0..2 such as 5 or -1
            // falls back to 0 (Low).
            const int level = std::atoi(value.c_str());
            this->*s.level = level >= 0 && level < 3 ? level : 0;
        }
    }
    // Refreshes the captions, since the flags were just replaced.
    showChoices();
}

void OptionsMenuInterface::update(float dt) {
    Screen::update(dt);
    // Runs every frame, so typing in the width or height box updates the size caption without
    // showChoices.
    sizeButton.caption.text = widthEdit.text() + " x " + heightEdit.text() + "   \xBB";
}

void OptionsMenuInterface::showChoices() {
    sizeButton.caption.text = widthEdit.text() + " x " + heightEdit.text() + "   \xBB";
    fullscreenButton.caption.text = onOff(fullscreen_);
    vsyncButton.caption.text = onOff(vsync_);
    smoothButton.caption.text = onOff(smooth_);
    lightButton.caption.text = lightNames[light_];
    matchMusicButton.caption.text = onOff(matchMusic_);
}

void OptionsMenuInterface::nextSize() {
    // The display's sizes, largest first; the one after the size shown, round
    // to the first.
    std::vector<DisplaySize> sizes = displaySizes();
    if (sizes.empty()) {
        say("The display lists no sizes: type the width and height.", false);
        return;
    }
    const int w = std::atoi(widthEdit.text().c_str()), h = std::atoi(heightEdit.text().c_str());
    // When the shown size matches entry i, next becomes i+1, wrapping to 0. With three sizes and
    // the third shown, (2+1)%3 gives 0. With no match, next stays 0. If a size is listed twice,
    // the last match wins.
    size_t next = 0;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].width == w && sizes[i].height == h)
            next = (i + 1) % sizes.size();
    widthEdit.setText(std::to_string(sizes[next].width));
    heightEdit.setText(std::to_string(sizes[next].height));
    showChoices();
}

SettingValues OptionsMenuInterface::shownValues() const {
    SettingValues values;
    for (const Shown& s : shownSettings()) {
        if (s.edit)
            values[s.key] = (this->*s.edit).text();
        else if (s.onOff && findSetting(s.key)->rule == SettingRule::ZeroOrOne)
            values[s.key] = this->*s.onOff ? "1" : "0";
        else if (s.onOff)
            values[s.key] = this->*s.onOff ? "true" : "false";
        else
            values[s.key] = std::to_string(this->*s.level);
    }
    return values;
}

void OptionsMenuInterface::say(const std::string& text, bool error) {
    message_ = text;
    messageLabel.setText(text);
    // Errors show in a reddish colour; other messages in green.
    messageLabel.item.color = error ? GuiColor{1.0f, 0.42f, 0.35f, 1.0f} : GuiColor{0.55f, 0.95f, 0.6f, 1.0f};
}

bool OptionsMenuInterface::apply() {
    SettingValues values = shownValues();
    // A non-empty reason means a value was refused. Nothing is then written or applied.
    std::string reason = checkForm(values);
    if (!reason.empty()) {
        say("Not saved: " + reason, true);
        return false;
    }
    std::string error;
    // A save failure also raises an error box carrying this source file and line.
    if (!saveForm(settingsPath, values, error)) {
        say("Not saved: " + error, true);
        errorBox("%s, line %i\nThe options could not be saved: %s", __FILE__, __LINE__, error.c_str());
        return false;
    }
    mainLog.write("Options saved to %s", settingsPath.c_str());

    // The swap interval is reset only when vertsync differs from the baseline.
    const bool vsyncChanged = values["vertsync"] != before_["vertsync"];
    applyForm(appWindow, values);
    if (vsyncChanged)
        setSwapInterval(appWindow.vertSync ? 1 : 0);
    // The stored volume runs 0..100 and the player takes 0..1, so 80 becomes 0.8.
    soundPlayer.setVolume(static_cast<float>(appWindow.soundVolume) / 100.0f);
    // The login field is filled only when empty, so a name typed there is kept.
    if (app_.loginInterface && app_.loginInterface->loginName.text().empty())
        app_.loginInterface->loginName.setText(appWindow.lastLogin);

    std::vector<std::string> later = restartNeeded(before_, values);
    const int w = std::atoi(values["width"].c_str()), h = std::atoi(values["height"].c_str());
    bool sizeLater = false;
    // When the size differs, a windowed game is resized now. Full screen, or a failed resize, adds
    // the size to the restart message instead.
    if (w != appWindow.width || h != appWindow.height) {
        // Windowed, the window takes its new size now; full screen keeps its
        // mode until the next start.
        if (appWindow.fullscreen || !setWindowClientSize(appWindow, w, h))
            sizeLater = true;
    }
    // Later applies and restart checks compare against what was just saved.
    before_ = values;
    std::vector<std::string> names;
    if (sizeLater)
        names.push_back("the window size");
    for (const std::string& k : later)
        names.push_back(k == "fullscreen" ? "full screen" : "the colour depth");
    std::string text = "Saved.";
    if (!names.empty()) {
        std::string what;
        // For the window size and full screen this gives "Saved. The window size and full screen
        // need a restart of the game." Only a leading 't' or 'f' is capitalised, the two letters
        // the names can start with.
        for (size_t i = 0; i < names.size(); ++i)
            what += (i == 0 ? "" : " and ") + names[i];
        what[0] = static_cast<char>(what[0] == 't' ? 'T' : what[0] == 'f' ? 'F' : what[0]);
        text += " " + what + (names.size() > 1 ? " need" : " needs") + " a restart of the game.";
    }
    say(text, false);
    return true;
}

void OptionsMenuInterface::leave() {
    if (app_.mainMenuInterface)
        app_.mainMenuInterface->activate();
}

void OptionsMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    // Escape leaves without saving. Return applies, even while an edit box has focus.
    if (key == VK_ESCAPE)
        leave();
    else if (key == VK_RETURN)
        apply();
}
