// The run directory of an installed game: the player's folder, Data linked to
// the installation; a checkout stays as it is.
#include "base/rundir.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An installed tree under a temporary prefix: bin/ and the game's Data.
struct Installation {
    // Declaration order matters: root is initialised first, so bin and share can be computed from
    // its path in their default member initialisers.
    TempDir root;
    std::string bin = root.path("bin") + "/";
    // weakly_canonical resolves the relative part from shareDirFromBin() even though the folders
    // do not exist yet; they are only created in the constructor body.
    std::string share = fs::weakly_canonical(fs::path(bin) / shareDirFromBin()).string();
    Installation() {
        fs::create_directories(bin);
        // Creating Data/scenes gives the tests a subfolder they can reach through a link to prove
        // that it resolves.
        fs::create_directories(share + "/Data/scenes");
    }
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value means "unset" rather than empty, so tests can tell an absent variable from an
    // empty one.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        // The old value is copied into a std::string, because the pointer returned by getenv may
        // not stay valid after the setenv below.
        if (old)
            old_ = old, hadOld_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores the exact earlier state: a variable that was unset before is unset again, not set
    // to an empty string.
    ~ScopedEnv() {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept; every caller passes a string literal, which outlives the object.
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

// Records the working directory on construction and changes back to it on destruction. Without it,
// a test that changes directory (itself or through enterRunDirectory) would leave later tests
// inside a temporary folder that has already been removed.
class KeepWorkingDir {
public:
    KeepWorkingDir() : dir_(fs::current_path()) {}
    ~KeepWorkingDir() { fs::current_path(dir_); }

private:
    fs::path dir_;
};

// Returns only the permission bits, e.g. 0700, or -1 when stat fails, so a missing path never
// equals an expected mode.
int modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

} // namespace

// XDG_DATA_HOME wins when it is absolute, with a trailing slash dropped; otherwise
// HOME/.local/share is used. "/" yields the folder right under the root, and no absolute value at
// all yields an empty string.
TEST(RunDir, PlayersFolderFollowsXdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/data/me", "/home/me", "/data/me/zelvikfootball"},
        {"/data/me/", "/home/me", "/data/me/zelvikfootball"},
        {nullptr, "/home/me", "/home/me/.local/share/zelvikfootball"},
        {"", "/home/me", "/home/me/.local/share/zelvikfootball"},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {"data/me", "/home/me", "/home/me/.local/share/zelvikfootball"},
        {"/", "/home/me", "/zelvikfootball"},
        {nullptr, nullptr, ""},
        {"", "", ""},
        {"relative", "also/relative", ""},
    };
    // The failure message prints "(unset)" for a null input, so a failing case can be told apart
    // from one with an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(userRunDir(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
}

TEST(RunDir, InstalledOnlyWhenTheInstallationHoldsData) {
    Installation inst;
    EXPECT_EQ(installedShareDir(inst.bin), inst.share);
    // The trailing slash is dropped to show that a bin path written without it resolves to the
    // same share folder.
    std::string noSlash = inst.bin.substr(0, inst.bin.size() - 1);
    EXPECT_EQ(installedShareDir(noSlash), inst.share);
    // An empty bin path never counts as installed.
    EXPECT_EQ(installedShareDir(""), "");

    // A build tree's bin/ has no share/ beside it: a checkout.
    TempDir build;
    fs::create_directories(build.path("bin"));
    // This is a real folder with no share folder beside it, and it yields an empty result.
    EXPECT_EQ(installedShareDir(build.path("bin") + "/"), "");

    // share/zelvikfootball without its Data is not an installation either.
    fs::remove_all(inst.share + "/Data");
    // The same bin stops counting as installed once Data is gone, so detection rests on Data and
    // not on the share folder alone.
    EXPECT_EQ(installedShareDir(inst.bin), "");
}

TEST(RunDir, PrepareMakesAPrivateFolderWithDataLinked) {
    Installation inst;
    TempDir home;
    // Two missing parent levels (a/b) show that every level created gets mode 0700, not only the
    // last one.
    std::string dir = home.path("a/b/zelvikfootball");
    std::string error, warning;
    ASSERT_TRUE(prepareRunDir(dir, inst.share + "/Data", error, warning)) << error;
    EXPECT_TRUE(warning.empty());
    EXPECT_EQ(modeOf(dir), 0700);
    EXPECT_EQ(modeOf(home.path("a")), 0700);
    ASSERT_TRUE(fs::is_symlink(dir + "/Data"));
    // The link holds exactly the string that was passed in as its target.
    EXPECT_EQ(fs::read_symlink(dir + "/Data").string(), inst.share + "/Data");
    // Reaching scenes through the link proves that it resolves to the installed Data.
    EXPECT_TRUE(fs::is_directory(dir + "/Data/scenes"));

    // Again: nothing changes, nothing is left behind.
    ASSERT_TRUE(prepareRunDir(dir, inst.share + "/Data", error, warning)) << error;
    // Exactly one entry, the Data link, means the second call left no temporary or backup entry
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // Without content to link only the folder is made.
    std::string bare = home.path("bare");
    // An empty content path means there is nothing to link.
    ASSERT_TRUE(prepareRunDir(bare, "", error, warning)) << error;
    EXPECT_TRUE(fs::is_directory(bare));
    // symlink_status is used so that even a dangling link would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(bare + "/Data")));
}

TEST(RunDir, StaleLinksArePointedAtTheInstallation) {
    Installation inst;
    TempDir home;
    std::string dir = home.path("zf");
    fs::create_directories(dir);
    // A link left by an installation that has since moved or gone.
    fs::create_directory_symlink(home.path("gone/Data"), dir + "/Data");
    std::string error, warning;
    ASSERT_TRUE(prepareRunDir(dir, inst.share + "/Data", error, warning)) << error;
    EXPECT_TRUE(warning.empty());
    EXPECT_EQ(fs::read_symlink(dir + "/Data").string(), inst.share + "/Data");
    // One entry only: the stale link is replaced, not kept next to the new one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(RunDir, APlayersOwnDataFolderIsKept) {
    Installation inst;
    TempDir home;
    std::string dir = home.path("zf");
    fs::create_directories(dir + "/Data");
    // A real folder with a file in it stands for content the player made.
    std::ofstream(dir + "/Data/mine.txt") << "my content";
    std::string error, warning;
    ASSERT_TRUE(prepareRunDir(dir, inst.share + "/Data", error, warning)) << error;
    // The call still succeeds; the kept folder is only reported through a warning.
    EXPECT_NE(warning.find("not a link"), std::string::npos) << warning;
    EXPECT_FALSE(fs::is_symlink(dir + "/Data"));
    EXPECT_TRUE(fs::exists(dir + "/Data/mine.txt"));
}

TEST(RunDir, FoldersThatCannotBeMadeAreReported) {
    Installation inst;
    TempDir home;
    // A regular file at this path makes any folder below it impossible to create.
    std::string file = home.file("taken", "a file where a folder should be");
    std::string error, warning;
    EXPECT_FALSE(prepareRunDir(file + "/zf", inst.share + "/Data", error, warning));
    // The error names the path that blocks creation.
    EXPECT_NE(error.find(file), std::string::npos) << error;
    // Cleared so that the next check cannot match text left over from the first failure.
    error.clear();
    EXPECT_FALSE(prepareRunDir(file, inst.share + "/Data", error, warning));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

TEST(RunDir, AnInstalledProgramWorksInThePlayersFolder) {
    KeepWorkingDir keep;
    Installation inst;
    TempDir home;
    TempDir elsewhere;
    // Starting from an unrelated folder shows that enterRunDirectory itself changes the working
    // directory.
    fs::current_path(elsewhere.root());
    // XDG_DATA_HOME points into the temporary home, so the player folder it resolves to lies
    // inside the test's own folder.
    ScopedEnv xdg("XDG_DATA_HOME", home.path("data").c_str());
    RunDirectory r = enterRunDirectory(inst.bin, true);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.installed);
    EXPECT_EQ(r.path, home.path("data") + "/zelvikfootball");
    EXPECT_EQ(fs::current_path(), fs::path(r.path));
    // Relative paths, as the game uses them, now reach the installed content.
    EXPECT_TRUE(fs::is_directory("Data/scenes"));
}

TEST(RunDir, ACheckoutKeepsItsWorkingDirectory) {
    KeepWorkingDir keep;
    TempDir build;
    fs::create_directories(build.path("bin"));
    TempDir home;
    fs::current_path(home.root());
    ScopedEnv xdg("XDG_DATA_HOME", home.path("data").c_str());
    // This bin has no installation beside it, so it is treated as a checkout.
    RunDirectory r = enterRunDirectory(build.path("bin") + "/", true);
    EXPECT_FALSE(r.installed);
    EXPECT_TRUE(r.error.empty());
    EXPECT_TRUE(r.path.empty());
    // A checkout leaves the working directory exactly where it was.
    EXPECT_EQ(fs::current_path(), home.root());
    // Nothing is created under XDG_DATA_HOME for a checkout.
    EXPECT_FALSE(fs::exists(home.path("data")));
}

TEST(RunDir, NoHomeAtAllIsAClearError) {
    KeepWorkingDir keep;
    Installation inst;
    // With both variables unset, no absolute folder can be found for the player.
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    RunDirectory r = enterRunDirectory(inst.bin, true);
    // The installation is still detected; the missing home is reported in error instead of by
    // clearing installed.
    EXPECT_TRUE(r.installed);
    EXPECT_NE(r.error.find("HOME"), std::string::npos) << r.error;
    EXPECT_TRUE(r.path.empty());
}
