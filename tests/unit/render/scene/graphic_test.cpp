/*
 * Checks the RGBA colour that teamColour picks. The player's own group is blue, the other of
 * groups 1 and 2 is red, and groups 0 and 4 are white. With playerTeam -1 every group is white,
 * and alpha is 1 in every case.
 */
#include <gtest/gtest.h>

#include "render/matchdraw.h"

TEST(TeamColour, OwnBlueRivalRedOthersWhite) {
    struct Case {
        int group, playerTeam;
        float r, g, b;
    } cases[] = {
        {1, 1, 0, 0, 1},
        {2, 1, 1, 0, 0},
        {0, 1, 1, 1, 1},
        {4, 1, 1, 1, 1},
        {2, 2, 0, 0, 1},
        {1, 2, 1, 0, 0},
        {0, 2, 1, 1, 1},
        // Without a side nobody is own or rival.
        {1, -1, 1, 1, 1},
        {2, -1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // The array is prefilled with -1 so that any channel left unwritten fails the check.
        float rgba[4] = {-1, -1, -1, -1};
        teamColour(c.group, c.playerTeam, rgba);
        EXPECT_EQ(rgba[0], c.r) << c.group << " " << c.playerTeam;
        EXPECT_EQ(rgba[1], c.g) << c.group << " " << c.playerTeam;
        EXPECT_EQ(rgba[2], c.b) << c.group << " " << c.playerTeam;
        EXPECT_EQ(rgba[3], 1.0f);
    }
}
