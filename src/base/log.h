// HTML log files: the main log "log.html" and the physics log "log_phys.html".
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#define ZELVIK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZELVIK_PRINTF(fmt, args)
#endif

class Log {
public:
    Log() = default;
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Creates or truncates the file and writes the header. A file that cannot be
    // created leaves the log closed: later writes do nothing.
    void open(const char* path);
    void close();
    bool isOpen() const;

    void write(const char* format, ...) ZELVIK_PRINTF(2, 3);
    void writeError(const char* format, ...) ZELVIK_PRINTF(2, 3);
    void writeWarning(const char* format, ...) ZELVIK_PRINTF(2, 3);

    // Longest message written; longer ones are cut.
    static constexpr int maxMessage = 511;

private:
    void writeLine(const char* text);
    void writeWrapped(const char* color, const char* format, va_list args);

    mutable std::mutex mutex_; // the receive and model-session threads log too
    FILE* file_ = nullptr;
};

extern Log mainLog;
extern Log physicsLog;

// Logs the message as an error in the main log and shows it in a modal box with
// the caption "Error". Returns when the box is closed.
void errorBox(const char* format, ...) ZELVIK_PRINTF(1, 2);

// How boxes are shown. The platform layer installs the real one; without it, or
// with ZELVIK_MSGBOX=stderr in the environment, a box is a line on stderr.
// The text is UTF-8; icon is one of the MessageIcon values.
enum class MessageIcon { Error, Warning, Information };
using MessageBoxHandler = void (*)(const char* caption, const char* textUtf8, MessageIcon icon);
void setMessageBoxHandler(MessageBoxHandler handler);
// Shows a box through the installed handler (texts are Windows-1251 and are
// converted for display).
void showMessageBox(const char* caption, const char* text, MessageIcon icon);

// The build stamp "hh:mm:ss Mmm dd yyyy" the log header prints.
std::string buildStamp();
