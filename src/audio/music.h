// Background music: one looped track streamed from its Ogg file (never decoded
// whole), faded in while it is wanted and faded out when it is not, at the
// music volume of the settings. Silent while sound is off. Main thread only.
#pragma once

#include "audio/audio.h"

#include <string>

class MusicPlayer {
public:
    explicit MusicPlayer(std::string path) : path_(std::move(path)) {}

    // Once per frame. wanted: the track should be heard now; volume 0..1.
    void update(float dt, bool wanted, float volume);
    void stop();

    bool playing() const { return sound_.isOpen(); }
    const remSnd& sound() const { return sound_; }
    // The gain last handed to the source: volume times the fade.
    float gain() const { return gain_; }

    static constexpr float fadeInSeconds = 1.0f;
    static constexpr float fadeOutSeconds = 1.5f;

private:
    std::string path_;
    remSnd sound_;
    float fade_ = 0; // 0..1
    float gain_ = 0;
    bool failed_ = false; // the file could not be opened: not tried again every frame
};

// The menu theme, heard in every screen but the match, its pause menu and the intro.
extern MusicPlayer menuMusic;
extern const char* const menuThemePath; // "Data/Sound/menu_theme.ogg"
// The match's own track, heard during a match when the settings ask for it.
extern MusicPlayer matchMusic;
extern const char* const matchThemePath; // "Data/Sound/match_theme.ogg"
