// Sends the main log to a private file for the life of the object, so that a
// test can check which lines were written.
#pragma once

#include "base/log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class LogCapture {
public:
    LogCapture() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("zelvik-netlog-" + std::to_string(getpid()) + "-" + std::to_string(counter()++) + ".html"))
                    .string();
        mainLog.open(path_.c_str());
    }
    ~LogCapture() {
        mainLog.close();
        std::remove(path_.c_str());
    }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }
    size_t count(const std::string& line) const {
        std::string t = text();
        size_t n = 0;
        for (size_t p = t.find(line); p != std::string::npos; p = t.find(line, p + 1))
            ++n;
        return n;
    }

private:
    static int& counter() {
        static int c = 0;
        return c;
    }
    std::string path_;
};
