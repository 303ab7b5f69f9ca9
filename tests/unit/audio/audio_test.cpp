/*
 * Plays sounds through soundPlayer inside runIsolated, with the OpenAL output captured by a
 * wave-writer device configured by waveWriterEnv. The captured WAV file is read back as a
 * Recording and checked for peak, loud length and dominant frequency. SoundRun owns the temporary
 * folder and the environment; each body runs after a chdir into that folder, opening the log and
 * calling initSound. finishRecording has to come last in a body, because it shuts sound down so
 * that the writer finishes its file. The tests cover the single effects slot, the per-name buffer
 * cache, whole and streamed Ogg, a missing device, bad and damaged files, and calls from other
 * threads.
 */
#include "audio/audio.h"

#include "base/log.h"
#include "soundfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// The sample rate, in samples per second, of the generated tones unless a test passes another one.
constexpr int rate = 44100;

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs the frame updates until the effects slot's source has stopped.
bool playUntilSilent(double limitSeconds) {
    // The limit is turned into milliseconds, e.g. 3 s becomes 3000 ms.
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(limitSeconds * 1000));
    while (Clock::now() < end) {
        // update is what refills streams, so it has to run each loop, as it would once per frame
        // in the game.
        soundPlayer.update();
        // Only slot 0 is polled, since the effects player has a single slot (slotCount is checked
        // below).
        if (!soundPlayer.effects().slot(0).isPlaying())
            return true;
        sleepMs(10);
    }
    // Still playing at the limit returns false, which the looped-stream test relies on.
    return false;
}

// Closes the device so that the wave writer finishes its file, then reads it.
Recording finishRecording(const std::string& file) {
    sleepMs(150); // the mixer writes what it has mixed so far
    shutdownSound();
    return readRecording(file);
}

struct SoundRun {
    // dir is declared first, so recording and env, which are built from it, see it already set.
    std::string dir = makeTempDir();
    ~SoundRun() { std::filesystem::remove_all(dir); }
    std::string recording = dir + "/heard.wav";
    std::map<std::string, std::string> env = waveWriterEnv(dir, recording);

    void run(const std::function<void()>& body) {
        // The test expects runIsolated to report an empty failure text.
        std::string failure = runIsolated(env, [&] {
            // The chdir makes relative paths such as Data/Sound/click.wav and log.html resolve
            // inside the test folder.
            ASSERT_EQ(0, chdir(dir.c_str()));
            mainLog.open("log.html");
            ASSERT_TRUE(initSound()) << "the wave writer did not open";
            // The player is enabled only once initSound has opened the writer, as the assertion
            // above requires.
            soundPlayer.setEnabled(true);
            body();
        });
        EXPECT_EQ("", failure);
    }
};

std::string wav(const std::string& dir, const std::string& name, double hz, double seconds,
                int channels = 1) {
    std::string path = dir + "/" + name;
    writeWav(path, sineTone(hz, seconds, rate, channels, 0.5), rate, channels);
    return path;
}

std::string ogg(const std::string& dir, const std::string& name, double hz, double seconds, int channels,
                int sampleRate = rate) {
    std::string path = dir + "/" + name;
    writeOgg(path, sineTone(hz, seconds, sampleRate, channels, 0.5), sampleRate, channels);
    return path;
}

// Returns the buffer attached to the sound's OpenAL source, or 0 if there is none; this tells
// which cached buffer a play used.
ALint sourceBuffer(const remSnd& sound) {
    ALint buffer = 0;
    alGetSourcei(sound.Source(), AL_BUFFER, &buffer);
    return buffer;
}
} // namespace

TEST(Sound, playedWavIsHeardWithItsPitchAndLength) {
    SoundRun r;
    r.run([&] {
        std::string path = wav(r.dir, "tone.wav", 440, 0.3);
        soundPlayer.play(path);
        // The slot reports playing right after play, before any update.
        EXPECT_TRUE(soundPlayer.effects().slotPlaying(0));
        EXPECT_TRUE(playUntilSilent(3));
        Recording heard = finishRecording(r.recording);
        ASSERT_TRUE(heard.ok);
        EXPECT_GT(heard.peak(), 0.2f);
        // The tone lasts 0.3 s, and 0.05 s of slack allows for the start and end of mixing.
        EXPECT_NEAR(0.3, heard.loudSeconds(), 0.05);
        EXPECT_NEAR(440, heard.dominantHz(), 15);
    });
}

TEST(Sound, nothingPlayedRecordsSilence) {
    SoundRun r;
    r.run([&] {
        sleepMs(200);
        Recording heard = finishRecording(r.recording);
        ASSERT_TRUE(heard.ok);
        EXPECT_GT(heard.samples.size(), 0u);
        EXPECT_LT(heard.peak(), 0.01f); // dither only
    });
}

// The button click and the knock of two pieces come from the run directory.
TEST(Sound, clickAndPieceKnockAreHeardOnlyForTheirEvents) {
    struct Case {
        const char* what;
        std::function<void()> act;
        double hz; // 0: silence
    };
    // hz 0 means silence is expected: a click plays click.wav, collision 0 plays the knock, and
    // collisions 1 and 2 play nothing.
    const Case cases[] = {
        {"button click", [] { playClickSound(); }, 1000},
        {"piece against piece", [] { playCollisionSound(0); }, 300},
        {"piece against wall", [] { playCollisionSound(1); }, 0},
        {"piece against column", [] { playCollisionSound(2); }, 0},
        {"effect hook with the knock", [] { playEffect("Data/Sound/dib_dib.wav"); }, 300},
        {"effect hook without a file", [] { playEffect(nullptr); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundRun r;
        // Each case gets its own SoundRun, so the sound files and the recording start fresh.
        ASSERT_EQ(0, system(("mkdir -p " + r.dir + "/Data/Sound").c_str()));
        wav(r.dir, "Data/Sound/click.wav", 1000, 0.1);
        wav(r.dir, "Data/Sound/dib_dib.wav", 300, 0.15);
        r.run([&] {
            c.act();
            // The slot is playing exactly when a sound is expected.
            EXPECT_EQ(c.hz != 0, soundPlayer.effects().slotPlaying(0));
            playUntilSilent(2);
            Recording heard = finishRecording(r.recording);
            ASSERT_TRUE(heard.ok);
            if (c.hz == 0) {
                EXPECT_LT(heard.peak(), 0.01f); // dither only
            } else {
                EXPECT_GT(heard.peak(), 0.2f);
                // The tolerance is 5 % of the expected pitch, i.e. 50 Hz for the click and 15 Hz
                // for the knock.
                EXPECT_NEAR(c.hz, heard.dominantHz(), c.hz * 0.05);
            }
        });
    }
}

TEST(Sound, theOneSlotCutsASoundThatIsStillPlaying) {
    SoundRun r;
    r.run([&] {
        std::string longKnock = wav(r.dir, "long.wav", 300, 3.0);
        std::string click = wav(r.dir, "click.wav", 1000, 0.1);
        // With exactly one slot, each new play has to take over the sound already in it.
        EXPECT_EQ(1, soundPlayer.effects().slotCount());
        soundPlayer.play(longKnock);
        sleepMs(200);
        soundPlayer.play(click);
        // After two plays the next slot is still 0, since there is nowhere else to go.
        EXPECT_EQ(0, soundPlayer.effects().nextSlot());
        EXPECT_TRUE(playUntilSilent(3));
        Recording heard = finishRecording(r.recording);
        ASSERT_TRUE(heard.ok);
        // About 0.2 s of the knock and 0.1 s of the click, never the knock's three seconds.
        EXPECT_GT(heard.loudSeconds(), 0.15);
        EXPECT_LT(heard.loudSeconds(), 2.0);
    });
}

TEST(Sound, aRepeatedFileIsDecodedOnceAndSharedByName) {
    SoundRun r;
    r.run([&] {
        std::string first = wav(r.dir, "knock.wav", 440, 0.05);
        soundPlayer.play(first);
        ASSERT_TRUE(soundPlayer.effects().slotPlaying(0));
        ALint buffer = sourceBuffer(soundPlayer.effects().slot(0));
        // The first play puts exactly one entry in the cache.
        ASSERT_EQ(1u, soundBuffers().size());
        EXPECT_EQ(first, soundBuffers().begin()->second.fileName);
        EXPECT_EQ(AL_FORMAT_MONO16, soundBuffers().begin()->second.format);
        EXPECT_EQ(rate, soundBuffers().begin()->second.rate);

        // The file changes on disk: the cached buffer still plays, undecoded.
        wav(r.dir, "knock.wav", 2000, 0.5);
        soundPlayer.play(first);
        // The same buffer id shows that the changed file was not decoded again.
        EXPECT_EQ(buffer, sourceBuffer(soundPlayer.effects().slot(0)));
        EXPECT_EQ(1u, soundBuffers().size());

        // Another name is another buffer.
        soundPlayer.play(wav(r.dir, "other.wav", 440, 0.05));
        EXPECT_EQ(2u, soundBuffers().size());
        // The new name got its own buffer, distinct from the cached one.
        EXPECT_NE(buffer, sourceBuffer(soundPlayer.effects().slot(0)));
    });
}

TEST(Sound, extensionsAreRecognisedInAnyCase) {
    SoundRun r;
    r.run([&] {
        // true writes a WAV file and false an Ogg file, while the case of the extension varies.
        const std::pair<const char*, bool> files[] = {
            {"a.wav", true}, {"b.WAV", true}, {"c.Wav", true}, {"d.ogg", false}, {"e.OGG", false}};
        for (const auto& f : files) {
            SCOPED_TRACE(f.first);
            std::string path = f.second ? wav(r.dir, f.first, 440, 0.05) : ogg(r.dir, f.first, 440, 0.05, 1);
            remSnd sound;
            EXPECT_TRUE(sound.open(path, false, false));
        }
    });
}

TEST(Sound, wholeOggIsUploadedInTheFormatOfItsChannels) {
    struct Case {
        int channels;
        ALenum format;
    };
    // Mono must upload as MONO16 and stereo as STEREO16.
    for (Case c : {Case{1, AL_FORMAT_MONO16}, Case{2, AL_FORMAT_STEREO16}}) {
        SCOPED_TRACE(c.channels);
        SoundRun r;
        r.run([&] {
            std::string path = ogg(r.dir, "tone.ogg", 660, 0.4, c.channels);
            soundPlayer.play(path);
            ASSERT_TRUE(soundPlayer.effects().slotPlaying(0));
            ASSERT_EQ(1u, soundBuffers().size());
            const SndInfo& info = soundBuffers().begin()->second;
            EXPECT_EQ(c.format, info.format);
            EXPECT_EQ(rate, info.rate);
            ALint size = 0;
            alGetBufferi(info.id, AL_SIZE, &size);
            // 0.4 s at 44100 Hz is 17640 frames; at 2 bytes per 16-bit sample that is 35280 bytes
            // in mono and 70560 in stereo.
            EXPECT_EQ(static_cast<ALint>(0.4 * rate) * 2 * c.channels, size);
            EXPECT_TRUE(playUntilSilent(3));
            Recording heard = finishRecording(r.recording);
            EXPECT_NEAR(0.4, heard.loudSeconds(), 0.05);
            EXPECT_NEAR(660, heard.dominantHz(), 20);
        });
    }
}

TEST(Sound, streamedOggPlaysToItsLastBlockAndStops) {
    SoundRun r;
    r.run([&] {
        // 1.5 s of mono at 22050 Hz is between six and seven blocks of 10024 bytes
        // (about 0.23 s each), so the frame updates must refill the queue; the
        // five blocks queued ride out a slow machine's late updates.
        std::string path = ogg(r.dir, "music.ogg", 500, 1.5, 1, 22050);
        // The third argument asks for streaming, which isStreamed confirms next; the second, as
        // the looped test shows, asks for looping.
        soundPlayer.play(path, false, true);
        const remSnd& sound = soundPlayer.effects().slot(0);
        ASSERT_TRUE(sound.isStreamed());
        ALint queued = 0;
        alGetSourcei(sound.Source(), AL_BUFFERS_QUEUED, &queued);
        // At the start, exactly soundStreamBuffers blocks are queued on the source.
        EXPECT_EQ(soundStreamBuffers, queued);
        ASSERT_EQ(static_cast<size_t>(soundStreamBuffers), sound.streamBuffers().size());
        for (ALuint buffer : sound.streamBuffers()) {
            ALint size = 0;
            alGetBufferi(buffer, AL_SIZE, &size);
            // Each queued block is full, since the file is longer than all of them together.
            EXPECT_EQ(soundStreamBlockSize, size);
        }
        EXPECT_TRUE(soundBuffers().empty()) << "stream buffers belong to the sound";

        EXPECT_TRUE(playUntilSilent(4)) << "a stream that is not looped must stop";
        Recording heard = finishRecording(r.recording);
        EXPECT_NEAR(1.5, heard.loudSeconds(), 0.08);
        EXPECT_NEAR(500, heard.dominantHz(), 15);
    });
}

TEST(Sound, loopedStreamContinuesFromTheStart) {
    SoundRun r;
    r.run([&] {
        std::string path = ogg(r.dir, "loop.ogg", 500, 0.5, 1, 22050);
        soundPlayer.play(path, true, true);
        // Expecting false: after 1.6 s, more than three times the 0.5 s file, the loop is still
        // playing.
        EXPECT_FALSE(playUntilSilent(1.6));
        EXPECT_TRUE(soundPlayer.effects().slot(0).isPlaying());
        // The loop is stopped first, so that the recording can end.
        soundPlayer.stopAll();
        Recording heard = finishRecording(r.recording);
        // The file lasts half a second; the loop goes on for the whole wait.
        EXPECT_GT(heard.loudSeconds(), 1.2);
        EXPECT_NEAR(500, heard.dominantHz(), 15);
    });
}

TEST(Sound, withoutADeviceEveryPlayIsIgnoredAfterOneLogLine) {
    SoundRun run;
    const std::string& dir = run.dir;
    ASSERT_EQ(0, system(("mkdir -p " + dir + "/Data/Sound").c_str()));
    wav(dir, "Data/Sound/click.wav", 1000, 0.1);
    // With ALSOFT_DRIVERS naming no existing backend, OpenAL Soft finds no device; ALSOFT_LOGLEVEL
    // 0 keeps its own log quiet.
    std::string failure = runIsolated({{"ALSOFT_DRIVERS", "no-such-driver"}, {"ALSOFT_LOGLEVEL", "0"}}, [&] {
        ASSERT_EQ(0, chdir(dir.c_str()));
        mainLog.open("log.html");
        // initSound's result goes straight to setEnabled, so a failed init leaves the player
        // disabled.
        soundPlayer.setEnabled(initSound());
        EXPECT_FALSE(soundPlayer.enabled());
        // Three rounds show that repeated plays add no further log lines.
        for (int i = 0; i < 3; ++i) {
            playClickSound();
            playCollisionSound(0);
            soundPlayer.play("Data/Sound/click.wav", true, true);
            soundPlayer.update();
        }
        EXPECT_FALSE(soundPlayer.effects().slotPlaying(0));
        EXPECT_TRUE(soundBuffers().empty());
        // Closing the log flushes it before it is read.
        mainLog.close();
        std::string log = readBytes("log.html");
        size_t first = log.find("Default sound device not present");
        ASSERT_NE(std::string::npos, first);
        // The second search starts after the first match, so finding nothing proves the message
        // was logged once.
        EXPECT_EQ(std::string::npos, log.find("Default sound device not present", first + 1));
        EXPECT_EQ(std::string::npos, log.find("OpenAL error"));
    });
    EXPECT_EQ("", failure);
}

// Missing, empty, truncated and lying files: nothing plays, nothing breaks, and
// the next good sound still plays.
TEST(Sound, badFilesPlayNothing) {
    SoundRun r;
    std::string good = wav(r.dir, "good.wav", 440, 0.05);
    std::string wavBytes = readBytes(good);
    std::string oggBytes = readBytes(ogg(r.dir, "good.ogg", 440, 0.3, 2));
    std::string noise;
    // Deterministic bytes that form no valid header.
    for (int i = 0; i < 5000; ++i)
        noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
    // Keeps the first 40 header bytes, writes a huge value where the data-chunk size is, and
    // follows it with only 100 bytes of audio.
    std::string hugeData =
        wavBytes.substr(0, 40) + std::string("\xff\xff\xff\x7f", 4) + wavBytes.substr(44, 100);
    std::string zeroRate = wavBytes;
    // Zeroes the sample-rate field at offset 24 of the WAV header.
    zeroRate.replace(24, 4, std::string(4, '\0'));
    std::string manyChannels = wavBytes;
    // Sets the channel-count field at offset 22 to 9.
    manyChannels.replace(22, 2, std::string("\x09\x00", 2));
    struct Case {
        const char* name;
        std::string bytes;
        bool write; // false: missing, or a folder made below
    };
    const Case cases[] = {
        {"missing.wav", "", false},
        {"empty.wav", "", true},
        {"noise.wav", noise, true},
        {"header-only.wav", wavBytes.substr(0, 30), true},
        {"huge-data-chunk.wav", hugeData, true},
        {"zero-rate.wav", zeroRate, true},
        {"nine-channels.wav", manyChannels, true},
        {"ogg-named.wav", oggBytes, true},
        {"missing.ogg", "", false},
        {"empty.ogg", "", true},
        {"noise.ogg", noise, true},
        {"truncated-headers.ogg", oggBytes.substr(0, 200), true},
        {"wav-named.ogg", wavBytes, true},
        {"tone.mp3", wavBytes, true},
        {"no-extension", wavBytes, true},
        {"folder.wav", "", false},
        {"folder.ogg", "", false},
    };
    for (const Case& c : cases)
        if (c.write)
            writeBytes(r.dir + "/" + c.name, c.bytes);
    // Folders with sound-file names must fail to open, not hang or crash.
    std::filesystem::create_directory(r.dir + "/folder.wav");
    std::filesystem::create_directory(r.dir + "/folder.ogg");
    r.run([&] {
        for (const Case& c : cases) {
            for (bool streamed : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : " whole"));
                soundPlayer.play(r.dir + "/" + c.name, false, streamed);
                // None of the bad files may start playing, whether whole or streamed.
                EXPECT_FALSE(soundPlayer.effects().slotPlaying(0));
                // An update between plays lets the player deal with a failed stream as well.
                soundPlayer.update();
            }
        }
        // After all those failures, a good file still plays.
        soundPlayer.play(good);
        EXPECT_TRUE(soundPlayer.effects().slotPlaying(0));
    });
}

// A file cut in the middle of its audio plays what is there.
TEST(Sound, oggCutInTheMiddlePlaysWhatIsThere) {
    SoundRun r;
    // Noise keeps the audio pages large next to the codebook headers.
    std::vector<int16_t> samples = sineTone(500, 2.0, rate, 2, 0.4);
    unsigned seed = 1;
    for (int16_t& v : samples) {
        // A fixed seed makes the noise the same on every run; (seed >> 16) % 4000 - 2000 adds an
        // offset from -2000 to 1999.
        seed = seed * 1103515245u + 12345u;
        v = static_cast<int16_t>(v + static_cast<int>((seed >> 16) % 4000) - 2000);
    }
    writeOgg(r.dir + "/full.ogg", samples, rate, 2);
    std::string full = readBytes(r.dir + "/full.ogg");
    // Keeps the first 60 % of the bytes, e.g. 600000 of 1000000.
    writeBytes(r.dir + "/cut.ogg", full.substr(0, full.size() * 6 / 10));
    r.run([&] {
        for (bool streamed : {false, true}) {
            SCOPED_TRACE(streamed ? "streamed" : "whole");
            soundPlayer.play(r.dir + "/cut.ogg", false, streamed);
            // The cut file must still start, both whole and streamed.
            ASSERT_TRUE(soundPlayer.effects().slotPlaying(0));
            EXPECT_TRUE(playUntilSilent(5));
        }
        Recording heard = finishRecording(r.recording);
        // Two plays of part of the two seconds.
        EXPECT_GT(heard.loudSeconds(), 0.5);
        // The upper bound stays below two full plays of the two-second file.
        EXPECT_LT(heard.loudSeconds(), 3.6);
    });
}

namespace {
// Makes one of four damages chosen by the seed: flipping 1 to 20 bytes, writing an extreme 4-byte
// value within the first 4096 bytes, truncating, or inserting 1 to 300 junk bytes. The same seed
// always gives the same damage.
std::string damaged(const std::string& bytes, unsigned seed) {
    std::string s = bytes;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    switch (next() % 4) {
    case 0:
        for (int i = 0; i < 1 + static_cast<int>(next() % 20); ++i)
            s[next() % s.size()] ^= static_cast<char>(1 + next() % 255);
        break;
    case 1: { // a header field set to an extreme
        // The offset is at most min(size, 4096) - 5, so all four bytes written fit inside the
        // file.
        size_t at = next() % (std::min<size_t>(s.size(), 4096) - 4);
        const uint32_t extremes[] = {0, 0xffffffffu, 0x7fffffffu, 0x80000000u, 65536};
        uint32_t v = extremes[next() % 5];
        for (int b = 0; b < 4; ++b)
            s[at + b] = static_cast<char>(v >> (8 * b));
        break;
    }
    case 2:
        // The new length is below the old one and can be zero.
        s.resize(next() % s.size());
        break;
    default: {
        std::string junk(1 + next() % 300, '\0');
        for (char& c : junk)
            c = static_cast<char>(next());
        // The junk goes in at a position inside the existing bytes.
        s.insert(next() % s.size(), junk);
        break;
    }
    }
    return s;
}
} // namespace

// Damaged WAV and Ogg files, whole and streamed: whatever plays, the player
// stays usable and nothing crashes.
TEST(Sound, damagedFilesNeverBreakThePlayer) {
    SoundRun r;
    const std::string wavBytes = readBytes(wav(r.dir, "good.wav", 440, 0.05, 2));
    const std::string oggBytes = readBytes(ogg(r.dir, "good.ogg", 440, 0.3, 2));
    r.run([&] {
        // Even seeds damage the Ogg file and odd seeds the WAV file.
        for (unsigned seed = 1; seed <= 200; ++seed) {
            bool isOgg = seed % 2 == 0;
            // A new name each time: the cache must not hide the damage.
            std::string path = r.dir + "/d" + std::to_string(seed) + (isOgg ? ".ogg" : ".wav");
            writeBytes(path, damaged(isOgg ? oggBytes : wavBytes, seed));
            // A seed divisible by 3 loops and one divisible by 4 streams; e.g. seed 12 is an Ogg
            // that is looped and streamed.
            soundPlayer.play(path, seed % 3 == 0, seed % 4 == 0);
            // Three updates let streamed sounds read into the damaged part of the file.
            for (int i = 0; i < 3; ++i)
                soundPlayer.update();
            if (soundPlayer.effects().slotPlaying(0)) {
                // Whatever does play has a real OpenAL source.
                EXPECT_NE(0u, soundPlayer.effects().slot(0).Source());
            }
        }
        soundPlayer.stopAll();
        // alGetError returns and clears the pending error, so no OpenAL error may be left after
        // the whole run.
        EXPECT_EQ(AL_NO_ERROR, alGetError());
        soundPlayer.play(r.dir + "/good.wav");
        EXPECT_TRUE(soundPlayer.effects().slotPlaying(0));
    });
}

// The cache and the sources belong to the main thread; a model-session thread
// that reaches the effects player by mistake must not race it.
TEST(Sound, playsFromOtherThreadsAreIgnored) {
    SoundRun r;
    r.run([&] {
        std::string path = wav(r.dir, "knock.wav", 300, 0.1);
        std::thread other([&] {
            soundPlayer.play(path);
            soundPlayer.update();
        });
        other.join();
        // The play from the other thread left the slot idle.
        EXPECT_FALSE(soundPlayer.effects().slotPlaying(0));
        // Nor did it decode anything into the cache.
        EXPECT_TRUE(soundBuffers().empty());
        // The same path played from the main thread works, so the refusal came from the thread and
        // not from the file.
        soundPlayer.play(path);
        EXPECT_TRUE(soundPlayer.effects().slotPlaying(0));
    });
}
