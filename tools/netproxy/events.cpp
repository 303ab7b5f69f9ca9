/*
 * Writes events as single-line JSON objects and escapes text for use inside them.
 */
#include "events.h"

std::string Events::quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void Events::emit(const char* ev, const std::string& fields) {
    std::fprintf(out_, "{\"ev\":\"%s\"%s%s}\n", ev, fields.empty() ? "" : ",", fields.c_str());
    std::fflush(out_);
}
