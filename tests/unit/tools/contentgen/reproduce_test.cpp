// The committed Data/ and icons are exactly what the generator makes: rerunning it from a
// clean checkout changes nothing, and nothing is shipped that it does not make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "contenttest.h"

TEST(ContentGenerator, ReproducesTheCommittedDataByteForByte) {
    const std::string generator = std::string(ZELVIK_BINARY_DIR) + "/bin/zelvik-contentgen";
    if (!fileExists(generator)) {
        GTEST_SKIP() << "the generator was not built in this build tree";
    }
    char tmpl[] = "/tmp/zelvik-content-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string out = tmpl;
    ASSERT_EQ(std::system((generator + " " + out + " > /dev/null").c_str()), 0);
    const std::vector<std::string> made = listFiles(out + "/Data");
    ASSERT_FALSE(made.empty());
    for (const std::string& f : made) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fileExists("Data/" + f)) << "generated but not committed";
        EXPECT_TRUE(readFile(out + "/Data/" + f) == readFile("Data/" + f))
            << "differs from the committed file";
    }
    // Everything under Data/ but the shader programs comes from the generator.
    std::set<std::string> madeSet(made.begin(), made.end());
    for (const std::string& f : listFiles("Data")) {
        if (f.compare(0, 8, "shaders/") != 0) {
            EXPECT_EQ(madeSet.count(f), 1u) << "Data/" << f << " is not made by the generator";
        }
    }
    // The icons too, and only the sizes the generator makes.
    const std::vector<std::string> icons = listFiles(out + "/packaging/icons");
    EXPECT_GE(icons.size(), 4u);
    for (const std::string& f : icons) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fileExists("packaging/icons/" + f)) << "generated but not committed";
        EXPECT_TRUE(readFile(out + "/packaging/icons/" + f) == readFile("packaging/icons/" + f))
            << "differs from the committed file";
    }
    EXPECT_EQ(listFiles("packaging/icons").size(), icons.size());
    std::system(("rm -rf '" + out + "'").c_str());
}
