// zelvik-contentgen: writes the game's Data/ tree (all but the shader programs)
// and the program icons under packaging/icons/.
// Usage: zelvik-contentgen <repository root> [--no-video]
#include <cstdio>
#include <cstring>
#include <exception>

#include "output.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <repository root> [--no-video]\n", argv[0]);
        return 2;
    }
    bool video = !(argc > 2 && std::strcmp(argv[2], "--no-video") == 0);
    try {
        contentgen::Output out(argv[1]);
        contentgen::generateScenes(out);
        contentgen::generateGameFiles(out);
        contentgen::generateModels(out);
        contentgen::generateTextures(out);
        contentgen::generateInterfaces(out);
        contentgen::generateSounds(out);
        if (video)
            contentgen::generateVideo(out);
        contentgen::generateIcons(out);
        std::printf("wrote %zu files under %s\n", out.written().size(), out.root().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvik-contentgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
