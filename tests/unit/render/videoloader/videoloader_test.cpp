/*
 * Tests how videoloader loads the video module lazily for several threads. With the default module
 * every caller gets the same API table and decoding works. With a module file that does not exist
 * every caller gets null, the reason names the missing file, and the failure is logged once.
 * askFromThreads calls api() from several threads at once.
 */
#include "render/videoloader.h"

#include "base/log.h"
#include "render/video.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What several threads get from api() at once.
std::vector<const ZelvikVideoApi*> askFromThreads(int count) {
    std::vector<const ZelvikVideoApi*> got(static_cast<size_t>(count), nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&got, i] { got[static_cast<size_t>(i)] = videoloader::api(); });
    for (std::thread& t : threads)
        t.join();
    return got;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Searching again from at + 1 counts overlapping occurrences too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(VideoLoader, APreloadAndEveryCallerMeetOnOneModuleThatDecodes) {
    videoloader::preload();
    videoloader::preload(); // a second call starts nothing more
    const std::vector<const ZelvikVideoApi*> got = askFromThreads(4);
    const ZelvikVideoApi* mine = videoloader::api();
    ASSERT_NE(mine, nullptr);
    for (const ZelvikVideoApi* a : got)
        EXPECT_EQ(a, mine);

    VideoDecoder d;
    std::string reason;
    // The path is relative, so the test must run from a folder that holds Data/video.
    ASSERT_EQ(d.open("Data/video/intro.avi", reason), VideoDecoder::Result::Opened) << reason;
    EXPECT_GT(d.width(), 0);
    EXPECT_NE(d.frame(0), nullptr);
}

TEST(VideoLoader, AModuleThatCannotLoadIsReportedOnceHoweverManyAsk) {
    const fs::path dir = fs::temp_directory_path() / ("zf_videoloader_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string logPath = (dir / "log.html").string();
    mainLog.open(logPath.c_str());
    // The module is looked for in a freshly made folder where it does not exist, so every load
    // attempt fails.
    videoloader::useModuleFile((dir / videoloader::moduleName).string());
    const std::vector<const ZelvikVideoApi*> got = askFromThreads(4);
    for (const ZelvikVideoApi* a : got)
        EXPECT_EQ(a, nullptr);
    std::string why;
    EXPECT_EQ(videoloader::api(&why), nullptr);
    EXPECT_NE(why.find("no such file"), std::string::npos) << why;
    VideoDecoder d;
    std::string reason;
    EXPECT_EQ(d.open("Data/video/intro.avi", reason), VideoDecoder::Result::NoStream);
    EXPECT_NE(reason.find("video support cannot be loaded"), std::string::npos) << reason;
    mainLog.close();
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Four threads and two further callers met the failure, yet the log must hold the message
    // once.
    EXPECT_EQ(occurrences(log, "Video support cannot be loaded"), 1u);

    // An empty path restores the default module, which loads again and leaves later tests a
    // working api().
    videoloader::useModuleFile("");
    EXPECT_NE(videoloader::api(), nullptr);
    fs::remove_all(dir);
}

} // namespace
