/*
 * Runs the Vorbis file decoder over a std::ifstream the object owns, through four stream
 * callbacks. open rejects streams with other than one or two channels or with a rate outside
 * 1..limits::maxSoundRate. close frees the decoder, then the stream, and clears the format. read
 * pulls signed 16-bit little-endian samples into a block that grows as data arrives. The decoder
 * exists only between a successful open and close, and rewind and read check for it first.
 */
#include "audio/oggdecoder.h"

#include "base/limits.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>

namespace {

// A corrupt stream can make the decoder report errors forever; this many in a
// row ends the read.
constexpr int maxDecoderErrorsInARow = 64;

// Stream callbacks of the decoder over the std::ifstream.
size_t readOgg(void* ptr, size_t size, size_t count, void* stream) {
    auto* file = static_cast<std::ifstream*>(stream);
    if (size == 0 || count == 0)
        return 0;
    file->read(static_cast<char*>(ptr), static_cast<std::streamsize>(size * count));
    // Counts whole items: with size 2 and 5 bytes got it returns 2, and 0 tells the decoder the
    // data has ended.
    return static_cast<size_t>(file->gcount()) / size;
}

int seekOgg(void* stream, ogg_int64_t offset, int whence) {
    auto* file = static_cast<std::ifstream*>(stream);
    std::ios_base::seekdir dir;
    switch (whence) {
    case SEEK_SET:
        dir = std::ios_base::beg;
        break;
    case SEEK_CUR:
        dir = std::ios_base::cur;
        break;
    case SEEK_END:
        dir = std::ios_base::end;
        break;
    default:
        return -1;
    }
    // A read that hit the end leaves eof and fail set, and seekg would fail until they are
    // cleared.
    file->clear();
    file->seekg(static_cast<std::streamoff>(offset), dir);
    return file->fail() ? -1 : 0;
}

// Does nothing: the stream belongs to the object and is closed by close().
int closeOgg(void*) {
    return 0;
}

long tellOgg(void* stream) {
    auto* file = static_cast<std::ifstream*>(stream);
    return static_cast<long>(file->tellg());
}

} // namespace

OggDecoder::OggDecoder() = default;

OggDecoder::~OggDecoder() {
    close();
}

bool OggDecoder::open(const std::string& path, std::string& reason) {
    close();
    file_.open(path, std::ios::binary);
    if (!file_) {
        reason = "cannot open the file";
        return false;
    }
    // Kept on the heap so the header needs only a forward declaration of the decoder type.
    vf_ = std::make_unique<OggVorbis_File>();
    ov_callbacks callbacks;
    callbacks.read_func = readOgg;
    callbacks.seek_func = seekOgg;
    callbacks.close_func = closeOgg;
    callbacks.tell_func = tellOgg;
    if (ov_open_callbacks(&file_, vf_.get(), nullptr, 0, callbacks) < 0) {
        // A failed open leaves nothing to clear.
        vf_.reset();
        file_.close();
        reason = "not an Ogg Vorbis file";
        return false;
    }
    const vorbis_info* info = ov_info(vf_.get(), -1);
    // From here on the decoder is open, so rejections go through close(), which calls ov_clear.
    if (!info || info->channels < 1 || info->channels > 2) {
        close();
        reason = "unsupported channel count";
        return false;
    }
    if (info->rate < 1 || info->rate > limits::maxSoundRate) {
        close();
        reason = "unsupported sample rate";
        return false;
    }
    channels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    return true;
}

void OggDecoder::close() {
    if (vf_) {
        ov_clear(vf_.get());
        vf_.reset();
    }
    if (file_.is_open())
        file_.close();
    file_.clear();
    channels_ = 0;
    rate_ = 0;
}

bool OggDecoder::rewind() {
    return vf_ && ov_pcm_seek(vf_.get(), 0) == 0;
}

std::size_t OggDecoder::read(std::vector<char>& block, std::size_t size, bool wrap, bool& endOfFile) {
    endOfFile = false;
    if (!vf_)
        return 0;
    // Whole files grow as they decode rather than trusting the header's length.
    const std::size_t step = 1 << 16;
    std::size_t filled = 0;
    int errorsInARow = 0;
    bool rewound = false;
    while (filled < size) {
        // Grows once fewer than 4096 bytes of room remain. For size 200000 the block becomes 65536
        // at once, and after more than 61440 bytes are filled it becomes the smaller of 200000 and
        // filled + 65536. A block the caller already made larger than size is never resized.
        if (block.size() < filled + 4096 && block.size() < size)
            block.resize(std::min(size, filled + step));
        int bitstream = 0;
        // Capped at 1 MiB so the length fits the int that ov_read takes.
        int want = static_cast<int>(std::min<std::size_t>(block.size() - filled, 1 << 20));
        // Requests little-endian (0), 2-byte words (2) and signed samples (1).
        long got = ov_read(vf_.get(), block.data() + filled, want, 0, 2, 1, &bitstream);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            errorsInARow = 0;
            // Real data clears the guard, so an end reached later in the same block can wrap
            // again.
            rewound = false;
        } else if (got == 0) {
            // Wrap once per block; an empty file would otherwise spin here.
            if (wrap && !rewound && rewind()) {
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
