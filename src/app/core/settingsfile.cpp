/*
 * Checks, merges and writes the text of config.ini. mergeSettings builds the value map from three
 * sources in turn: the table defaults, the pairs in the existing text, and key=value arguments.
 * rewriteSettings turns that map back into file text, keeping the existing lines and adding what
 * is missing at the end. writeSettingsText then puts the text on disk through a temporary file and
 * a rename. checkSettingValue judges one value against its table row, using the small checkers in
 * the anonymous namespace.
 */
#include "app/core/settingsfile.h"

#include "app/core/properties.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {
// Room on a line for a key and its value as the writer puts them ("key = value").
bool fitsOnALine(const std::string& key, const std::string& value) {
    // The 3 counts the " = " the writer puts between key and value. A value holding '\r' or '\n'
    // would split into two lines, so it is refused whatever its length.
    return value.find_first_of("\r\n") == std::string::npos &&
           key.size() + value.size() + 3 <= Properties::maxLine;
}

// A whole-text integer, no signs or spaces around it.
bool wholeInteger(const std::string& v, long& out) {
    // At most 9 characters keeps every accepted text inside a 32-bit long, so strtol cannot
    // overflow; "-99999999" and "999999999" are the extremes.
    if (v.empty() || v.size() > 9)
        return false;
    std::size_t i = v[0] == '-' ? 1 : 0;
    if (i == v.size())
        return false;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9')
            return false;
    out = std::strtol(v.c_str(), nullptr, 10);
    return true;
}

bool wholeNumber(const std::string& v, double& out) {
    // Only digits, '.', signs and exponent letters pass, so words such as inf or nan and hex forms
    // never reach strtod.
    if (v.empty() || v.size() > 32)
        return false;
    for (char c : v)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    char* end = nullptr;
    // errno is cleared because strtod sets ERANGE on overflow but does not reset it on success, so
    // "1e999" fails. "1-2" fails too, because end stops at the minus.
    errno = 0;
    out = std::strtod(v.c_str(), &end);
    return end && *end == '\0' && errno == 0;
}

std::string integerIn(const std::string& v, long lo, long hi, const char* what) {
    long n = 0;
    if (!wholeInteger(v, n))
        return std::string(what) + " must be a whole number";
    if (n < lo || n > hi)
        return std::string(what) + " must be from " + std::to_string(lo) + " to " + std::to_string(hi);
    return std::string();
}

// openLow refuses lo itself. With lo 0, hi 10 and openLow set, "0" gives "<what> must be above 0
// and at most 10", while "10" passes.
std::string numberIn(const std::string& v, double lo, double hi, const char* what, bool openLow = false) {
    double d = 0;
    if (!wholeNumber(v, d))
        return std::string(what) + " must be a number";
    if ((openLow ? d <= lo : d < lo) || d > hi) {
        std::ostringstream s;
        s << what << " must be " << (openLow ? "above " : "from ") << lo
          << (openLow ? " and at most " : " to ") << hi;
        return s.str();
    }
    return std::string();
}

bool isBool(const std::string& v) {
    return v == "true" || v == "false" || v == "1" || v == "0";
}

// A host name or address: letters, digits, dots, dashes, colons (IPv6).
bool plainHost(const std::string& v) {
    // Only the characters are checked, not how they are arranged.
    if (v.empty() || v.size() > 253)
        return false;
    for (char c : v)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == ':' || c == '_'))
            return false;
    return true;
}

std::string checkPort(const std::string& v, const char* what) {
    // Digits are checked first, so "-1" gets the digits-only refusal instead of a range refusal.
    // An empty text passes this loop and is refused by integerIn. Leading zeros pass: "0080" is
    // port 80.
    for (char c : v)
        if (c < '0' || c > '9')
            return std::string(what) + " must be digits only";
    return integerIn(v, 1, 65535, what);
}
// empty, host or host:port; an IPv6 address in brackets when it has a port.
std::string checkHostAndPort(const std::string& value, const std::string& label) {
    if (value.empty())
        return std::string();
    // The host is the text between '[' and the first ']'. "[::1]:8080" checks "::1" as host and
    // "8080" as port. "[]" fails because plainHost refuses an empty host.
    if (value[0] == '[') { // [IPv6] or [IPv6]:port
        std::size_t close = value.find(']');
        if (close == std::string::npos || !plainHost(value.substr(1, close - 1)))
            return label + " must be host or host:port";
        if (close + 1 == value.size())
            return std::string();
        if (value[close + 1] != ':')
            return label + " must be host or host:port";
        return checkPort(value.substr(close + 2), (label + "'s port").c_str());
    }
    // host or host:port; an IPv6 address without a port has several colons.
    std::size_t colon = value.rfind(':');
    // Exactly one colon means host:port. "::1" has its first and last colons in different places,
    // so it is checked whole as a host. A value ending in ':' leaves an empty port, which
    // checkPort refuses.
    if (colon != std::string::npos && value.find(':') == colon) {
        if (!plainHost(value.substr(0, colon)))
            return label + " must be host or host:port";
        return checkPort(value.substr(colon + 1), (label + "'s port").c_str());
    }
    return plainHost(value) ? std::string() : label + " must be host or host:port";
}
} // namespace

// Later sources win over earlier ones. Keys from the existing text that the game does not read are
// kept, so the writer preserves them. A refused argument adds an error and leaves the earlier
// value, and the remaining arguments are still applied. Values are not checked against their rule
// here.
SettingsUpdate mergeSettings(const std::string& existing, const std::vector<std::string>& arguments) {
    SettingsUpdate u;
    for (const SettingKey& k : settingKeys())
        u.values[k.key] = k.defaultValue;
    Properties old;
    std::istringstream in(existing);
    old.parse(in);
    for (const auto& kv : old.values())
        u.values[kv.first] = kv.second;
    for (const std::string& arg : arguments) {
        std::size_t eq = arg.find('=');
        std::string key = eq == std::string::npos ? std::string() : Properties::trimSpaces(arg.substr(0, eq));
        std::string value =
            eq == std::string::npos ? std::string() : Properties::trimSpaces(arg.substr(eq + 1));
        if (key.empty()) {
            u.errors.push_back("'" + arg + "' is not key=value");
        } else if (!findSetting(key)) {
            u.errors.push_back("'" + key + "' is not a setting of the game");
        } else if (!fitsOnALine(key, value)) {
            u.errors.push_back("the value of '" + key + "' does not fit on one line");
        } else {
            u.values[key] = value;
        }
    }
    return u;
}

// An empty default is shown as "empty" in the comment line. Keys the table lacks follow without
// comments, in the map's sorted order.
std::string formatSettings(const std::map<std::string, std::string>& values) {
    std::ostringstream out;
    out << "# ZelvikFootball settings: key = value, one a line; lines starting with # are comments.\n";
    std::set<std::string> written;
    for (const SettingKey& k : settingKeys()) {
        auto it = values.find(k.key);
        out << "# " << k.meaning << " (default " << (*k.defaultValue ? k.defaultValue : "empty") << ")\n";
        out << k.key << " = " << (it == values.end() ? k.defaultValue : it->second) << "\n";
        written.insert(k.key);
    }
    for (const auto& kv : values) {
        // Keys the game does not read stay, so that nothing the user wrote is lost.
        if (!written.count(kv.first))
            out << kv.first << " = " << kv.second << "\n";
    }
    return out.str();
}

std::string rewriteSettings(const std::string& existing, const std::map<std::string, std::string>& values) {
    if (existing.find_first_not_of(" \t\r\n") == std::string::npos)
        return formatSettings(values);
    std::string out;
    out.reserve(existing.size() + 256);
    std::set<std::string> present;
    std::size_t pos = 0;
    // The text is split on '\n' only. A CRLF file keeps '\r' inside line, and a replaced line puts
    // it back. When the last line has no newline, pos moves past the end and the loop stops.
    while (pos < existing.size()) {
        std::size_t nl = existing.find('\n', pos);
        std::size_t end = nl == std::string::npos ? existing.size() : nl;
        std::string line = existing.substr(pos, end - pos);
        std::string key, old;
        // Lines that lineSetting rejects are copied unchanged. present stops a key seen here from
        // being appended again.
        if (Properties::lineSetting(line, key, old)) {
            auto it = values.find(key);
            // A line whose value stays is left as the user wrote it.
            if (it != values.end() && it->second != old) {
                const bool cr = !line.empty() && line.back() == '\r';
                line = key + " = " + it->second + (cr ? "\r" : "");
            }
            present.insert(key);
        }
        out += line;
        if (nl != std::string::npos)
            out += '\n';
        pos = end + 1;
    }
    // Known keys are appended in table order with their comment line, then the remaining keys in
    // map order. A key absent from values is never added.
    std::string added;
    for (const SettingKey& k : settingKeys()) {
        auto it = values.find(k.key);
        if (present.count(k.key) || it == values.end())
            continue;
        added += "# " + std::string(k.meaning) + " (default " + (*k.defaultValue ? k.defaultValue : "empty") +
                 ")\n";
        added += std::string(k.key) + " = " + it->second + "\n";
        present.insert(k.key);
    }
    for (const auto& kv : values)
        if (!present.count(kv.first))
            added += kv.first + " = " + kv.second + "\n";
    // Without this, the first appended line would join a final line that had no newline.
    if (!added.empty() && !out.empty() && out.back() != '\n')
        out += '\n';
    return out + added;
}

std::string checkSettingValue(const std::string& key, const std::string& value) {
    if (!fitsOnALine(key, value))
        return "The value does not fit on one line";
    const SettingKey* s = findSetting(key);
    if (!s)
        return std::string();
    const std::string label = s->label ? s->label : "";
    const long low = static_cast<long>(s->low), high = static_cast<long>(s->high);
    switch (s->rule) {
    case SettingRule::Whole:
        return integerIn(value, low, high, label.c_str());
    case SettingRule::Real:
        return numberIn(value, s->low, s->high, label.c_str());
    case SettingRule::RealAbove:
        return numberIn(value, s->low, s->high, label.c_str(), true);
    case SettingRule::Flag:
        // Flag rows have no label, so the key itself names the value in the refusal.
        return isBool(value) ? std::string() : "'" + key + "' must be true or false";
    case SettingRule::ZeroOrOne:
        return value == "0" || value == "1" ? std::string() : label + " must be 0 or 1";
    case SettingRule::ColourDepth:
        return value == "16" || value == "24" || value == "32" ? std::string()
                                                               : label + " must be 16, 24 or 32";
    case SettingRule::Host:
        return plainHost(value) ? std::string() : label + " must be a host name or an IP address";
    case SettingRule::Port:
        return checkPort(value, label.c_str());
    case SettingRule::HostAndPort:
        return checkHostAndPort(value, label);
    case SettingRule::LoginName:
        // high is the row's limit, 24 for lastLogin, counted in bytes, so UTF-8 letters reach it
        // sooner. Bytes below 32, tab included, are refused; bytes from 128 up pass.
        if (value.size() > static_cast<std::size_t>(high))
            return label + " is longer than " + std::to_string(high) + " characters";
        for (unsigned char c : value)
            if (c < 32)
                return label + " holds a character the file cannot keep";
        return std::string();
    }
    return std::string();
}

bool readSettingsText(const std::string& path, std::string& text) {
    text.clear();
    // Binary mode keeps the '\r' bytes, so rewriteSettings can write them back.
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    if (text.size() > Properties::maxFile)
        text.resize(Properties::maxFile);
    return true;
}

bool writeSettingsText(const std::string& path, const std::string& text, std::string& error) {
    // The temporary file sits beside path, so the rename stays within one directory. An earlier
    // leftover .tmp is overwritten by the "wb" open.
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        error = "can't write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // errno is saved right after fwrite, because fflush and fclose may change it. A later failure
    // replaces the saved errno with its own, and EIO is used when errno was left at zero.
    int writeErrno = errno;
    ok = std::fflush(f) == 0 && ok;
    if (!ok)
        writeErrno = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) {
        error = "can't write " + tmp + ": " + std::strerror(writeErrno ? writeErrno : EIO);
        std::remove(tmp.c_str());
        return false;
    }
    // Replace in one step so that the game never reads a half-written file.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "can't replace " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}
