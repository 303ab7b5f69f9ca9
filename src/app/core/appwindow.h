// The window record: window handles, client size and the user settings of
// config.ini. One global instance, appWindow.
#pragma once

#include <cstdint>
#include <string>

// Window-class data ("OpenGL" for the game window).
struct ClassInfo {
    void* instance = nullptr;
    const char* className = "OpenGL";
};

struct AppWindow {
    // Platform handles; opaque here so that the record carries no SDL types.
    void* window = nullptr;           // the top-level window, null when absent
    void* deviceContext = nullptr;    // the window's drawable surface
    void* renderingContext = nullptr; // the OpenGL context
    const ClassInfo* classInfo = nullptr;

    std::int32_t width = 0;      // client width, replaced on every resize ("width", 800)
    std::int32_t height = 0;     // client height, replaced on every resize ("height", 600)
    std::int32_t bits = 0;       // colour depth ("bits", 32)
    std::int32_t fullscreen = 0; // 1 = full screen; 0 once a mode switch failed ("fullscreen", 0)

    bool active = false;     // frames are drawn and presented only while true
    bool cursorShown = true; // system mouse cursor visible

    std::int32_t windowX = 0; // screen position of the client area's top-left corner
    std::int32_t windowY = 0;
    std::int32_t halfWidth = 0; // width >> 1 right after the settings are read; not updated on resize
    std::int32_t halfHeight = 0;

    // User settings. The start values below are what an unreadable number leaves
    // in place; the defaults for missing keys are in properties.h.
    bool vertSync = false;          // "vertsync"
    bool smooth = false;            // "smooth": multisampling while the 3D scene is drawn
    float mouseSens = 0.0f;         // "mousesens"
    float camSpeed = 0.0f;          // "camspeed"
    bool friction = false;          // "friction"
    double mu = 0.5;                // "Mu"
    double restitution = 1.15;      // "Restitution"; always > -1 after readSettings
    std::string serverAddr;         // "serverAddr"
    std::string serverPort;         // "serverPort", kept as text
    std::string timeServer;         // "timeServer": host or host:port; empty: the game server
    std::int32_t lightOptions = 0;  // "lightOptions", 0..2
    std::int32_t soundVolume = 100; // "soundVolume", 0..100: effects
    std::int32_t musicVolume = 70;  // "musicVolume", 0..100: the menu theme
    bool matchMusic = false;        // "matchMusic": the match's own track during a match
    std::string lastLogin;          // "lastLogin": the login name the login screen starts with
    bool showFps = false;           // "showFps": the frame-rate line; F12 toggles it for the run
};

extern AppWindow appWindow;
