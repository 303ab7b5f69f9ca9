/*
 * Checks three pieces of the render setup: the whole-word search in an extension list, the order
 * in which createWithSamples asks a driver for sample counts, and toggleSmooth. createWithSamples
 * and toggleSmooth share the globals multisampleFound, multisampleSamples and the count set by
 * setWindowSamples. Those globals are reset to zero after each test so that later tests start
 * clean.
 */
#include "render/glextensions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The cases put the name at the start, middle and end of a list. They also use it as the head of a
// longer word (_ext, X) and as the tail of one (XGL_). One case has a whole match after a partial
// one, and the rest cover an empty list, a null list and an empty name.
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
    // The list is printed as "(null)" because streaming a null char pointer into the message is
    // undefined.
    for (const Case& c : cases)
        EXPECT_EQ(extensionListHas(c.list, c.name), c.found)
            << (c.list ? c.list : "(null)") << " / " << c.name;
}

// Records every sample count asked for, in order, so a test can compare the whole fallback
// sequence.
struct FakeDriver {
    std::vector<int> offered; // sample counts a window can be made with
    std::vector<int> asked;
};

// Stands in for window creation: context must point at a FakeDriver, and creation succeeds only
// for an offered count. With offered {0, 2}, asking 4 fails and asking 2 succeeds.
bool fakeCreate(int samples, void* context) {
    FakeDriver& d = *static_cast<FakeDriver*>(context);
    d.asked.push_back(samples);
    for (int s : d.offered)
        if (s == samples)
            return true;
    return false;
}

// With smooth the expected requests are 4, then 2, then 0, stopping at the first success; an empty
// offer sees all three and fails. Without smooth only 0 is asked, so offering just {4} fails.
TEST(Multisample, SamplesOnlyWhenSmoothAsksForThem) {
    struct Case {
        bool smooth;
        std::vector<int> offered;
        bool opened;
        int samples;
        std::vector<int> asked;
    } cases[] = {
        {true, {0, 2, 4}, true, 4, {4}}, {true, {0, 2}, true, 2, {4, 2}},  {true, {0}, true, 0, {4, 2, 0}},
        {true, {}, false, 0, {4, 2, 0}}, {false, {0, 2, 4}, true, 0, {0}}, {false, {4}, false, 0, {0}},
    };
    for (const Case& c : cases) {
        // Stale values go in before each case, so the expectations prove createWithSamples
        // overwrites them, back to 0 and false when nothing with samples opened.
        multisampleFound = true; // left over from an earlier window
        multisampleSamples = 4;
        FakeDriver driver{c.offered, {}};
        EXPECT_EQ(createWithSamples(c.smooth, fakeCreate, &driver), c.opened) << "smooth " << c.smooth;
        EXPECT_EQ(multisampleSamples, c.samples);
        // Found follows the sample count, not success: the {0} case opens with 0 samples, so found
        // is false.
        EXPECT_EQ(multisampleFound, c.samples > 0);
        EXPECT_EQ(driver.asked, c.asked);
    }
    setWindowSamples(0);
}

// With 0 samples toggleSmooth leaves the flag alone; with 4 it flips it each call.
TEST(Multisample, TheFKeyTogglesOnlyAWindowWithSamples) {
    bool smooth = false;
    setWindowSamples(0);
    toggleSmooth(smooth);
    EXPECT_FALSE(smooth);
    setWindowSamples(4);
    toggleSmooth(smooth);
    EXPECT_TRUE(smooth);
    toggleSmooth(smooth);
    EXPECT_FALSE(smooth);
    setWindowSamples(0);
}

} // namespace
