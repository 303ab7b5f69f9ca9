// Window messages with the meanings and numbers the game's window procedure
// uses; the platform layer turns system events into these.
#pragma once

#include <cstdint>

constexpr unsigned WM_MOVE = 0x0003;     // lParam: client x (low word), y (high word)
constexpr unsigned WM_SIZE = 0x0005;     // lParam: client width (low), height (high)
constexpr unsigned WM_ACTIVATE = 0x0006; // wParam: state (low), minimised flag (high)
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_QUIT = 0x0012;    // wParam: exit code
constexpr unsigned WM_KEYDOWN = 0x0100; // wParam: virtual-key code
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_CHAR = 0x0102;       // wParam: Windows-1251 byte
constexpr unsigned WM_SYSCOMMAND = 0x0112; // wParam: SC_* command
constexpr unsigned WM_TIMER = 0x0113;      // wParam: timer id
constexpr unsigned WM_MOUSEMOVE = 0x0200;  // lParam: x (low), y (high), client pixels
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_ENTERSIZEMOVE = 0x0231;
constexpr unsigned WM_EXITSIZEMOVE = 0x0232;

constexpr unsigned WA_INACTIVE = 0;
constexpr unsigned WA_ACTIVE = 1;

constexpr unsigned SC_SCREENSAVE = 0xF140;
constexpr unsigned SC_MONITORPOWER = 0xF170;

struct WindowMessage {
    unsigned message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

constexpr unsigned loWord(std::uintptr_t v) {
    return static_cast<unsigned>(v & 0xFFFF);
}
constexpr unsigned hiWord(std::uintptr_t v) {
    return static_cast<unsigned>((v >> 16) & 0xFFFF);
}
constexpr std::intptr_t makeLParam(int low, int high) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(low) & 0xFFFF) |
                                      ((static_cast<std::uint32_t>(high) & 0xFFFF) << 16));
}
constexpr std::uintptr_t makeWParam(unsigned low, unsigned high) {
    return static_cast<std::uintptr_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
