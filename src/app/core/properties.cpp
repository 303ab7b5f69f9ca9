#include "app/core/properties.h"

#include "app/core/appwindow.h"
#include "base/log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Spaces and tabs only: other white space is part of keys and values.
std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

template <typename T> bool readLeadingNumber(const std::string& text, T& out) {
    std::istringstream in(text);
    T value{};
    if (!(in >> value))
        return false; // also overflow: keep what was there
    out = value;
    return true;
}

template <typename T> void getNumber(const Properties& p, const std::string& key, T& field, T def) {
    const std::string* v = p.find(key);
    if (!v) {
        field = def;
        return;
    }
    readLeadingNumber(*v, field);
}
} // namespace

bool Properties::load(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return false; // opens on POSIX, but cannot be read
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    parse(in);
    return true;
}

void Properties::parse(std::istream& in) {
    std::string line;
    bool cut = false;
    std::istreambuf_iterator<char> it(in), end;
    std::size_t read = 0;
    for (; it != end; ++it) {
        if (++read > maxFile) {
            mainLog.writeWarning("%s, line %i\nSettings file larger than %zu bytes; the rest is ignored",
                                 __FILE__, __LINE__, maxFile);
            return;
        }
        char c = *it;
        if (c == '\n') {
            parseLine(line);
            line.clear();
            cut = false;
        } else if (!cut) {
            line.push_back(c);
            // One byte over the limit so that a trailing carriage return still fits.
            if (line.size() > maxLine + 1) {
                line.resize(maxLine + 1);
                cut = true;
            }
        }
    }
    if (!line.empty())
        parseLine(line);
}

void Properties::parseLine(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > maxLine)
        line.resize(maxLine);
    if (line.size() <= 2 || line[0] == '#')
        return;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    values_[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
}

bool Properties::has(const std::string& key) const {
    return values_.count(key) != 0;
}

const std::string* Properties::find(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

void Properties::get(const std::string& key, std::int32_t& field, std::int32_t def) const {
    getNumber(*this, key, field, def);
}

void Properties::get(const std::string& key, float& field, float def) const {
    getNumber(*this, key, field, def);
}

void Properties::get(const std::string& key, double& field, double def) const {
    getNumber(*this, key, field, def);
}

void Properties::get(const std::string& key, bool& field, bool def) const {
    const std::string* v = find(key);
    field = v ? (*v == "true" || *v == "1") : def;
}

void Properties::get(const std::string& key, std::string& field, const std::string& def) const {
    const std::string* v = find(key);
    field = v ? *v : def;
}

const std::vector<SettingKey>& settingKeys() {
    static const std::vector<SettingKey> keys = {
        {"width", "800", "client width of the window in pixels"},
        {"height", "600", "client height of the window in pixels"},
        {"bits", "32", "colour depth"},
        {"fullscreen", "0", "1 = full screen"},
        {"vertsync", "false", "true or 1: wait for the vertical retrace"},
        {"smooth", "false", "true or 1: multisampling"},
        {"mousesens", "0.1", "mouse-look sensitivity"},
        {"camspeed", "500.0", "keyboard camera speed"},
        {"serverAddr", "127.0.0.1", "game server host"},
        {"serverPort", "9999", "game server port"},
        {"timeServer", "", "time server: host or host:port; empty: the game server itself"},
        {"lightOptions", "0", "lighting quality 0..2"},
        {"friction", "true", "true or 1: rolling friction in the match"},
        {"Mu", "15.0", "friction coefficient"},
        {"Restitution", "1.0", "collision restitution, above -1"},
        {"soundVolume", "100", "volume of the sound effects, 0..100"},
        {"musicVolume", "70", "volume of the music, 0..100"},
        {"matchMusic", "false", "true or 1: music during a match too"},
        {"lastLogin", "", "the login name last used, offered by the login screen"},
        {"showFps", "false", "true or 1: show the frame rate in the top-left corner (F12 toggles it)"},
    };
    return keys;
}

bool readSettings(AppWindow& w, const char* path) {
    Properties p;
    if (!p.load(path)) {
        mainLog.writeError("%s, line %i\nCouldn't open file: %s\n", __FILE__, __LINE__, path);
        return false;
    }
    p.get("width", w.width, 800);
    p.get("height", w.height, 600);
    p.get("bits", w.bits, 32);
    p.get("fullscreen", w.fullscreen, 0);
    p.get("vertsync", w.vertSync, false);
    p.get("smooth", w.smooth, false);
    p.get("mousesens", w.mouseSens, 0.1f);
    p.get("camspeed", w.camSpeed, 500.0f);
    p.get("serverAddr", w.serverAddr, "127.0.0.1");
    p.get("serverPort", w.serverPort, "9999");
    p.get("timeServer", w.timeServer, "");
    p.get("lightOptions", w.lightOptions, 0);
    if (w.lightOptions < 0)
        w.lightOptions = 0;
    if (w.lightOptions > 2)
        w.lightOptions = 2;
    p.get("friction", w.friction, true);
    p.get("Mu", w.mu, 15.0);
    p.get("Restitution", w.restitution, 1.0);
    if (!(w.restitution > restitutionLimit)) {
        mainLog.writeWarning("%s, line %i\nRestitution %g is not above -1; using %g", __FILE__, __LINE__,
                             w.restitution, restitutionFallback);
        w.restitution = restitutionFallback;
    }
    p.get("soundVolume", w.soundVolume, 100);
    w.soundVolume = w.soundVolume < 0 ? 0 : w.soundVolume > 100 ? 100 : w.soundVolume;
    p.get("musicVolume", w.musicVolume, 70);
    w.musicVolume = w.musicVolume < 0 ? 0 : w.musicVolume > 100 ? 100 : w.musicVolume;
    p.get("matchMusic", w.matchMusic, false);
    p.get("lastLogin", w.lastLogin, "");
    p.get("showFps", w.showFps, false);
    w.halfWidth = w.width >> 1;
    w.halfHeight = w.height >> 1;
    return true;
}
