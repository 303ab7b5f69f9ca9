/*
 * Holds the settings table and moves values between it and the window record. Each row names its
 * AppWindow field through a member pointer of that field's type, built by field. settingText and
 * setSetting test those pointers in a fixed order and use the first one that is set. The table is
 * a function-local static built on first use, so the row pointers that findSetting returns stay
 * valid until the program ends.
 */
#include "app/core/settingstable.h"

#include <sstream>
#include <type_traits>

namespace {
// The row's field, in the pointer of its type.
template <typename F> SettingField field(F AppWindow::*f) {
    // F picks the pointer at compile time. A type other than the first four must be std::string,
    // or the assignment to s.text does not compile.
    SettingField s;
    if constexpr (std::is_same_v<F, std::int32_t>)
        s.whole = f;
    else if constexpr (std::is_same_v<F, float>)
        s.single = f;
    else if constexpr (std::is_same_v<F, double>)
        s.real = f;
    else if constexpr (std::is_same_v<F, bool>)
        s.flag = f;
    else
        s.text = f;
    return s;
}

template <typename T> void readLeadingNumber(const std::string& text, T& out) {
    std::istringstream in(text);
    // The value goes into a local first, so a failed read such as "abc" leaves out as it was.
    // Reading stops at the first character that does not fit: "42abc" gives 42, and "3.7" read
    // into an integer gives 3.
    T value{};
    if (in >> value) // also overflow: keep what was there
        out = value;
}

// Default stream formatting uses six significant digits: 0.1 gives "0.1", 500.0 gives "500" and
// 1234567.0 gives "1.23457e+06".
template <typename T> std::string numberText(T v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

using R = SettingRule;
using T = SettingTakes;
} // namespace

const std::vector<SettingKey>& settingKeys() {
    // Rows that end before the takes value stay NotShown and are left off the Options screen:
    // bits, friction, Mu, Restitution and showFps. Only lightOptions and the two volumes clamp on
    // read.
    static const std::vector<SettingKey> keys = {
        {"width", "800", "client width of the window in pixels", field(&AppWindow::width), R::Whole,
         "The window width", minWindowWidth, 16384, false, T::Window},
        {"height", "600", "client height of the window in pixels", field(&AppWindow::height), R::Whole,
         "The window height", minWindowHeight, 16384, false, T::Window},
        {"bits", "32", "colour depth", field(&AppWindow::bits), R::ColourDepth, "The colour depth"},
        {"fullscreen", "0", "1 = full screen", field(&AppWindow::fullscreen), R::ZeroOrOne, "Full screen", 0,
         1, false, T::NextStart},
        {"vertsync", "false", "true or 1: wait for the vertical retrace", field(&AppWindow::vertSync),
         R::Flag, nullptr, 0, 0, false, T::AtOnce},
        {"smooth", "false", "true or 1: multisampling", field(&AppWindow::smooth), R::Flag, nullptr, 0, 0,
         false, T::AtOnce},
        {"mousesens", "0.1", "mouse-look sensitivity", field(&AppWindow::mouseSens), R::RealAbove,
         "The mouse sensitivity", 0, 10, false, T::AtOnce},
        {"camspeed", "500.0", "keyboard camera speed", field(&AppWindow::camSpeed), R::RealAbove,
         "The camera speed", 0, 10000, false, T::AtOnce},
        {"serverAddr", "127.0.0.1", "game server host", field(&AppWindow::serverAddr), R::Host,
         "The server address", 0, 0, false, T::AtOnce},
        {"serverPort", "9999", "game server port", field(&AppWindow::serverPort), R::Port, "The server port",
         1, 65535, false, T::AtOnce},
        {"timeServer", "", "time server: host or host:port; empty: the game server itself",
         field(&AppWindow::timeServer), R::HostAndPort, "The time server", 0, 0, false, T::AtOnce},
        {"lightOptions", "0", "lighting quality 0..2", field(&AppWindow::lightOptions), R::Whole,
         "The lighting quality", 0, 2, true, T::AtOnce},
        {"friction", "true", "true or 1: rolling friction in the match", field(&AppWindow::friction),
         R::Flag},
        {"Mu", "15.0", "friction coefficient", field(&AppWindow::mu), R::Real, "The friction coefficient", 0,
         1000},
        {"Restitution", "1.0", "collision restitution, above -1", field(&AppWindow::restitution),
         R::RealAbove, "The restitution", -1, 10},
        {"soundVolume", "100", "volume of the sound effects, 0..100", field(&AppWindow::soundVolume),
         R::Whole, "The sound volume", 0, 100, true, T::AtOnce},
        {"musicVolume", "70", "volume of the music, 0..100", field(&AppWindow::musicVolume), R::Whole,
         "The music volume", 0, 100, true, T::AtOnce},
        {"matchMusic", "false", "true or 1: music during a match too", field(&AppWindow::matchMusic), R::Flag,
         nullptr, 0, 0, false, T::AtOnce},
        {"lastLogin", "", "the login name last used, offered by the login screen",
         field(&AppWindow::lastLogin), R::LoginName, "The login name", 0, 24, false, T::AtOnce},
        {"showFps", "false", "true or 1: show the frame rate in the top-left corner (F12 toggles it)",
         field(&AppWindow::showFps), R::Flag},
    };
    return keys;
}

const SettingKey* findSetting(const std::string& key) {
    // The search is a linear scan with exact, case-sensitive comparison, so "mu" does not find the
    // row "Mu".
    for (const SettingKey& k : settingKeys())
        if (key == k.key)
            return &k;
    return nullptr;
}

std::string settingText(const AppWindow& w, const SettingKey& s) {
    const SettingField& f = s.field;
    // Flags are written as the words true and false, even when the file had 1 or 0.
    if (f.whole)
        return std::to_string(w.*f.whole);
    if (f.single)
        return numberText(w.*f.single);
    if (f.real)
        return numberText(w.*f.real);
    if (f.flag)
        return w.*f.flag ? "true" : "false";
    return w.*f.text;
}

void setSetting(AppWindow& w, const SettingKey& s, const std::string& value) {
    const SettingField& f = s.field;
    if (f.whole) {
        readLeadingNumber(value, w.*f.whole);
        if (s.clampOnRead) {
            const auto low = static_cast<std::int32_t>(s.low), high = static_cast<std::int32_t>(s.high);
            // Clamping runs even when the read failed and the field kept its old value. For
            // soundVolume, "150" becomes 100 and "-5" becomes 0.
            w.*f.whole = w.*f.whole < low ? low : w.*f.whole > high ? high : w.*f.whole;
        }
    } else if (f.single) {
        readLeadingNumber(value, w.*f.single);
    } else if (f.real) {
        readLeadingNumber(value, w.*f.real);
    } else if (f.flag) {
        // Anything other than "true" or "1" clears the flag, including "yes" and the empty text.
        w.*f.flag = value == "true" || value == "1";
    } else {
        w.*f.text = value;
    }
}
