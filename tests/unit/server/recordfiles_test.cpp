// The records folder's upkeep: old records go, everything else stays; the
// server does it at start with --records-days.
#include "server/recordfiles.h"
#include "testserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Owns a scratch folder named with the process id. It is emptied on construction and removed on
// destruction, so each test starts from nothing.
struct Folder {
    Folder() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    // A file last written `days` ago.
    void file(const std::string& name, double days) const {
        std::ofstream(dir + "/" + name) << "x";
        // Backdates the file by converting fractional days to the filesystem clock's duration; 6.9
        // days is 596160 s, just inside a 7-day limit.
        fs::last_write_time(dir + "/" + name, fs::file_time_type::clock::now() -
                                                  std::chrono::duration_cast<fs::file_time_type::duration>(
                                                      std::chrono::duration<double>(days * 86400.0)));
    }
    bool has(const std::string& name) const { return fs::exists(dir + "/" + name); }
    std::string dir = fs::temp_directory_path().string() + "/recordfiles_" + std::to_string(::getpid());
};

TEST(RecordFiles, OnlyRecordsOlderThanTheLimitAreDeleted) {
    Folder f;
    // With a 7-day limit, the 8- and 400-day records go and the 6.9-day one stays. The 30-day text
    // file stays because its name is not a record's, and so does the 30-day directory named like
    // one, so the expected count is 2.
    f.file("old.zfr", 8);
    f.file("older.zfr", 400);
    f.file("young.zfr", 6.9);
    f.file("old-notes.txt", 30); // not a record
    fs::create_directories(f.dir + "/folder.zfr");
    fs::last_write_time(f.dir + "/folder.zfr",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    // It starts at 99 so the check shows removeOldRecords set the count itself.
    size_t removed = 99;
    std::string error;
    ASSERT_TRUE(removeOldRecords(f.dir, 7, removed, error)) << error;
    EXPECT_EQ(removed, 2u);
    EXPECT_FALSE(f.has("old.zfr"));
    EXPECT_FALSE(f.has("older.zfr"));
    EXPECT_TRUE(f.has("young.zfr"));
    EXPECT_TRUE(f.has("old-notes.txt"));
    EXPECT_TRUE(f.has("folder.zfr"));

    // A folder that does not exist is a failure whose error says it cannot read it.
    EXPECT_FALSE(removeOldRecords(f.dir + "/absent", 7, removed, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(RecordFiles, TheServerDeletesOldRecordsAtStart) {
    Folder f;
    // With --records-days 2, the 3-day file is past the limit and the half-day one is not, so one
    // deletion is logged.
    f.file("1.zfr", 3);
    f.file("2.zfr", 0.5);
    ServerProcess server;
    std::vector<std::string> args = fastHashArgs;
    args.insert(args.end(), {"--records", f.dir, "--records-days", "2"});
    ASSERT_TRUE(server.start(args)) << server.log();
    EXPECT_TRUE(server.waitLog("records: 1 older than 2 days deleted"));
    EXPECT_FALSE(f.has("1.zfr"));
    EXPECT_TRUE(f.has("2.zfr"));
}

} // namespace
