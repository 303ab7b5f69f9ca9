#include "game/screens/loadingmenuinterface.h"

#include "app/core/appwindow.h"
#include "audio/audio.h"
#include "game/app.h"
#include "game/screens/mainmenuinterface.h"
#include "game/screens/screens.h"
#include "game/screens/videomenuinterface.h"
#include "game/zelvikfootballgamescene.h"
#include "render/cursor.h"
#include "render/videoloader.h"

const float LoadingMenuInterface::percentTable[9] = {0,       17.125f, 29.812f, 42.449f, 55.186f,
                                                     67.873f, 80.56f,  94,      100};

LoadingMenuInterface::LoadingMenuInterface(App& app) : Screen(app) {
    build({&barFull, &barEmpty, &strip}, "Data/interface/loadingmenu.txt");
}

void createLoadingScreen(App& app) {
    app.loadingInterface = std::make_unique<LoadingMenuInterface>(app);
    app.loadingInterface->activate();
}

void LoadingMenuInterface::update(float dt) {
    Interface::update(dt);

    const float p = percent / 100.0f;
    barFull.insets.right = static_cast<int>(barFull.rect.width * (1 - p));
    barFull.cropRight = 1 - p;
    barEmpty.insets.left = static_cast<int>(barEmpty.rect.width * p);
    barEmpty.cropLeft = p;

    switch (step) {
    case 0:
        break;
    case 1:
        soundPlayer.setEnabled(initSound());
        soundPlayer.setVolume(static_cast<float>(appWindow.soundVolume) / 100.0f);
        break;
    // The main menu must be whole on its first frame; the other screens are
    // built on first use (screens.h), the intro when the fade ends. Steps 3
    // and 4 only move the strip.
    case 2:
        app_.mainMenuInterface = std::make_unique<MainMenuInterface>(app_);
        break;
    case 3:
        break;
    case 4:
        break;
    case 5:
        app_.showMenu();
        break;
    case 6:
        loadCursors("Data/cursors/");
        setCursor(CURSOR_STANDARD);
        break;
    default:
        // FFmpeg's libraries load on another thread while the fade runs, so
        // that the intro finds them.
        videoloader::preload();
        fadeTime -= dt;
        barFull.color.r *= 1 - dt;
        barFull.color.g *= 1 - dt;
        barFull.color.b *= 1 - dt;
        if (fadeTime <= 0) {
            // A replay named on the command line comes instead of the intro.
            if (screens::openReplayAtStart(app_))
                return;
            if (!app_.videoInterface)
                app_.videoInterface = std::make_unique<VideoMenuInterface>(app_);
            app_.videoInterface->activate();
        }
        return;
    }

    // The strip holds seven frames stacked vertically; frame k shows.
    const int k = step;
    const int h = strip.rect.height;
    strip.rect.top -= h / 7;
    strip.rect.bottom -= h / 7;
    strip.insets.top = h * k / 7;
    strip.insets.bottom = static_cast<int>(h * (1 - (k + 1) / 7.0f));
    strip.cropTop = k / 7.0f;
    strip.cropBottom = 1 - (k + 1) / 7.0f;

    step += 1;
    percent = percentTable[step];
}
