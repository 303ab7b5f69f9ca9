// Shared pieces of the GUI tests: services without a window, a capture of the
// main log, and small helpers to load description texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/log.h"
#include "gui/guiservices.h"
#include "gui/interface.h"

class FakeVideo : public GuiVideo {
public:
    void advance(unsigned ms) override { advanced.push_back(ms); }
    unsigned uploadCurrentFrame() override { return 77; }
    int& loopCount() override { return loops; }
    std::vector<unsigned> advanced;
    int loops = 0;
};

class FakeServices : public GuiServices {
public:
    int windowWidth() override { return width; }
    int windowHeight() override { return height; }
    int mouseX() override { return mx; }
    int mouseY() override { return my; }
    bool leftButton() override { return left; }
    void toggleSystemCursor() override { cursorShown = !cursorShown; }

    // Every file gets its own texture name; "missing*" files fail.
    unsigned loadImage(const std::string& name) override { return textureOf(name, 100); }
    unsigned loadMask(const std::string& name) override { return textureOf(name, 500); }

    CRasterFont* defaultFont() override { return fontHandle(0); }
    CRasterFont* font(const std::string& face, int h) override {
        fontsAsked.push_back(face + "*" + std::to_string(h));
        return fontHandle(static_cast<int>(fontsAsked.size()));
    }
    int charWidth(CRasterFont*, unsigned char c) override {
        auto it = widths.find(c);
        return it == widths.end() ? 10 : it->second;
    }
    void playSound(const char* path) override { sounds.push_back(path); }
    std::unique_ptr<GuiVideo> openVideo(const std::string& path) override {
        videosOpened.push_back(path);
        if (path.find("missing") != std::string::npos)
            return nullptr;
        return std::make_unique<FakeVideo>();
    }

    // Fonts are never dereferenced here: any distinct address will do. A
    // screen asks for one per widget with a font; the shipped ones ask for
    // dozens.
    static constexpr int kFontSlots = 1024;
    static CRasterFont* fontHandle(int n) {
        return reinterpret_cast<CRasterFont*>(&fontSlots[n % kFontSlots]);
    }

    unsigned textureOf(const std::string& name, unsigned base) {
        if (name.compare(0, 7, "missing") == 0)
            return 0;
        auto& names = base == 100 ? images : masks;
        auto it = names.find(name);
        if (it != names.end())
            return it->second;
        const unsigned id = base + static_cast<unsigned>(names.size());
        names[name] = id;
        return id;
    }

    int width = 1600, height = 1200;
    int mx = 0, my = 0;
    bool left = false;
    bool cursorShown = true;
    std::map<std::string, unsigned> images, masks;
    std::vector<std::string> fontsAsked;
    std::map<unsigned char, int> widths;
    std::vector<std::string> sounds;
    std::vector<std::string> videosOpened;
    static char fontSlots[kFontSlots];
};

// Installs the fake services and sends the main log to a file the test reads.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        setGuiServices(&services);
        logPath = scratchPath("log.html");
        mainLog.open(logPath.c_str());
    }
    void TearDown() override {
        mainLog.close();
        setGuiServices(nullptr);
        std::remove(logPath.c_str());
        if (!lastPath.empty())
            std::remove(lastPath.c_str());
    }

    std::string log() const {
        std::ifstream in(logPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Number of times the text occurs in the log.
    int logCount(const std::string& text) const {
        const std::string l = log();
        int n = 0;
        for (size_t p = l.find(text); p != std::string::npos; p = l.find(text, p + 1))
            ++n;
        return n;
    }

    // A file of this test process: ctest runs the tests of one program side by side.
    static std::string scratchPath(const std::string& name) {
        return ::testing::TempDir() + "gui_" + std::to_string(getpid()) + "_" + name;
    }

    // Writes the text to a file and loads it into the screen.
    bool loadText(Interface& screen, const std::string& text, const std::string& name = "screen.txt") {
        lastPath = scratchPath(name);
        std::ofstream(lastPath, std::ios::binary) << text;
        return screen.loadInterface(lastPath);
    }

    // Moves the mouse and lets the screen find the widget under it.
    void moveTo(Interface& screen, int x, int y) {
        services.mx = x;
        services.my = y;
        screen.updateHover();
    }
    void click(Interface& screen, int x, int y) {
        moveTo(screen, x, y);
        services.left = true;
        screen.lButtonDown();
        screen.updateHover();
        services.left = false;
        screen.lButtonUp();
    }

    FakeServices services;
    std::string logPath;
    std::string lastPath;
};
