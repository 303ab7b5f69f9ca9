/*
 * Checks Log and errorBox. Log writes an HTML file with a header line, one line per message and a
 * footer on close. Each test opens a log in a temporary directory, writes, closes and reads the
 * file back line by line. Together the tests pin the exact markup, the 511-character cut, silent
 * failure on a file that can't be opened, whole lines under two threads, and how errorBox logs and
 * reports.
 */
#include "base/log.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Binary mode keeps carriage returns, and getline drops only the newline, so each element is one
// written line.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

TEST(Log, HeaderBodyAndFooterLines) {
    TempDir dir;
    std::string path = dir.path("log.html");
    {
        Log log;
        log.open(path.c_str());
        log.write("plain %d", 7);
        log.writeError("bad %s", "thing");
        log.writeWarning("careful");
        log.write("<b>bold</b>");
        log.close();
        // A write after close must add nothing: the file holds six lines, header to footer.
        log.write("after close");
    }
    auto l = lines(path);
    ASSERT_EQ(l.size(), 6u);
    // The path is escaped before it joins the pattern, since it holds a dot and may hold other
    // regex characters; the build stamp is matched by shape alone.
    std::regex header(
        "<html> <meta http-equiv='content-type' content='text/html; charset=windows-1251'> "
        "<body bgcolor = Cornsilk> <font color=DarkBlue size=2 face=Verdana><b>\tZelvikEngine Log "
        "File: " +
        std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "<br>\tBuild: \\d\\d:\\d\\d:\\d\\d [A-Z][a-z][a-z] [ 0-9]\\d \\d{4}<br>\tOpened at: "
        "\\d\\d:\\d\\d:\\d\\d<br></b>");
    EXPECT_TRUE(std::regex_match(l[0], header)) << l[0];
    EXPECT_EQ(l[1], "plain 7");
    EXPECT_EQ(l[2], "<pre><font color=red size=2 face=Verdana>bad thing</font></pre>");
    EXPECT_EQ(l[3], "<pre><font color=orange size=2 face=Verdana>careful</font></pre>");
    EXPECT_EQ(l[4], "<b>bold</b>") << "text is written without escaping";
    EXPECT_TRUE(std::regex_match(
        l[5], std::regex("<b>\tClosed at: \\d\\d:\\d\\d:\\d\\d<br></b></font> </body> </html>")))
        << l[5];
}

TEST(Log, LongMessagesAreCutAt511Characters) {
    TempDir dir;
    std::string path = dir.path("log.html");
    std::string message(600, 'm');
    Log log;
    log.open(path.c_str());
    log.write("%s", message.c_str());
    log.writeError("%s", message.c_str());
    log.close();
    auto l = lines(path);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[1], std::string(511, 'm'));
    // The limit covers the whole line with its markup, so the error line keeps its opening tags
    // and loses the closing ones.
    EXPECT_EQ(l[2].size(), 511u);
    EXPECT_EQ(l[2].rfind("<pre><font color=red size=2 face=Verdana>mmm", 0), 0u);
}

TEST(Log, UnwritableFileIsSilentlyClosed) {
    TempDir dir;
    std::string path = dir.file("log.html", "old content");
    chmod(path.c_str(), 0444);
    bool root = geteuid() == 0; // root writes read-only files anyway
    Log log;
    log.open(dir.path("missing-dir/log.html").c_str());
    EXPECT_FALSE(log.isOpen());
    log.write("nothing");
    log.writeError("nothing");
    log.close();
    if (!root) {
        log.open(path.c_str());
        EXPECT_FALSE(log.isOpen());
        log.write("nothing");
        std::ifstream in(path);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The failed open must leave the read-only file untouched.
        EXPECT_EQ(content, "old content");
    }
}

TEST(Log, LinesFromTwoThreadsStayWhole) {
    TempDir dir;
    std::string path = dir.path("log.html");
    Log log;
    log.open(path.c_str());
    auto writer = [&log](char c) {
        std::string text(200, c);
        for (int i = 0; i < 2000; ++i)
            log.writeWarning("%s", text.c_str());
    };
    std::thread a(writer, 'x'), b(writer, 'y');
    a.join();
    b.join();
    log.close();
    auto l = lines(path);
    // 4000 warnings plus header and footer; each body line must be one thread's text whole, never
    // a mix of both.
    ASSERT_EQ(l.size(), 4002u);
    for (std::size_t i = 1; i + 1 < l.size(); ++i) {
        char c = l[i].find('x') != std::string::npos ? 'x' : 'y';
        ASSERT_EQ(l[i],
                  "<pre><font color=orange size=2 face=Verdana>" + std::string(200, c) + "</font></pre>")
            << "line " << i;
    }
}

TEST(ErrorBox, LogsAsErrorAndShowsTheBoxWithCaptionError) {
    TempDir dir;
    mainLog.open(dir.path("log.html").c_str());
    // Static so the lambda reaches it without a capture; cleared because it outlives each run of
    // the test.
    static std::vector<std::string> shown;
    shown.clear();
    setMessageBoxHandler([](const char* caption, const char* text, MessageIcon icon) {
        shown.push_back(std::string(caption) + "|" + text + "|" + std::to_string(static_cast<int>(icon)));
    });
    unsetenv("ZELVIK_MSGBOX");
    errorBox("%s, line %i\nError: can't open file '%s'", "scene.cpp", 12, "x\xe0.txt");
    setenv("ZELVIK_MSGBOX", "stderr", 1);
    testing::internal::CaptureStderr();
    errorBox("quiet");
    std::string err = testing::internal::GetCapturedStderr();
    // Handler and mainLog are reset before any assertion can return early.
    setMessageBoxHandler(nullptr);
    mainLog.close();

    ASSERT_EQ(shown.size(), 1u) << "with ZELVIK_MSGBOX=stderr no box may be shown";
    // The caption is Error while the icon is Warning, and the box text is recoded, so the single
    // 1251 byte arrives as two bytes.
    EXPECT_EQ(shown[0], "Error|scene.cpp, line 12\nError: can't open file 'x\xd0\xb0.txt'|" +
                            std::to_string(static_cast<int>(MessageIcon::Warning)));
    EXPECT_EQ(err, "[Error] quiet\n");
    auto l = lines(dir.path("log.html"));
    ASSERT_GE(l.size(), 4u);
    // The embedded newline splits the error over two file lines, with the opening tags on the
    // first and the closing tags on the second.
    EXPECT_EQ(l[1], "<pre><font color=red size=2 face=Verdana>scene.cpp, line 12");
    EXPECT_EQ(l[2], "Error: can't open file 'x\xe0.txt'</font></pre>") << "the log keeps Windows-1251 bytes";
}

} // namespace
