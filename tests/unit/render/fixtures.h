// Small image files written by the tests themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A scratch folder removed with its files at the end of the test.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the XXXXXX in place; if it fails, files go straight into /tmp.
        char pattern[] = "/tmp/rcore-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~TempDir() {
        // Only paths handed out by file() or write() are removed, and rmdir fails if anything else
        // was left in the folder.
        for (const std::string& f : files_)
            std::remove(f.c_str());
        rmdir(path_.c_str());
    }
    // Builds and registers the path without creating the file.
    std::string file(const std::string& name) {
        std::string p = path_ + "/" + name;
        files_.push_back(p);
        return p;
    }
    // The path is returned and registered even when fopen fails; empty data gives an empty file.
    std::string write(const std::string& name, const Bytes& data) {
        std::string p = file(name);
        if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
            if (!data.empty())
                std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
        }
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// An 18-byte TGA header followed by the identifier and the given data.
inline Bytes tgaFile(int type, int width, int height, int bits, const Bytes& data,
                     const std::string& id = "") {
    // Byte 0 is the identifier length, byte 2 the image type, bytes 12 to 15 width and height low
    // byte first, byte 16 the bits per pixel; the rest stay zero. Width 300 becomes 44 then 1.
    Bytes b = {static_cast<unsigned char>(id.size()),
               0,
               static_cast<unsigned char>(type),
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               static_cast<unsigned char>(width & 255),
               static_cast<unsigned char>(width >> 8),
               static_cast<unsigned char>(height & 255),
               static_cast<unsigned char>(height >> 8),
               static_cast<unsigned char>(bits),
               0};
    for (char c : id)
        b.push_back(static_cast<unsigned char>(c));
    for (unsigned char c : data)
        b.push_back(c);
    return b;
}
