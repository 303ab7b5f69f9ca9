/*
 * Checks the form of login names, passwords and chat lines, and derives the case-folded key that
 * keeps names unique. Every check works on bytes, not characters.
 */
#include "server/names.h"

bool validLoginName(const std::string& name) {
    if (name.empty() || name.size() > 24)
        return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool validPassword(const std::string& password) {
    return !password.empty() && password.size() <= 128;
}

std::string chatRefusal(const std::string& text, size_t maxBytes) {
    if (text.empty())
        return "Empty chat line refused";
    if (text.size() > maxBytes)
        return "Chat line too long (at most " + std::to_string(maxBytes) + " bytes)";
    // Bytes are read unsigned, so UTF-8 bytes of 0x80 and above pass, while tab and newline are
    // refused.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return "Chat line with control characters refused";
    return std::string();
}

std::string nameKey(const std::string& name) {
    std::string k = name;
    // Only ASCII A-Z are folded, so "Ana" and "ANA" share the key "ana".
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return k;
}
