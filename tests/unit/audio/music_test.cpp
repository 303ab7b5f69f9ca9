// The menu theme: streamed and looped while the menus want it, faded out when
// a match starts, at the music volume; nothing at all without a device.
#include "audio/music.h"

#include "base/log.h"
#include "soundfixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// Frames of about 10 ms for the given time, the music wanted or not.
void frames(MusicPlayer& music, double seconds, bool wanted, float volume) {
    // The deadline is fixed before the loop, so the number of update calls depends on how long
    // each sleep really takes, not on a set frame count.
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    auto last = Clock::now();
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto now = Clock::now();
        // The step is the measured time since the last update, so fades follow wall-clock time
        // even when a sleep overruns its 10 ms.
        music.update(std::chrono::duration<float>(now - last).count(), wanted, volume);
        last = now;
    }
}

// Members are initialised in declaration order, so dir is created before recording and theme are
// built from it; each MusicRun gets its own directory, removed when it goes out of scope.
struct MusicRun {
    std::string dir = makeTempDir();
    ~MusicRun() { std::filesystem::remove_all(dir); }
    std::string recording = dir + "/heard.wav";
    std::string theme = dir + "/theme.ogg";

    // The theme lasts half a second, so that looping shows.
    void run(const std::function<void(MusicPlayer&)>& body) {
        // A 600 Hz tone of half a second at 22050 Hz, stereo, amplitude 0.5, encoded as Ogg
        // Vorbis.
        writeOgg(theme, sineTone(600, 0.5, 22050, 2, 0.5), 22050, 2);
        // The body runs in a forked child under the wave-writer environment, so OpenAL Soft reads
        // this configuration fresh; an ASSERT inside the lambda only leaves the lambda, and the
        // child's failures come back through its exit status as a non-empty text.
        std::string failure = runIsolated(waveWriterEnv(dir, recording), [&] {
            // Moving into the run's directory puts log.html there, so it is removed with the
            // directory.
            ASSERT_EQ(0, chdir(dir.c_str()));
            mainLog.open("log.html");
            ASSERT_TRUE(initSound()) << "the wave writer did not open";
            soundPlayer.setEnabled(true);
            MusicPlayer music(theme);
            body(music);
        });
        EXPECT_EQ("", failure);
    }
    Recording finish(MusicPlayer& music) {
        // The pause lets what was already mixed reach the recording before the music stops; sound
        // is shut down before the file is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        music.stop();
        shutdownSound();
        return readRecording(recording);
    }
};
} // namespace

TEST(Music, loopsStreamedWhileWantedAndFadesOutWhenNot) {
    MusicRun r;
    r.run([&](MusicPlayer& music) {
        // 1.8 s of wanted frames is more than three passes over the half-second theme.
        frames(music, 1.8, true, 1.0f);
        ASSERT_TRUE(music.playing());
        EXPECT_TRUE(music.sound().isStreamed()) << "the theme is read as it plays, not decoded at once";
        EXPECT_TRUE(soundBuffers().empty()) << "no whole copy of it in the buffer cache";
        EXPECT_FLOAT_EQ(music.gain(), 1.0f) << "faded in by now";
        // The match starts: the theme fades and then stops.
        frames(music, 0.5, false, 1.0f);
        EXPECT_TRUE(music.playing());
        EXPECT_LT(music.gain(), 0.9f);
        EXPECT_GT(music.gain(), 0.0f);
        // A further 0.3 s beyond the fade time gives the player frames in which to stop once the
        // fade is done.
        frames(music, MusicPlayer::fadeOutSeconds + 0.3, false, 1.0f);
        EXPECT_FALSE(music.playing());
        Recording heard = r.finish(music);
        ASSERT_TRUE(heard.ok);
        // Half a second of file heard for well over a second: it looped.
        EXPECT_GT(heard.loudSeconds(), 1.8);
        EXPECT_NEAR(600, heard.dominantHz(), 20);
        // The end of the recording, after the fade, is silent.
        const size_t tail = static_cast<size_t>(heard.rate) / 10;
        ASSERT_GT(heard.samples.size(), tail);
        float last = 0;
        for (size_t i = heard.samples.size() - tail; i < heard.samples.size(); ++i)
            last = std::max(last, std::abs(heard.samples[i]));
        EXPECT_LT(last, 0.01f);
    });
}

TEST(Music, followsTheMusicVolume) {
    struct Case {
        float volume;
        float lowPeak, highPeak;
    } cases[] = {{0.0f, 0.0f, 0.01f}, {0.3f, 0.08f, 0.2f}, {1.0f, 0.35f, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        // Each case gets a fresh directory and its own child process.
        MusicRun r;
        r.run([&](MusicPlayer& music) {
            frames(music, 1.5, true, c.volume);
            EXPECT_EQ(music.playing(), c.volume > 0) << "a silent theme is not even opened";
            Recording heard = r.finish(music);
            ASSERT_TRUE(heard.ok);
            EXPECT_GE(heard.peak(), c.lowPeak);
            EXPECT_LE(heard.peak(), c.highPeak);
        });
    }
}

TEST(Music, withoutADeviceStaysSilentWithNoMoreLogLines) {
    MusicRun r;
    writeOgg(r.theme, sineTone(600, 0.5, 22050, 2, 0.5), 22050, 2);
    std::string failure = runIsolated({{"ALSOFT_DRIVERS", "no-such-driver"}, {"ALSOFT_LOGLEVEL", "0"}}, [&] {
        ASSERT_EQ(0, chdir(r.dir.c_str()));
        mainLog.open("log.html");
        // The result of initSound enables the player, so with the unknown driver the music runs
        // against a disabled player.
        soundPlayer.setEnabled(initSound());
        MusicPlayer music(r.theme);
        frames(music, 0.3, true, 1.0f);
        EXPECT_FALSE(music.playing());
        // The log is closed before the file is read back.
        mainLog.close();
        std::string log = readBytes("log.html");
        // The device message must appear exactly once: the second search starts just past the
        // first hit.
        size_t first = log.find("Default sound device not present");
        ASSERT_NE(std::string::npos, first);
        EXPECT_EQ(std::string::npos, log.find("Default sound device not present", first + 1));
        EXPECT_EQ(std::string::npos, log.find("music")) << log;
        EXPECT_EQ(std::string::npos, log.find("OpenAL error"));
    });
    EXPECT_EQ("", failure);
}

TEST(Music, aMissingThemeIsReportedOnceAndNotRetriedEveryFrame) {
    MusicRun r;
    std::string failure = runIsolated(waveWriterEnv(r.dir, r.recording), [&] {
        ASSERT_EQ(0, chdir(r.dir.c_str()));
        mainLog.open("log.html");
        ASSERT_TRUE(initSound());
        soundPlayer.setEnabled(true);
        // This file is never written into the run's directory.
        MusicPlayer music(r.dir + "/no-such-theme.ogg");
        frames(music, 0.3, true, 1.0f);
        EXPECT_FALSE(music.playing());
        mainLog.close();
        std::string log = readBytes("log.html");
        // About thirty frames run, yet the failure must be logged only once.
        size_t first = log.find("cannot be played");
        ASSERT_NE(std::string::npos, first) << log;
        EXPECT_EQ(std::string::npos, log.find("cannot be played", first + 1));
        shutdownSound();
    });
    EXPECT_EQ("", failure);
}
