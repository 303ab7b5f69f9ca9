// The Options screen: window, sound, controls and server settings. Apply
// checks, saves config.ini and uses at once what can be used at once; Escape
// and Back leave without saving.
#pragma once

#include "app/core/settingsform.h"
#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/iedit.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ipanel.h"

#include <string>
#include <vector>

class OptionsMenuInterface : public Screen {
public:
    explicit OptionsMenuInterface(App& app);
    void activate() override;
    void keyDown(int key) override;
    // The size button follows what is typed in the width and height boxes.
    void update(float dt) override;

    // What the widgets hold now.
    SettingValues shownValues() const;
    // Checks, saves to the settings file and applies. False when a value was
    // refused or the file could not be written (the message line says why).
    bool apply();
    void leave();
    const std::string& message() const { return message_; }

    IPanel panel;
    IButton sizeButton;
    IEdit widthEdit, heightEdit;
    IButton fullscreenButton, vsyncButton, smoothButton, lightButton;
    IEdit soundEdit, musicEdit, mouseEdit, cameraEdit;
    IEdit serverEdit, portEdit, timeEdit, loginEdit;
    IButton matchMusicButton;
    ILabel messageLabel;
    IButton applyButton, backButton;

    // The file Apply writes: config.ini of the run directory.
    std::string settingsPath;

    // The widget that shows each setting of the form: an edit box, an on/off
    // choice or the lighting level.
    struct Shown {
        const char* key;
        IEdit OptionsMenuInterface::*edit = nullptr;
        bool OptionsMenuInterface::*onOff = nullptr;
        int OptionsMenuInterface::*level = nullptr;
    };
    static const std::vector<Shown>& shownSettings();

private:
    void show(const SettingValues& values);
    void showChoices();
    void nextSize();
    void say(const std::string& text, bool error);

    bool fullscreen_ = false, vsync_ = false, smooth_ = false, matchMusic_ = false;
    int light_ = 0;
    SettingValues before_; // as the screen was opened
    std::string message_;
};
