/*
 * Owns the process's one OpenAL device and context, a buffer cache keyed by buffer name and
 * searched by file name, and the sounds that play from it. initSound opens the device and records
 * its thread, and SoundPlayer plays and updates only from that thread. A play call goes from
 * SoundPlayer to SoundChannel, which picks the next slot, and then to remSnd::open. That makes a
 * source and either loads a WAV or Ogg whole into a cached buffer, or streams an Ogg through its
 * own ring of buffers that update() refills each frame. shutdownSound closes the sounds before
 * deleting the cached buffers and the device.
 */
#include "audio/audio.h"

#include "audio/wavfile.h"
#include "base/limits.h"
#include "base/log.h"

#include <AL/alc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

SoundPlayer soundPlayer;

const char* const clickSoundPath = "Data/Sound/click.wav";
const char* const collisionSoundPath = "Data/Sound/dib_dib.wav";

namespace {
// A null device means sound is off; only initSound and shutdownSound change these two.
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
std::thread::id soundThread;

// Strips the directories for log lines: "src/audio/audio.cpp" gives "audio.cpp".
const char* sourcePlace(const char* file) {
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

// Puts the listener at the origin, facing -z with +y up; OpenAL reads the "at" vector first and
// then the "up" vector.
void setListener() {
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
}

// "a/b.Ogg" gives "OGG"; a path with no dot gives an empty string, which matches no loader.
std::string upperExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// A linear search by file name that returns the first match; the pointer stays valid until the map
// changes.
const SndInfo* cachedBuffer(const std::string& path) {
    for (const auto& entry : soundBuffers())
        if (entry.second.fileName == path)
            return &entry.second;
    return nullptr;
}

} // namespace

SndInfoMap& soundBuffers() {
    static SndInfoMap buffers;
    return buffers;
}

bool checkALCError(const char* file, int line) {
    ALenum code = alcGetError(device);
    if (code == ALC_NO_ERROR)
        return true;
    const ALCchar* text = alcGetString(device, code);
    std::string message = std::string("ALC error: ") + (text ? text : "unknown");
    errorBox("%s, line %i\n%s", sourcePlace(file), line, message.c_str());
    return false;
}

bool checkALError(const char* file, int line) {
    ALenum code = alGetError();
    if (code == AL_NO_ERROR)
        return true;
    const ALchar* text = alGetString(code);
    mainLog.writeError("%s, line %i\nOpenAL error: %s", sourcePlace(file), line, text ? text : "unknown");
    return false;
}

// A second call while the device is open does nothing and returns true.
bool initSound() {
    if (device)
        return true;
    device = alcOpenDevice(nullptr);
    if (!device) {
        mainLog.writeError("%s, line %i\nDefault sound device not present", sourcePlace(__FILE__), __LINE__);
        return false;
    }
    context = alcCreateContext(device, nullptr);
    // Any failure rolls back both handles, so soundDeviceOpen stays false.
    if (!checkALCError() || !context) {
        if (context)
            alcDestroyContext(context);
        context = nullptr;
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    alcMakeContextCurrent(context);
    setListener();
    soundThread = std::this_thread::get_id();
    // Clears a pending error so the first checkALError sees only new ones.
    alGetError();
    return true;
}

void shutdownSound() {
    if (!device)
        return;
    // Sources are closed first, because OpenAL refuses to delete a buffer still attached to a
    // source.
    soundPlayer.stopAll();
    for (const auto& entry : soundBuffers())
        alDeleteBuffers(1, &entry.second.id);
    soundBuffers().clear();
    alGetError();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
    // Later play and update calls then return at once.
    soundPlayer.setEnabled(false);
}

bool soundDeviceOpen() {
    return device != nullptr;
}

// ---------------------------------------------------------------- remSnd

remSnd::remSnd() = default;

remSnd::~remSnd() {
    close();
}

bool remSnd::open(const std::string& path, bool looped, bool streamed) {
    // Closing first lets the same object be reopened on another file.
    close();
    {
        // The file's existence is checked before any OpenAL object is made.
        std::ifstream probe(path, std::ios::binary);
        if (!probe)
            return false;
    }
    if (!alcGetCurrentContext())
        return false;
    alGetError();

    looped_ = looped ? 1 : 0;
    alGenSources(1, &sourceID_);
    if (!checkALError()) {
        sourceID_ = 0;
        return false;
    }
    alSourcef(sourceID_, AL_PITCH, 1.0f);
    alSourcef(sourceID_, AL_GAIN, 1.0f);
    // pos_ and vel_ reach the source only here, at open.
    alSourcefv(sourceID_, AL_POSITION, pos_);
    alSourcefv(sourceID_, AL_VELOCITY, vel_);
    alSourcei(sourceID_, AL_LOOPING, looped_);
    if (!checkALError()) {
        close();
        return false;
    }

    std::string ext = upperExtension(path);
    bool loaded = false;
    // Any other extension leaves loaded false, and the source is closed.
    if (ext == "WAV")
        loaded = loadWavFile(path);
    else if (ext == "OGG")
        loaded = loadOggFile(path, streamed);
    if (!loaded)
        close();
    return loaded;
}

bool remSnd::loadWavFile(const std::string& path) {
    ALuint buffer = 0;
    // A cache hit shares the buffer; close never deletes cached buffers.
    if (const SndInfo* cached = cachedBuffer(path)) {
        buffer = cached->id;
    } else {
        PcmSound sound;
        std::string reason;
        if (!decodeWav(path, sound, reason)) {
            mainLog.writeWarning("%s, line %i\nCannot decode the sound \"%s\": %s", sourcePlace(__FILE__),
                                 __LINE__, path.c_str(), reason.c_str());
            return false;
        }
        alGenBuffers(1, &buffer);
        if (!checkALError())
            return false;
        alBufferData(buffer, sound.format, sound.samples.data(), static_cast<ALsizei>(sound.samples.size()),
                     sound.rate);
        if (!checkALError()) {
            // The new buffer is deleted and the error cleared, so nothing half-made enters the
            // cache.
            alDeleteBuffers(1, &buffer);
            alGetError();
            return false;
        }
        SndInfo info;
        info.id = buffer;
        info.fileName = path;
        info.rate = sound.rate;
        info.format = sound.format;
        soundBuffers()[buffer] = info;
    }
    alSourcei(sourceID_, AL_BUFFER, static_cast<ALint>(buffer));
    return checkALError();
}

bool remSnd::loadOggFile(const std::string& path, bool streamed) {
    streamed_ = streamed;
    std::string reason;
    if (!ogg_.open(path, reason)) {
        mainLog.writeWarning("%s, line %i\nCannot decode the sound \"%s\": %s", sourcePlace(__FILE__),
                             __LINE__, path.c_str(), reason.c_str());
        return false;
    }
    streamInfo_.fileName = path;
    streamInfo_.rate = ogg_.rate();
    // One channel gives 16-bit mono; any other count gives 16-bit stereo.
    streamInfo_.format = ogg_.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    return streamed ? loadOggStream() : loadOggWhole(path);
}

bool remSnd::loadOggWhole(const std::string& path) {
    // A whole sound loops on the source itself.
    alSourcei(sourceID_, AL_LOOPING, looped_);
    ALuint buffer = 0;
    if (const SndInfo* cached = cachedBuffer(path)) {
        buffer = cached->id;
    } else {
        std::vector<char> data;
        bool endOfFile = false;
        // At most limits::maxSoundBytes are read; a longer file is cut with a warning, and zero
        // bytes fails.
        size_t got = ogg_.read(data, limits::maxSoundBytes, false, endOfFile);
        if (got == 0)
            return false;
        if (!endOfFile)
            mainLog.writeWarning("%s, line %i\nThe sound \"%s\" is cut at %u bytes", sourcePlace(__FILE__),
                                 __LINE__, path.c_str(), static_cast<unsigned>(limits::maxSoundBytes));
        alGenBuffers(1, &buffer);
        if (!checkALError())
            return false;
        alBufferData(buffer, streamInfo_.format, data.data(), static_cast<ALsizei>(got), streamInfo_.rate);
        if (!checkALError()) {
            alDeleteBuffers(1, &buffer);
            alGetError();
            return false;
        }
        // Copies the file name, rate and format from streamInfo_.
        SndInfo info = streamInfo_;
        info.id = buffer;
        soundBuffers()[buffer] = info;
    }
    // The whole sound is in the buffer: the decoder is done.
    releaseDecoder();
    alSourcei(sourceID_, AL_BUFFER, static_cast<ALint>(buffer));
    return checkALError();
}

bool remSnd::loadOggStream() {
    // A stream loops by rewinding the decoder, not by the source.
    alSourcei(sourceID_, AL_LOOPING, 0);
    if (!checkALError())
        return false;
    streamEnded_ = false;
    // Queues up to soundStreamBuffers blocks; a file that is not looped and ends in the third
    // block stops after three, with streamEnded_ set.
    for (int i = 0; i < soundStreamBuffers && !streamEnded_; ++i) {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (!checkALError())
            return false;
        streamBuffers_.push_back(buffer);
        bool endOfFile = false;
        // A failed fill counts as success only if an earlier block is queued and the file has
        // ended; the unused buffer stays in streamBuffers_ and is deleted by close.
        if (!fillStreamBuffer(buffer, endOfFile))
            return i > 0 && endOfFile;
        alSourceQueueBuffers(sourceID_, 1, &buffer);
        if (!checkALError())
            return false;
        if (endOfFile && !looped_)
            streamEnded_ = true;
    }
    return true;
}

bool remSnd::fillStreamBuffer(ALuint buffer, bool& endOfFile) {
    // The decoder may return fewer than soundStreamBlockSize bytes; only got bytes reach the
    // buffer.
    std::vector<char> block(soundStreamBlockSize);
    size_t got = ogg_.read(block, soundStreamBlockSize, looped_ != 0, endOfFile);
    if (got == 0)
        return false;
    alBufferData(buffer, streamInfo_.format, block.data(), static_cast<ALsizei>(got), streamInfo_.rate);
    return checkALError();
}

void remSnd::play() {
    if (!sourceID_)
        return;
    alSourcePlay(sourceID_);
    checkALError();
}

void remSnd::stop() {
    if (!sourceID_)
        return;
    alSourceStop(sourceID_);
    checkALError();
}

bool remSnd::isPlaying() const {
    if (!sourceID_ || !alcGetCurrentContext())
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(sourceID_, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void remSnd::update() {
    // Only an open stream that has not ended is refilled.
    if (!streamed_ || !sourceID_ || !ogg_.isOpen() || streamEnded_)
        return;
    setListener();
    ALint processed = 0;
    alGetSourcei(sourceID_, AL_BUFFERS_PROCESSED, &processed);
    if (!checkALError())
        return;
    // Each processed buffer is unqueued, refilled and queued again: two processed buffers mean two
    // rounds.
    while (processed-- > 0 && !streamEnded_) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(sourceID_, 1, &buffer);
        if (!checkALError())
            return;
        bool endOfFile = false;
        bool filled = fillStreamBuffer(buffer, endOfFile);
        if (filled) {
            alSourceQueueBuffers(sourceID_, 1, &buffer);
            if (!checkALError())
                return;
        }
        if (endOfFile || !filled) {
            // The blocks still queued play out; the source stops on its own after the last.
            ogg_.rewind();
            // A looped stream carries on from the start; a stream that is not looped, or a failed
            // fill, stops refilling.
            if (!looped_ || !filled)
                streamEnded_ = true;
        }
    }
    // A frame that came too late lets the source run dry: start it again.
    ALint state = AL_STOPPED, queued = 0;
    alGetSourcei(sourceID_, AL_SOURCE_STATE, &state);
    alGetSourcei(sourceID_, AL_BUFFERS_QUEUED, &queued);
    // The source is restarted only while buffers remain queued.
    if (state == AL_STOPPED && queued > 0 && !streamEnded_)
        alSourcePlay(sourceID_);
    checkALError();
}

void remSnd::releaseDecoder() {
    ogg_.close();
}

void remSnd::close() {
    // After the context is gone (process exit) there is nothing left to release.
    if (sourceID_ && alcGetCurrentContext()) {
        alSourceStop(sourceID_);
        if (alIsSource(sourceID_)) {
            // The buffer is detached before the source is deleted.
            alSourcei(sourceID_, AL_BUFFER, 0);
            alDeleteSources(1, &sourceID_);
        }
        // Only the stream's own buffers are deleted; cached buffers stay in soundBuffers().
        if (!streamBuffers_.empty())
            alDeleteBuffers(static_cast<ALsizei>(streamBuffers_.size()), streamBuffers_.data());
        alGetError();
    }
    sourceID_ = 0;
    streamBuffers_.clear();
    streamEnded_ = false;
    streamed_ = false;
    // The decoder is closed whether or not a context exists.
    releaseDecoder();
}

// ---------------------------------------------------------------- channel

SoundChannel::SoundChannel(int slots) {
    // There is always at least one slot: 0 or a negative count gives 1.
    for (int i = 0; i < std::max(1, slots); ++i) {
        slots_.push_back(std::make_unique<remSnd>());
        playing_.push_back(false);
    }
}

// The slot at next_ is reused and whatever played there is closed first; a failed open leaves
// next_ unchanged, so the next play tries the same slot.
bool SoundChannel::play(const std::string& path, bool looped, bool streamed) {
    remSnd& sound = *slots_[next_];
    if (playing_[next_]) {
        sound.close();
        playing_[next_] = false;
    }
    if (!sound.open(path, looped, streamed))
        return false;
    // The channel's gain is set before the sound starts.
    alSourcef(sound.Source(), AL_GAIN, gain_);
    playing_[next_] = true;
    sound.play();
    // With three slots, next_ goes 0, 1, 2, 0; with one slot it stays 0.
    next_ = (next_ + 1) % slotCount();
    return true;
}

void SoundChannel::update() {
    for (int i = 0; i < slotCount(); ++i) {
        // Starts at next_, the slot that was filled longest ago.
        int slot = (next_ + i) % slotCount();
        if (playing_[slot])
            slots_[slot]->update();
    }
}

void SoundChannel::setGain(float gain) {
    // 1.4 gives 1.0 and -0.2 gives 0.0.
    gain_ = std::clamp(gain, 0.0f, 1.0f);
    for (auto& slot : slots_)
        if (slot->isOpen())
            alSourcef(slot->Source(), AL_GAIN, gain_);
}

void SoundChannel::closeAll() {
    for (int i = 0; i < slotCount(); ++i) {
        slots_[i]->close();
        playing_[i] = false;
    }
}

// ---------------------------------------------------------------- player

SoundPlayer::SoundPlayer() : effects_(1) {}

SoundPlayer::~SoundPlayer() {
    effects_.closeAll();
}

void SoundPlayer::setEnabled(bool enabled) {
    // Sound can be enabled only while a device is open.
    enabled_ = enabled && soundDeviceOpen();
}

void SoundPlayer::setVolume(float volume) {
    // Without a device the gain is only stored, for sounds played later.
    if (!soundDeviceOpen()) {
        effects_.setGain(volume); // nothing is open: only remembered
        return;
    }
    // Calls from any other thread are ignored entirely.
    if (std::this_thread::get_id() != soundThread)
        return;
    effects_.setGain(volume);
    alGetError();
}

void SoundPlayer::play(const std::string& path, bool looped, bool streamed) {
    if (!enabled_)
        return;
    // The buffer cache and the sources belong to the thread that opened the device.
    if (std::this_thread::get_id() != soundThread)
        return;
    effects_.play(path, looped, streamed);
}

void SoundPlayer::update() {
    if (!enabled_ || std::this_thread::get_id() != soundThread)
        return;
    effects_.update();
}

void SoundPlayer::stopAll() {
    effects_.closeAll();
}

void playEffect(const char* path) {
    if (path)
        soundPlayer.play(path, false, false);
}

void playClickSound() {
    soundPlayer.play(clickSoundPath, false, false);
}

void playCollisionSound(int eventType) {
    // Only event type 0 plays the knock.
    if (eventType == 0)
        soundPlayer.play(collisionSoundPath, false, false);
}
