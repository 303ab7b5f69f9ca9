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
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
std::thread::id soundThread;

const char* sourcePlace(const char* file) {
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

void setListener() {
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
}

std::string upperExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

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

bool initSound() {
    if (device)
        return true;
    device = alcOpenDevice(nullptr);
    if (!device) {
        mainLog.writeError("%s, line %i\nDefault sound device not present", sourcePlace(__FILE__), __LINE__);
        return false;
    }
    context = alcCreateContext(device, nullptr);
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
    alGetError();
    return true;
}

void shutdownSound() {
    if (!device)
        return;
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
    soundPlayer.setEnabled(false);
}

bool soundDeviceOpen() {
    return device != nullptr;
}

// ---------------------------------------------------------------- remSnd

remSnd::remSnd() = default;

remSnd::~remSnd() {
    Close();
}

bool remSnd::Open(const std::string& path, bool looped, bool streamed) {
    Close();
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe)
            return false;
    }
    if (!alcGetCurrentContext())
        return false;
    alGetError();

    m_looped = looped ? 1 : 0;
    alGenSources(1, &m_sourceID);
    if (!checkALError()) {
        m_sourceID = 0;
        return false;
    }
    alSourcef(m_sourceID, AL_PITCH, 1.0f);
    alSourcef(m_sourceID, AL_GAIN, 1.0f);
    alSourcefv(m_sourceID, AL_POSITION, m_pos);
    alSourcefv(m_sourceID, AL_VELOCITY, m_vel);
    alSourcei(m_sourceID, AL_LOOPING, m_looped);
    if (!checkALError()) {
        Close();
        return false;
    }

    std::string ext = upperExtension(path);
    bool loaded = false;
    if (ext == "WAV")
        loaded = LoadWavFile(path);
    else if (ext == "OGG")
        loaded = LoadOggFile(path, streamed);
    if (!loaded)
        Close();
    return loaded;
}

bool remSnd::LoadWavFile(const std::string& path) {
    ALuint buffer = 0;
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
    alSourcei(m_sourceID, AL_BUFFER, static_cast<ALint>(buffer));
    return checkALError();
}

bool remSnd::LoadOggFile(const std::string& path, bool streamed) {
    m_streamed = streamed;
    std::string reason;
    if (!m_ogg.open(path, reason)) {
        mainLog.writeWarning("%s, line %i\nCannot decode the sound \"%s\": %s", sourcePlace(__FILE__),
                             __LINE__, path.c_str(), reason.c_str());
        return false;
    }
    m_streamInfo.fileName = path;
    m_streamInfo.rate = m_ogg.rate();
    m_streamInfo.format = m_ogg.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    return streamed ? LoadOggStream() : LoadOggWhole(path);
}

bool remSnd::LoadOggWhole(const std::string& path) {
    alSourcei(m_sourceID, AL_LOOPING, m_looped);
    ALuint buffer = 0;
    if (const SndInfo* cached = cachedBuffer(path)) {
        buffer = cached->id;
    } else {
        std::vector<char> data;
        bool endOfFile = false;
        size_t got = m_ogg.read(data, limits::maxSoundBytes, false, endOfFile);
        if (got == 0)
            return false;
        if (!endOfFile)
            mainLog.writeWarning("%s, line %i\nThe sound \"%s\" is cut at %u bytes", sourcePlace(__FILE__),
                                 __LINE__, path.c_str(), static_cast<unsigned>(limits::maxSoundBytes));
        alGenBuffers(1, &buffer);
        if (!checkALError())
            return false;
        alBufferData(buffer, m_streamInfo.format, data.data(), static_cast<ALsizei>(got), m_streamInfo.rate);
        if (!checkALError()) {
            alDeleteBuffers(1, &buffer);
            alGetError();
            return false;
        }
        SndInfo info = m_streamInfo;
        info.id = buffer;
        soundBuffers()[buffer] = info;
    }
    // The whole sound is in the buffer: the decoder is done.
    ReleaseDecoder();
    alSourcei(m_sourceID, AL_BUFFER, static_cast<ALint>(buffer));
    return checkALError();
}

bool remSnd::LoadOggStream() {
    // A stream loops by rewinding the decoder, not by the source.
    alSourcei(m_sourceID, AL_LOOPING, 0);
    if (!checkALError())
        return false;
    m_streamEnded = false;
    for (int i = 0; i < soundStreamBuffers && !m_streamEnded; ++i) {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (!checkALError())
            return false;
        m_streamBuffers.push_back(buffer);
        bool endOfFile = false;
        if (!FillStreamBuffer(buffer, endOfFile))
            return i > 0 && endOfFile;
        alSourceQueueBuffers(m_sourceID, 1, &buffer);
        if (!checkALError())
            return false;
        if (endOfFile && !m_looped)
            m_streamEnded = true;
    }
    return true;
}

bool remSnd::FillStreamBuffer(ALuint buffer, bool& endOfFile) {
    std::vector<char> block(soundStreamBlockSize);
    size_t got = m_ogg.read(block, soundStreamBlockSize, m_looped != 0, endOfFile);
    if (got == 0)
        return false;
    alBufferData(buffer, m_streamInfo.format, block.data(), static_cast<ALsizei>(got), m_streamInfo.rate);
    return checkALError();
}

void remSnd::Play() {
    if (!m_sourceID)
        return;
    alSourcePlay(m_sourceID);
    checkALError();
}

void remSnd::Stop() {
    if (!m_sourceID)
        return;
    alSourceStop(m_sourceID);
    checkALError();
}

bool remSnd::IsPlaying() const {
    if (!m_sourceID || !alcGetCurrentContext())
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(m_sourceID, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void remSnd::Update() {
    if (!m_streamed || !m_sourceID || !m_ogg.isOpen() || m_streamEnded)
        return;
    setListener();
    ALint processed = 0;
    alGetSourcei(m_sourceID, AL_BUFFERS_PROCESSED, &processed);
    if (!checkALError())
        return;
    while (processed-- > 0 && !m_streamEnded) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceID, 1, &buffer);
        if (!checkALError())
            return;
        bool endOfFile = false;
        bool filled = FillStreamBuffer(buffer, endOfFile);
        if (filled) {
            alSourceQueueBuffers(m_sourceID, 1, &buffer);
            if (!checkALError())
                return;
        }
        if (endOfFile || !filled) {
            // The blocks still queued play out; the source stops on its own after the last.
            m_ogg.rewind();
            if (!m_looped || !filled)
                m_streamEnded = true;
        }
    }
    // A frame that came too late lets the source run dry: start it again.
    ALint state = AL_STOPPED, queued = 0;
    alGetSourcei(m_sourceID, AL_SOURCE_STATE, &state);
    alGetSourcei(m_sourceID, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_STOPPED && queued > 0 && !m_streamEnded)
        alSourcePlay(m_sourceID);
    checkALError();
}

void remSnd::ReleaseDecoder() {
    m_ogg.close();
}

void remSnd::Close() {
    // After the context is gone (process exit) there is nothing left to release.
    if (m_sourceID && alcGetCurrentContext()) {
        alSourceStop(m_sourceID);
        if (alIsSource(m_sourceID)) {
            alSourcei(m_sourceID, AL_BUFFER, 0);
            alDeleteSources(1, &m_sourceID);
        }
        if (!m_streamBuffers.empty())
            alDeleteBuffers(static_cast<ALsizei>(m_streamBuffers.size()), m_streamBuffers.data());
        alGetError();
    }
    m_sourceID = 0;
    m_streamBuffers.clear();
    m_streamEnded = false;
    m_streamed = false;
    ReleaseDecoder();
}

// ---------------------------------------------------------------- channel

SoundChannel::SoundChannel(int slots) {
    for (int i = 0; i < std::max(1, slots); ++i) {
        slots_.push_back(std::make_unique<remSnd>());
        playing_.push_back(false);
    }
}

bool SoundChannel::play(const std::string& path, bool looped, bool streamed) {
    remSnd& sound = *slots_[next_];
    if (playing_[next_]) {
        sound.Close();
        playing_[next_] = false;
    }
    if (!sound.Open(path, looped, streamed))
        return false;
    alSourcef(sound.Source(), AL_GAIN, gain_);
    playing_[next_] = true;
    sound.Play();
    next_ = (next_ + 1) % slotCount();
    return true;
}

void SoundChannel::update() {
    for (int i = 0; i < slotCount(); ++i) {
        int slot = (next_ + i) % slotCount();
        if (playing_[slot])
            slots_[slot]->Update();
    }
}

void SoundChannel::setGain(float gain) {
    gain_ = std::clamp(gain, 0.0f, 1.0f);
    for (auto& slot : slots_)
        if (slot->IsOpen())
            alSourcef(slot->Source(), AL_GAIN, gain_);
}

void SoundChannel::closeAll() {
    for (int i = 0; i < slotCount(); ++i) {
        slots_[i]->Close();
        playing_[i] = false;
    }
}

// ---------------------------------------------------------------- player

SoundPlayer::SoundPlayer() : effects_(1) {}

SoundPlayer::~SoundPlayer() {
    effects_.closeAll();
}

void SoundPlayer::setEnabled(bool enabled) {
    enabled_ = enabled && soundDeviceOpen();
}

void SoundPlayer::setVolume(float volume) {
    if (!soundDeviceOpen()) {
        effects_.setGain(volume); // nothing is open: only remembered
        return;
    }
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
    if (eventType == 0)
        soundPlayer.play(collisionSoundPath, false, false);
}
