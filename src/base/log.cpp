/*
 * Writes HTML logs through a FILE* guarded by one mutex per log, so lines written from several
 * threads do not interleave. open writes a header with the path, the build stamp and the time.
 * close appends a footer and shuts the file. Every message is formatted into a 512-byte buffer and
 * written as one flushed line, with errors and warnings wrapped in a colored block. Message boxes
 * go to the installed handler or to stderr, with the text converted from Windows-1251 to UTF-8.
 */
#include "base/log.h"

#include "base/text1251.h"

#include <cassert>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

Log mainLog;
Log physicsLog;

namespace {
MessageBoxHandler boxHandler = nullptr;

std::string timeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form, since other threads log at the same time.
    localtime_r(&now, &local);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

// Formats into the fixed message buffer; longer messages are cut at 511 characters.
void formatMessage(char (&buf)[Log::maxMessage + 1], const char* format, va_list args) {
    assert(format != nullptr);
    // vsnprintf always terminates, so a cut message is still a valid string.
    std::vsnprintf(buf, sizeof buf, format, args);
}

void stderrBox(const char* caption, const char* text, MessageIcon) {
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    std::fflush(stderr);
}
} // namespace

std::string buildStamp() {
    return std::string(__TIME__) + " " + __DATE__;
}

Log::~Log() {
    close();
}

void Log::open(const char* path) {
    {
        // The lock covers only the handle swap. The header below locks again through writeLine,
        // and std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        if (file_)
            std::fclose(file_);
        file_ = std::fopen(path, "w");
    }
    if (!isOpen())
        return;
    // The path and the time fill the two %s of this header, which is passed to write as a format
    // string.
    std::string head = "<html> <meta http-equiv='content-type' content='text/html; charset=windows-1251'> "
                       "<body bgcolor = Cornsilk> <font color=DarkBlue size=2 face=Verdana><b>\tZelvikEngine "
                       "Log File: %s<br>\tBuild: " +
                       buildStamp() + "<br>\tOpened at: %s<br></b>";
    write(head.c_str(), path, timeOfDay().c_str());
}

void Log::close() {
    if (!isOpen())
        return;
    // The footer is written before the lock is taken, because write locks the same mutex.
    write("<b>\tClosed at: %s<br></b></font> </body> </html>", timeOfDay().c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    std::fclose(file_);
    file_ = nullptr;
}

bool Log::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ != nullptr;
}

void Log::writeLine(const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return;
    std::fputs(text, file_);
    std::fputc('\n', file_);
    // Flushed on every line so each line reaches the file even if the process ends soon after.
    std::fflush(file_);
}

void Log::write(const char* format, ...) {
    char buf[maxMessage + 1];
    va_list args;
    va_start(args, format);
    formatMessage(buf, format, args);
    va_end(args);
    writeLine(buf);
}

void Log::writeWrapped(const char* color, const char* format, va_list args) {
    char buf[maxMessage + 1];
    formatMessage(buf, format, args);
    // The wrapped line goes through the same 511-character cut as any message.
    char wrapped[maxMessage + 128];
    std::snprintf(wrapped, sizeof wrapped, "<pre><font color=%s size=2 face=Verdana>%s</font></pre>", color,
                  buf);
    wrapped[maxMessage] = '\0';
    writeLine(wrapped);
}

void Log::writeError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeWrapped("red", format, args);
    va_end(args);
}

void Log::writeWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeWrapped("orange", format, args);
    va_end(args);
}

void setMessageBoxHandler(MessageBoxHandler handler) {
    boxHandler = handler;
}

void showMessageBox(const char* caption, const char* text, MessageIcon icon) {
    std::string utf8 = cp1251ToUtf8(text ? text : "");
    const char* mode = std::getenv("ZELVIK_MSGBOX");
    // ZELVIK_MSGBOX=stderr forces stderr even when a handler is installed.
    bool toStderr = !boxHandler || (mode && std::strcmp(mode, "stderr") == 0);
    (toStderr ? stderrBox : boxHandler)(caption, utf8.c_str(), icon);
}

void errorBox(const char* format, ...) {
    char buf[Log::maxMessage + 1];
    va_list args;
    va_start(args, format);
    formatMessage(buf, format, args);
    va_end(args);
    // Passed through "%s" so percent signs in the formatted text are not read as format again.
    mainLog.writeError("%s", buf);
    showMessageBox("Error", buf, MessageIcon::Warning);
}
