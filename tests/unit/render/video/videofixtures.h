// Small AVI files written at test time, with a picture that shows orientation,
// channel order and the frame's index.
#pragma once

#include <string>

// The test picture, width x height, for frame i (top-down rows, RGB):
// top-left quarter red, top-right green, bottom-left blue, bottom-right a gray
// whose level is indexGray(i).
struct TestPicture {
    static int indexGray(int frame) { return (10 + 2 * frame) % 256; }
    static void rgbAt(int frame, int x, int y, int width, int height, unsigned char rgb[3]);
};

enum class FixtureCodec { Raw, Mjpeg, Mpeg4 };

// Writes frames of the test picture at fps frames per second. False when the
// local FFmpeg cannot write it.
bool writeTestVideo(const std::string& path, int width, int height, int frames, int fps, FixtureCodec codec);

std::string makeVideoTempDir();
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
