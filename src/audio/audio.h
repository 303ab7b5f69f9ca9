// Sound: one OpenAL device and context for the process, a cache of decoded
// buffers shared by file name, WAV (our own reader, wavfile.h) and Ogg Vorbis playback
// (whole or streamed), and the effects player the game plays every sound on.
// Main thread only.
#pragma once

#include <AL/al.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/oggdecoder.h"

// One decoded OpenAL buffer and where it came from.
struct SndInfo {
    ALuint id = 0;
    std::string fileName;
    int rate = 0;
    int format = 0;
};

// The process-wide buffer cache, ordered by buffer name. Buffers of whole
// sounds live here for the whole run and are shared by file name.
using SndInfoMap = std::map<ALuint, SndInfo>;
SndInfoMap& soundBuffers();

constexpr int soundStreamBlockSize = 10024;
constexpr int soundStreamBuffers = 5;

// Opens the default device and makes its context current. False (and sound
// stays off) when there is no device or the context cannot be created.
bool initSound();
// Stops every sound, deletes the cached buffers and closes the device.
void shutdownSound();
bool soundDeviceOpen();

// False when the device (ALC) or OpenAL has an error pending; the ALC error is
// shown in the error box, the OpenAL error goes to the main log.
bool checkALCError(const char* file = __builtin_FILE(), int line = __builtin_LINE());
bool checkALError(const char* file = __builtin_FILE(), int line = __builtin_LINE());

// One playable sound on its own OpenAL source.
class remSnd {
public:
    remSnd();
    virtual ~remSnd();
    remSnd(const remSnd&) = delete;
    remSnd& operator=(const remSnd&) = delete;

    // Creates the source and loads the file by its extension (WAV or OGG, any
    // case). False when the file is missing, unknown, undecodable or OpenAL fails.
    bool open(const std::string& path, bool looped, bool streamed);
    void play();
    void stop();
    void close();
    // Refills the processed buffers of a stream; nothing for whole sounds.
    void update();

    bool isPlaying() const;
    bool isOpen() const { return sourceID_ != 0; }
    bool isStreamed() const { return streamed_; }
    ALuint Source() const { return sourceID_; }
    const std::vector<ALuint>& streamBuffers() const { return streamBuffers_; }

    float pos_[3] = {0, 0, 0};
    float vel_[3] = {0, 0, 0};
    int looped_ = 0;

private:
    bool loadWavFile(const std::string& path);
    bool loadOggFile(const std::string& path, bool streamed);
    bool loadOggWhole(const std::string& path);
    bool loadOggStream();
    bool fillStreamBuffer(ALuint buffer, bool& endOfFile);
    void releaseDecoder();

    ALuint sourceID_ = 0;
    OggDecoder ogg_;
    bool streamed_ = false;

    // Buffers of a stream belong to the sound (deleted on Close), not to the cache.
    SndInfo streamInfo_;
    std::vector<ALuint> streamBuffers_;
    bool streamEnded_ = false;
};

// A fixed set of sound slots; a new sound takes the next slot, cutting what
// played there.
class SoundChannel {
public:
    explicit SoundChannel(int slots);
    bool play(const std::string& path, bool looped, bool streamed);
    void update();
    void closeAll();
    // Gain of every sound the channel plays from now on, and of those playing.
    void setGain(float gain);
    float gain() const { return gain_; }

    int slotCount() const { return static_cast<int>(slots_.size()); }
    int nextSlot() const { return next_; }
    bool slotPlaying(int slot) const { return playing_[slot]; }
    const remSnd& slot(int index) const { return *slots_[index]; }

private:
    std::vector<std::unique_ptr<remSnd>> slots_;
    std::vector<bool> playing_;
    int next_ = 0;
    float gain_ = 1.0f;
};

// The effects player: every sound of the game goes through its one-slot channel.
class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();

    // Ignored while sound is disabled (no device) and off the main thread.
    void play(const std::string& path, bool looped = false, bool streamed = false);
    // Once per frame: refills the streams that are playing.
    void update();
    void stopAll();

    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // Effects volume, 0..1.
    void setVolume(float volume);
    const SoundChannel& effects() const { return effects_; }

private:
    SoundChannel effects_;
    bool enabled_ = false;
};

extern SoundPlayer soundPlayer;

// The game's two effects.
extern const char* const clickSoundPath;     // "Data/Sound/click.wav"
extern const char* const collisionSoundPath; // "Data/Sound/dib_dib.wav"
// Plays a file once on the effects player (not looped, not streamed); the
// shape of the physics engine's and the widgets' sound hooks. Null is ignored.
void playEffect(const char* path);
// The click of a button that has a click callback.
void playClickSound();
// A contact handled by the physics engine; only piece-against-piece contacts
// (event type 0) knock.
void playCollisionSound(int eventType);
