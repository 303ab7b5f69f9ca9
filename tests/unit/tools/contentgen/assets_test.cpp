// Every model, texture, sound and the intro under Data/ decodes with the game's
// own readers, and every name the description files use is shipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

#include "audio/wavfile.h"
#include "contenttest.h"
#include "render/model.h"
#include "render/picture.h"
#include "render/pngimage.h"
#include "render/tga.h"
#include "render/video.h"

namespace {

// Returns the text after the last dot in lower case, or an empty string when there is no dot;
// "wall.JPG" gives "jpg".
std::string extension(const std::string& name) {
    size_t dot = name.rfind('.');
    std::string e = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : e)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Decodes an image with the reader the texture loader picks for its extension.
bool decodes(const std::string& path, int& w, int& h) {
    std::optional<ImageData> img;
    const std::string e = extension(path);
    if (e == "tga")
        img = loadTGA(path.c_str());
    else if (e == "png")
        img = loadPNG(path.c_str());
    else
        img = decodePicture(path.c_str(), 4096);
    if (!img)
        return false;
    w = img->width;
    h = img->height;
    // A decode counts only if the pixel buffer holds exactly width times height times bytes per
    // pixel, so a 256 by 128 image at 4 bytes needs 131072 bytes.
    return w > 0 && h > 0 && img->pixels.size() == static_cast<size_t>(w) * h * img->bytesPerPixel;
}

// Texture names of a textures.txt: "<mode> <name>" per line.
std::vector<std::string> listedTextures(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : fileLines(path)) {
        std::istringstream in(line);
        int mode = -1;
        std::string name;
        in >> mode >> name;
        // The mode must be 0, 1 or 2; the name is added to the list whether or not the mode
        // passes, so later tests still see it.
        EXPECT_GE(mode, 0) << line;
        EXPECT_LE(mode, 2) << line;
        out.push_back(name);
    }
    return out;
}

} // namespace

TEST(ShippedModels, EveryModelParsesWithNormalsAndTexturesItsSceneLoads) {
    struct Folder {
        std::string models, textures;
    };
    const Folder folders[] = {{"Data/scenes/game/models.txt", "Data/scenes/game/textures.txt"},
                              {"Data/scenes/menu/models.txt", "Data/scenes/menu/textures.txt"},
                              {"Data/cursors/models.txt", "Data/cursors/textures.txt"}};
    // For each of the three scene folders, every listed model must exist under Data/models, parse,
    // and use only textures that the folder preloads.
    for (const Folder& f : folders) {
        const std::vector<std::string> tex = listedTextures(f.textures);
        const std::set<std::string> textures(tex.begin(), tex.end());
        for (const std::string& name : fileLines(f.models)) {
            SCOPED_TRACE(name);
            const std::string path = "Data/models/" + name;
            ASSERT_TRUE(fileExists(path));
            FP5Model model;
            unsigned failedLine = 0;
            // On a parse failure, failedLine names the line of the model file that stopped it.
            ASSERT_TRUE(parseFP5(readFile(path), model, failedLine)) << "line " << failedLine;
            EXPECT_GT(model.meshCount(), 0);
            for (const Mesh& mesh : model.meshes) {
                EXPECT_GT(mesh.triangleCount(), 0);
                ASSERT_GE(mesh.materialId, 0);
                ASSERT_LT(mesh.materialId, model.materialCount());
                for (const Triangle& t : mesh.triangles)
                    for (int k = 0; k < 3; ++k) {
                        const float* n = t.normals[k];
                        // Each corner normal must have unit length within 1e-3, and each vertex
                        // and texture-coordinate index must be below the model's counts.
                        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-3f);
                        EXPECT_LT(t.vertexIndices[k], static_cast<unsigned>(model.vertexCount()));
                        EXPECT_LT(t.texCoordIndices[k], static_cast<unsigned>(model.texCoordCount()));
                    }
            }
            // Material textures resolve through the folder's own preload list.
            for (const Material& m : model.materials) {
                for (const std::string& t : {m.textureNames[0], m.bumpName}) {
                    // The name "*" is skipped; only the first texture name and the bump name are
                    // checked.
                    if (t != "*") {
                        EXPECT_EQ(textures.count(t), 1u) << t << " is not preloaded by " << f.textures;
                    }
                }
            }
        }
    }
}

TEST(ShippedTextures, EveryListedTextureDecodes) {
    for (const char* list :
         {"Data/scenes/game/textures.txt", "Data/scenes/menu/textures.txt", "Data/cursors/textures.txt"})
        for (const std::string& name : listedTextures(list)) {
            int w = 0, h = 0;
            EXPECT_TRUE(decodes("Data/textures/" + name, w, h)) << name;
        }
    // The table's own textures, which the table binds by these names.
    std::set<std::string> game;
    for (auto& n : listedTextures("Data/scenes/game/textures.txt"))
        game.insert(n);
    // The table textures must be in the game scene's list, because the table binds them by name.
    for (const char* name :
         {"table/table.bmp", "table/table_NRM.bmp", "table/wall.jpg", "table/wall_NRM.jpg"})
        EXPECT_EQ(game.count(name), 1u) << name;
}

TEST(ShippedTextures, EveryFileUnderTexturesIsUsedAndDecodes) {
    // Collect every name the scene lists and the interface files mention.
    std::set<std::string> used;
    for (const char* list :
         {"Data/scenes/game/textures.txt", "Data/scenes/menu/textures.txt", "Data/cursors/textures.txt"})
        for (auto& n : listedTextures(list))
            used.insert("Data/textures/" + n);
    for (const std::string& f : listFiles("Data/interface")) {
        const std::string text = readFile("Data/interface/" + f);
        // Takes each quoted string in the interface files that starts with 'Data/, from after the
        // opening quote up to the next quote.
        for (size_t p = text.find("'Data/"); p != std::string::npos; p = text.find("'Data/", p + 1))
            used.insert(text.substr(p + 1, text.find('\'', p + 1) - p - 1));
    }
    for (const std::string& f : listFiles("Data/textures")) {
        const std::string path = "Data/textures/" + f;
        // Every file in the folder must be among the used names, so a texture nothing refers to
        // fails here.
        EXPECT_EQ(used.count(path), 1u) << path << " is shipped but never used";
        int w = 0, h = 0;
        EXPECT_TRUE(decodes(path, w, h)) << path;
    }
    for (const std::string& path : used) {
        // 14 is the length of "Data/textures/". Interface files may name other Data paths, and
        // only the texture paths must exist.
        if (path.compare(0, 14, "Data/textures/") == 0) {
            EXPECT_TRUE(fileExists(path)) << path;
        }
    }
}

namespace {

// Holds what readWav finds: the format fields from the fmt chunk and the data chunk as 16-bit
// samples.
struct Wav {
    int channels = 0, rate = 0, bits = 0;
    std::vector<int16_t> samples;
};

bool readWav(const std::string& path, Wav& wav) {
    const std::string b = readFile(path);
    // Files under 44 bytes, or without RIFF at offset 0 and WAVE at offset 8, are refused.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return false;
    // These are little-endian reads: u16 joins two bytes, and u32 joins two u16 values.
    auto u16 = [&](size_t p) {
        return static_cast<int>(static_cast<unsigned char>(b[p]) | static_cast<unsigned char>(b[p + 1]) << 8);
    };
    auto u32 = [&](size_t p) { return static_cast<size_t>(u16(p)) | static_cast<size_t>(u16(p + 2)) << 16; };
    // Chunks start after the 12-byte RIFF header. Each has a 4-byte id and a 4-byte length, and
    // the loop stops when fewer than 8 bytes remain.
    for (size_t p = 12; p + 8 <= b.size();) {
        const std::string id = b.substr(p, 4);
        const size_t len = u32(p + 4);
        if (id == "fmt ") {
            // In fmt, the channel count, sample rate and bits per sample sit 2, 4 and 14 bytes
            // into the chunk body.
            wav.channels = u16(p + 10);
            wav.rate = static_cast<int>(u32(p + 12));
            wav.bits = u16(p + 22);
        } else if (id == "data") {
            // A data chunk that claims more bytes than the file holds makes the read fail.
            if (p + 8 + len > b.size())
                return false;
            // Samples are read as 16-bit whatever the bits field says, and the test checks that
            // field separately; an odd final byte is ignored.
            for (size_t i = 0; i + 1 < len; i += 2)
                wav.samples.push_back(static_cast<int16_t>(u16(p + 8 + i)));
        }
        // Chunk bodies are padded to an even length, so after a chunk of length 7 the next one
        // starts 8 + 7 + 1 bytes on.
        p += 8 + len + (len & 1);
    }
    return wav.channels > 0 && !wav.samples.empty();
}

} // namespace

TEST(ShippedSounds, EffectsAreShortCleanPcm) {
    for (const char* path : {"Data/Sound/click.wav", "Data/Sound/dib_dib.wav", "Data/Sound/mine.wav"}) {
        SCOPED_TRACE(path);
        Wav wav;
        ASSERT_TRUE(readWav(path, wav));
        EXPECT_EQ(wav.bits, 16);
        EXPECT_EQ(wav.channels, 1);
        // With mono sound the sample count equals the frame count, so 4410 samples at 44100 Hz is
        // 0.1 s.
        const double seconds = static_cast<double>(wav.samples.size()) / wav.rate;
        EXPECT_GT(seconds, 0.02);
        EXPECT_LT(seconds, 0.5);
        int peak = 0;
        for (int16_t s : wav.samples)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_LT(peak, 32000) << "clipping";
        EXPECT_GT(peak, 8000) << "too quiet to hear";
        // Starts and ends silently, so playing it does not pop.
        EXPECT_LT(std::abs(wav.samples.front()), 500);
        EXPECT_LT(std::abs(wav.samples.back()), 500);
    }
}

TEST(ShippedSounds, EffectsDecodeWithTheWavLoaderTheGameUses) {
    for (const char* path : {"Data/Sound/click.wav", "Data/Sound/dib_dib.wav", "Data/Sound/mine.wav"}) {
        PcmSound sound;
        std::string reason;
        ASSERT_TRUE(decodeWav(path, sound, reason)) << path << ": " << reason;
        EXPECT_EQ(sound.format, AL_FORMAT_MONO16) << path;
        EXPECT_EQ(sound.rate, 44100) << path;
        EXPECT_FALSE(sound.samples.empty()) << path;
    }
}

TEST(ShippedSounds, MusicTracksAreOggVorbisStreams) {
    for (const char* path : {"Data/Sound/menu_theme.ogg", "Data/Sound/match_theme.ogg"}) {
        SCOPED_TRACE(path);
        OggVorbis_File vf;
        ASSERT_EQ(ov_fopen(path, &vf), 0);
        vorbis_info* info = ov_info(&vf, -1);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->channels, 2);
        const double seconds = ov_time_total(&vf, -1);
        EXPECT_GT(seconds, 5.0);
        // Longer than the five stream buffers of 10024 bytes, so it really streams.
        EXPECT_GT(ov_pcm_total(&vf, -1) * 4, 5 * 10024);
        char buf[4096];
        int section = 0;
        long total = 0, got;
        // Reads little-endian signed 16-bit PCM (the 0, 2 and 1 arguments) until ov_read returns 0
        // at the end of the stream or a negative number on error.
        while ((got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0)
            total += got;
        EXPECT_EQ(got, 0);
        // Two channels of two bytes each make four bytes per sample frame, so the bytes read must
        // equal the frame total times four.
        EXPECT_EQ(total, ov_pcm_total(&vf, -1) * 4);
        ov_clear(&vf);
    }
}

TEST(ShippedVideo, IntroNamedByTheVideoScreenDecodes) {
    const std::string text = readFile("Data/interface/videomenu.txt");
    const size_t p = text.find("Path = '");
    ASSERT_NE(p, std::string::npos);
    // Takes the text between "Path = '", which is 8 characters long, and the next quote.
    const std::string path = text.substr(p + 8, text.find('\'', p + 8) - p - 8);
    VideoDecoder decoder;
    std::string reason;
    ASSERT_EQ(decoder.open(path, reason), VideoDecoder::Result::Opened) << reason;
    EXPECT_EQ(decoder.width(), 640);
    EXPECT_EQ(decoder.height(), 480);
    // A few seconds long, 40 ms a frame.
    EXPECT_EQ(decoder.frameDuration(), 40);
    // At 40 ms a frame, 2 to 10 seconds means 50 to 250 frames.
    EXPECT_GE(decoder.frameCount() * decoder.frameDuration(), 2000);
    EXPECT_LE(decoder.frameCount() * decoder.frameDuration(), 10000);
    // Every frame the file claims is really there: the last one decodes as itself.
    ASSERT_NE(decoder.frame(decoder.frameCount() - 1), nullptr);
    // After the last frame is asked for, decodedIndex must equal its index.
    EXPECT_EQ(decoder.decodedIndex(), decoder.frameCount() - 1);
    // The first frames are dark and the title frames are not: the animation moves.
    const int bytes = decoder.rowBytes() * decoder.height();
    auto brightness = [&](int index) {
        const unsigned char* px = decoder.frame(index);
        long sum = 0;
        for (int i = 0; i < bytes; ++i)
            sum += px[i];
        return sum / bytes;
    };
    // The frame three quarters of the way through must average more than 5 above the first frame.
    EXPECT_GT(brightness(decoder.frameCount() * 3 / 4), brightness(0) + 5);
}
