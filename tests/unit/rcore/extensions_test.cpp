/*
 * Checks two pieces of render code. extensionListHas finds a name in a space-separated extension
 * list only as a whole word. findMultisampleFormat asks a probe for 4 samples, then 2, and records
 * the outcome in the globals multisampleFound and multisampleSamples. The probe is swapped for
 * fakeProbe through setMultisampleProbe, and fakeProbe logs every count it is asked for. These
 * globals outlive the test, so each case clears them first, and the end of the test puts them and
 * the probe back.
 */
#include "render/extensions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A match must stand alone between spaces or the list's ends. Prefixes, suffixes and longer names
// do not count, and a null list or an empty name finds nothing.
TEST(ExtensionList, CountsOnlyWholeWords) {
    struct Case {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {"GL_ARB_multisample", "GL_ARB_multisample", true},
        {"GL_A GL_ARB_multisample GL_B", "GL_ARB_multisample", true},
        {"GL_A GL_ARB_multisample", "GL_ARB_multisample", true},
        {"GL_ARB_multisample GL_B", "GL_ARB_multisample", true},
        {"GL_ARB_multisample_ext", "GL_ARB_multisample", false},
        {"XGL_ARB_multisample", "GL_ARB_multisample", false},
        {"GL_ARB_multisample_ext GL_ARB_multisample", "GL_ARB_multisample", true},
        {"GL_ARB_multisampleX GL_B", "GL_ARB_multisample", false},
        {"", "GL_ARB_multisample", false},
        {nullptr, "GL_ARB_multisample", false},
        {"GL_A", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extensionListHas(c.list, c.name), c.found) << (c.list ? c.list : "(null)") << " / " << c.name;
}

std::vector<int> asked;
bool offered4 = false, offered2 = false;
// Logs each request in `asked` and offers only the counts switched on by offered4 and offered2.
bool fakeProbe(int samples) {
    asked.push_back(samples);
    return (samples == 4 && offered4) || (samples == 2 && offered2);
}

TEST(Multisample, AsksForFourThenTwoSamples) {
    setMultisampleProbe(fakeProbe);
    struct Case {
        bool four, two;
        bool found;
        int samples;
        std::vector<int> asked;
    } cases[] = {
        {true, true, true, 4, {4}},
        {false, true, true, 2, {4, 2}},
        {false, false, false, 0, {4, 2}},
    };
    for (const Case& c : cases) {
        // A search that finds nothing keeps the earlier result, so each case must start from
        // nothing found.
        multisampleFound = false;
        multisampleSamples = 0;
        asked.clear();
        offered4 = c.four;
        offered2 = c.two;
        EXPECT_EQ(findMultisampleFormat(), c.found);
        EXPECT_EQ(multisampleFound, c.found);
        EXPECT_EQ(multisampleSamples, c.samples);
        EXPECT_EQ(asked, c.asked);
    }
    // A later search that finds nothing keeps the earlier result.
    multisampleFound = true;
    // A format already found stays found, with its 2 samples, even when the probe now offers
    // nothing.
    multisampleSamples = 2;
    offered4 = offered2 = false;
    EXPECT_TRUE(findMultisampleFormat());
    EXPECT_EQ(multisampleSamples, 2);
    // Clears the probe and the globals so later tests start as if no search had run.
    setMultisampleProbe(nullptr);
    multisampleFound = false;
    multisampleSamples = 0;
}

} // namespace
