#include "audio/audio.h"

#include "app/core/log.h"

#include <AL/alc.h>
#include <AL/alut.h>
#include <vorbis/vorbisfile.h>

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
bool alutReady = false;
std::thread::id soundThread;

// A whole decoded Ogg file never takes more than this (about three minutes of
// 44.1 kHz stereo), whatever its header claims.
constexpr size_t maxWholeOggBytes = 32u << 20;
// A corrupt stream can make the decoder report errors forever; this many in a
// row ends the read.
constexpr int maxDecoderErrorsInARow = 64;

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
    if (dot == std::string::npos) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

const SndInfo* cachedBuffer(const std::string& path) {
    for (const auto& entry : soundBuffers())
        if (entry.second.fileName == path) return &entry.second;
    return nullptr;
}

// Stream callbacks of the decoder over the sound's std::ifstream.
size_t readOgg(void* ptr, size_t size, size_t count, void* stream) {
    auto* file = static_cast<std::ifstream*>(stream);
    if (size == 0 || count == 0) return 0;
    file->read(static_cast<char*>(ptr), static_cast<std::streamsize>(size * count));
    return static_cast<size_t>(file->gcount()) / size;
}

int seekOgg(void* stream, ogg_int64_t offset, int whence) {
    auto* file = static_cast<std::ifstream*>(stream);
    std::ios_base::seekdir dir;
    switch (whence) {
    case SEEK_SET: dir = std::ios_base::beg; break;
    case SEEK_CUR: dir = std::ios_base::cur; break;
    case SEEK_END: dir = std::ios_base::end; break;
    default: return -1;
    }
    file->clear();
    file->seekg(static_cast<std::streamoff>(offset), dir);
    return file->fail() ? -1 : 0;
}

int closeOgg(void*) { return 0; }

long tellOgg(void* stream) {
    auto* file = static_cast<std::ifstream*>(stream);
    return static_cast<long>(file->tellg());
}
} // namespace

SndInfoMap& soundBuffers() {
    static SndInfoMap buffers;
    return buffers;
}

bool checkALCError(const char* file, int line) {
    ALenum code = alcGetError(device);
    if (code == ALC_NO_ERROR) return true;
    const ALCchar* text = alcGetString(device, code);
    std::string message = std::string("ALC error: ") + (text ? text : "unknown");
    errorBox("%s, line %i\n%s", sourcePlace(file), line, message.c_str());
    return false;
}

bool checkALError(const char* file, int line) {
    ALenum code = alGetError();
    if (code == AL_NO_ERROR) return true;
    const ALchar* text = alGetString(code);
    mainLog.writeError("%s, line %i\nOpenAL error: %s", sourcePlace(file), line, text ? text : "unknown");
    return false;
}

bool initSound() {
    if (device) return true;
    device = alcOpenDevice(nullptr);
    if (!device) {
        mainLog.writeError("%s, line %i\nDefault sound device not present", sourcePlace(__FILE__), __LINE__);
        return false;
    }
    context = alcCreateContext(device, nullptr);
    if (!checkALCError() || !context) {
        if (context) alcDestroyContext(context);
        context = nullptr;
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    alcMakeContextCurrent(context);
    setListener();
    // The WAV loader of ALUT needs ALUT initialised; the context is ours.
    alutReady = alutInitWithoutContext(nullptr, nullptr) == AL_TRUE;
    if (!alutReady)
        mainLog.writeError("%s, line %i\nALUT error: %s", sourcePlace(__FILE__), __LINE__,
                           alutGetErrorString(alutGetError()));
    soundThread = std::this_thread::get_id();
    alGetError();
    return true;
}

void shutdownSound() {
    if (!device) return;
    soundPlayer.stopAll();
    for (const auto& entry : soundBuffers()) alDeleteBuffers(1, &entry.second.id);
    soundBuffers().clear();
    alGetError();
    if (alutReady) alutExit();
    alutReady = false;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
    soundPlayer.setEnabled(false);
}

bool soundDeviceOpen() { return device != nullptr; }

// ---------------------------------------------------------------- remSnd

remSnd::remSnd() = default;

remSnd::~remSnd() { Close(); }

bool remSnd::Open(const std::string& path, bool looped, bool streamed) {
    Close();
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) return false;
    }
    if (!alcGetCurrentContext()) return false;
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
    if (!loaded) Close();
    return loaded;
}

bool remSnd::LoadWavFile(const std::string& path) {
    ALuint buffer = 0;
    if (const SndInfo* cached = cachedBuffer(path)) {
        buffer = cached->id;
    } else {
        if (!alutReady) return false;
        ALenum format = 0;
        ALsizei size = 0;
        ALfloat frequency = 0;
        ALvoid* data = alutLoadMemoryFromFile(path.c_str(), &format, &size, &frequency);
        if (!data) {
            mainLog.writeWarning("%s, line %i\nCannot decode the sound \"%s\": %s", sourcePlace(__FILE__), __LINE__,
                                 path.c_str(), alutGetErrorString(alutGetError()));
            return false;
        }
        alGenBuffers(1, &buffer);
        if (!checkALError()) {
            std::free(data);
            return false;
        }
        alBufferData(buffer, format, data, size, static_cast<ALsizei>(frequency));
        std::free(data);
        if (!checkALError()) {
            alDeleteBuffers(1, &buffer);
            alGetError();
            return false;
        }
        SndInfo info;
        info.id = buffer;
        info.fileName = path;
        info.rate = static_cast<int>(frequency);
        info.format = format;
        soundBuffers()[buffer] = info;
    }
    alSourcei(m_sourceID, AL_BUFFER, static_cast<ALint>(buffer));
    return checkALError();
}

bool remSnd::LoadOggFile(const std::string& path, bool streamed) {
    m_streamed = streamed;
    m_oggFile.open(path, std::ios::binary);
    if (!m_oggFile) return false;
    m_vf = std::make_unique<OggVorbis_File>();
    ov_callbacks callbacks;
    callbacks.read_func = readOgg;
    callbacks.seek_func = seekOgg;
    callbacks.close_func = closeOgg;
    callbacks.tell_func = tellOgg;
    if (ov_open_callbacks(&m_oggFile, m_vf.get(), nullptr, 0, callbacks) < 0) {
        // A failed open leaves nothing to clear.
        m_vf.reset();
        m_oggFile.close();
        return false;
    }
    m_comment = ov_comment(m_vf.get(), -1);
    m_info = ov_info(m_vf.get(), -1);
    if (!m_info || m_info->channels < 1 || m_info->channels > 2) {
        mainLog.writeWarning("%s, line %i\nUnsupported channel count in \"%s\"", sourcePlace(__FILE__), __LINE__,
                             path.c_str());
        return false;
    }
    m_streamInfo.fileName = path;
    m_streamInfo.rate = static_cast<int>(m_info->rate);
    m_streamInfo.format = m_info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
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
        size_t got = ReadOggBlock(data, maxWholeOggBytes, false, endOfFile);
        if (got == 0) return false;
        if (!endOfFile)
            mainLog.writeWarning("%s, line %i\nThe sound \"%s\" is cut at %u bytes", sourcePlace(__FILE__), __LINE__,
                                 path.c_str(), static_cast<unsigned>(maxWholeOggBytes));
        alGenBuffers(1, &buffer);
        if (!checkALError()) return false;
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
    if (!checkALError()) return false;
    m_streamEnded = false;
    for (int i = 0; i < soundStreamBuffers && !m_streamEnded; ++i) {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (!checkALError()) return false;
        m_streamBuffers.push_back(buffer);
        bool endOfFile = false;
        if (!FillStreamBuffer(buffer, endOfFile)) return i > 0 && endOfFile;
        alSourceQueueBuffers(m_sourceID, 1, &buffer);
        if (!checkALError()) return false;
        if (endOfFile && !m_looped) m_streamEnded = true;
    }
    return true;
}

size_t remSnd::ReadOggBlock(std::vector<char>& block, size_t size, bool wrap, bool& endOfFile) {
    endOfFile = false;
    // Whole files grow as they decode rather than trusting the header's length.
    const size_t step = 1 << 16;
    size_t filled = 0;
    int errorsInARow = 0;
    bool rewound = false;
    while (filled < size) {
        if (block.size() < filled + 4096 && block.size() < size) block.resize(std::min(size, filled + step));
        int bitstream = 0;
        int want = static_cast<int>(std::min<size_t>(block.size() - filled, 1 << 20));
        long got = ov_read(m_vf.get(), block.data() + filled, want, 0, 2, 1, &bitstream);
        if (got > 0) {
            filled += static_cast<size_t>(got);
            errorsInARow = 0;
            rewound = false;
        } else if (got == 0) {
            // Wrap once per block; an empty file would otherwise spin here.
            if (wrap && !rewound && ov_pcm_seek(m_vf.get(), 0) == 0) {
                rewound = true;
                continue;
            }
            endOfFile = true;
            break;
        } else if (++errorsInARow >= maxDecoderErrorsInARow) {
            endOfFile = true;
            break;
        }
    }
    return filled;
}

bool remSnd::FillStreamBuffer(ALuint buffer, bool& endOfFile) {
    std::vector<char> block(soundStreamBlockSize);
    size_t got = ReadOggBlock(block, soundStreamBlockSize, m_looped != 0, endOfFile);
    if (got == 0) return false;
    alBufferData(buffer, m_streamInfo.format, block.data(), static_cast<ALsizei>(got), m_streamInfo.rate);
    return checkALError();
}

void remSnd::Play() {
    if (!m_sourceID) return;
    alSourcePlay(m_sourceID);
    checkALError();
}

void remSnd::Stop() {
    if (!m_sourceID) return;
    alSourceStop(m_sourceID);
    checkALError();
}

bool remSnd::IsPlaying() const {
    if (!m_sourceID || !alcGetCurrentContext()) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(m_sourceID, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void remSnd::Update() {
    if (!m_streamed || !m_sourceID || !m_vf || m_streamEnded) return;
    setListener();
    ALint processed = 0;
    alGetSourcei(m_sourceID, AL_BUFFERS_PROCESSED, &processed);
    if (!checkALError()) return;
    while (processed-- > 0 && !m_streamEnded) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceID, 1, &buffer);
        if (!checkALError()) return;
        bool endOfFile = false;
        bool filled = FillStreamBuffer(buffer, endOfFile);
        if (filled) {
            alSourceQueueBuffers(m_sourceID, 1, &buffer);
            if (!checkALError()) return;
        }
        if (endOfFile || !filled) {
            // The blocks still queued play out; the source stops on its own after the last.
            ov_pcm_seek(m_vf.get(), 0);
            if (!m_looped || !filled) m_streamEnded = true;
        }
    }
    // A frame that came too late lets the source run dry: start it again.
    ALint state = AL_STOPPED, queued = 0;
    alGetSourcei(m_sourceID, AL_SOURCE_STATE, &state);
    alGetSourcei(m_sourceID, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_STOPPED && queued > 0 && !m_streamEnded) alSourcePlay(m_sourceID);
    checkALError();
}

void remSnd::ReleaseDecoder() {
    if (m_vf) {
        ov_clear(m_vf.get());
        m_vf.reset();
    }
    m_comment = nullptr;
    m_info = nullptr;
    if (m_oggFile.is_open()) m_oggFile.close();
    m_oggFile.clear();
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
    if (!sound.Open(path, looped, streamed)) return false;
    playing_[next_] = true;
    sound.Play();
    next_ = (next_ + 1) % slotCount();
    return true;
}

void SoundChannel::update() {
    for (int i = 0; i < slotCount(); ++i) {
        int slot = (next_ + i) % slotCount();
        if (playing_[slot]) slots_[slot]->Update();
    }
}

void SoundChannel::closeAll() {
    for (int i = 0; i < slotCount(); ++i) {
        slots_[i]->Close();
        playing_[i] = false;
    }
}

// ---------------------------------------------------------------- player

SoundPlayer::SoundPlayer() : effects_(1) {}

SoundPlayer::~SoundPlayer() { effects_.closeAll(); }

void SoundPlayer::setEnabled(bool enabled) { enabled_ = enabled && soundDeviceOpen(); }

void SoundPlayer::play(const std::string& path, bool looped, bool streamed) {
    if (!enabled_) return;
    // The buffer cache and the sources belong to the thread that opened the device.
    if (std::this_thread::get_id() != soundThread) return;
    effects_.play(path, looped, streamed);
}

void SoundPlayer::update() {
    if (!enabled_ || std::this_thread::get_id() != soundThread) return;
    effects_.update();
}

void SoundPlayer::stopAll() { effects_.closeAll(); }

void playEffect(const char* path) {
    if (path) soundPlayer.play(path, false, false);
}

void playClickSound() { soundPlayer.play(clickSoundPath, false, false); }

void playCollisionSound(int eventType) {
    if (eventType == 0) soundPlayer.play(collisionSoundPath, false, false);
}
