// Shared helpers of the content tests: file listing and a capture of the main log.
#pragma once
#include <string>
#include <vector>

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Regular files below a folder, as paths relative to it, sorted.
std::vector<std::string> listFiles(const std::string& folder);
// Non-empty lines of a text file.
std::vector<std::string> fileLines(const std::string& path);

// Sends the main log to a temporary file while alive; messages() is what was logged.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string messages() const;

private:
    std::string path_;
};
