/*
 * Fades the two global theme players in and out from a per-frame update. The first wanted frame
 * with volume above zero opens the stream and starts it at zero gain. The fade then rises or falls
 * by dt over the fade times, and the gain follows volume times fade. A failed open is logged once
 * and never retried.
 */
#include "audio/music.h"

#include "base/log.h"

#include <algorithm>

const char* const menuThemePath = "Data/Sound/menu_theme.ogg";
MusicPlayer menuMusic(menuThemePath);
const char* const matchThemePath = "Data/Sound/match_theme.ogg";
MusicPlayer matchMusic(matchThemePath);

void MusicPlayer::update(float dt, bool wanted, float volume) {
    if (!soundPlayer.enabled()) {
        stop();
        return;
    }
    dt = std::max(dt, 0.0f);
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (wanted && !sound_.isOpen() && !failed_ && volume > 0.0f) {
        if (!sound_.open(path_, true, true)) {
            failed_ = true;
            mainLog.writeWarning("%s, line %i\nThe music \"%s\" cannot be played", __FILE__, __LINE__,
                                 path_.c_str());
            return;
        }
        fade_ = 0;
        gain_ = 0;
        // Silent start so the first frame makes no jump; the fade below raises the gain.
        alSourcef(sound_.Source(), AL_GAIN, 0.0f);
        sound_.play();
    }
    if (!sound_.isOpen())
        return;
    if (wanted)
        fade_ = std::min(1.0f, fade_ + dt / fadeInSeconds);
    else
        fade_ = std::max(0.0f, fade_ - dt / fadeOutSeconds);
    if (!wanted && fade_ <= 0.0f) {
        stop();
        return;
    }
    gain_ = volume * fade_;
    alSourcef(sound_.Source(), AL_GAIN, gain_);
    sound_.update();
}

void MusicPlayer::stop() {
    sound_.close();
    fade_ = 0;
    gain_ = 0;
}
