// The proxy's report: one JSON object per line on standard output, flushed at
// once so that a test reading the pipe sees each event as it happens.
#pragma once

#include <cstdio>
#include <string>

class Events {
public:
    explicit Events(std::FILE* out) : out_(out) {}
    // fields: the members after "ev", already JSON, e.g. "\"port\":5" (may be empty).
    void emit(const char* ev, const std::string& fields = std::string());

    static std::string quote(const std::string& text);

private:
    std::FILE* out_;
};
