#include <gtest/gtest.h>

#include <vector>

#include "render/picking.h"

namespace {
// A hit record: name count, minimum depth, maximum depth, names.
void record(std::vector<unsigned>& buffer, unsigned minDepth, unsigned maxDepth,
            std::vector<unsigned> names) {
    buffer.push_back(static_cast<unsigned>(names.size()));
    buffer.push_back(minDepth);
    buffer.push_back(maxDepth);
    buffer.insert(buffer.end(), names.begin(), names.end());
}
} // namespace

TEST(NearestHit, ChoosesSmallestDepthAndLaterRecordOnTies) {
    struct Case {
        const char* what;
        std::vector<std::vector<unsigned>> records; // min, max, names...
        int expected;
    } cases[] = {
        {"no records", {}, -1},
        {"one record", {{100, 200, 4}}, 3},
        {"nearer second", {{500, 600, 1}, {100, 200, 2}}, 1},
        {"nearer first", {{100, 200, 1}, {500, 600, 2}}, 0},
        {"equal depths: later wins", {{300, 400, 6}, {300, 400, 9}}, 8},
        {"first of several names", {{10, 20, 3, 7, 8}}, 2},
        {"record without names is skipped", {{5, 6}, {50, 60, 2}}, 1},
        {"name 0 is no piece", {{5, 6, 0}}, -1},
        {"the unnamed top entry is no piece", {{5, 6, 0xFFFFFFFFu}}, -1},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> buffer;
        for (const auto& r : c.records)
            record(buffer, r[0], r[1], std::vector<unsigned>(r.begin() + 2, r.end()));
        buffer.resize(buffer.size() + 1, 0);
        EXPECT_EQ(
            nearestHit(buffer.data(), static_cast<int>(c.records.size()), static_cast<int>(buffer.size())),
            c.expected)
            << c.what;
    }
}

TEST(NearestHit, NeverReadsPastTheBuffer) {
    // A record that claims more names than the buffer holds, and a hit count
    // larger than the records present.
    std::vector<unsigned> buffer;
    record(buffer, 100, 200, {3});
    buffer.push_back(1000000); // names of the next record: far past the end
    buffer.push_back(1);
    buffer.push_back(2);
    EXPECT_EQ(nearestHit(buffer.data(), 5, static_cast<int>(buffer.size())), 2);
    EXPECT_EQ(nearestHit(buffer.data(), 100, 2), -1);
    EXPECT_EQ(nearestHit(buffer.data(), 1, 0), -1);
}
