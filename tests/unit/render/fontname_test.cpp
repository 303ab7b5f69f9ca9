/*
 * Checks that fontKey joins face and height with '*', keeping a negative height's sign. It also
 * checks that CRasterFont::isSymbolFace matches whole face names in any letter case, refusing null
 * and longer names.
 */
#include "render/font.h"

#include <gtest/gtest.h>

namespace {

TEST(FontNames, KeyIsFaceStarHeight) {
    EXPECT_EQ(fontKey("Arial", 16), "Arial*16");
    EXPECT_EQ(fontKey("Times New Roman", 8), "Times New Roman*8");
    EXPECT_EQ(fontKey("Arial", -12), "Arial*-12");
}

TEST(FontNames, SymbolFacesAnyCase) {
    EXPECT_TRUE(CRasterFont::isSymbolFace("wingdings"));
    EXPECT_TRUE(CRasterFont::isSymbolFace("Wingdings"));
    EXPECT_TRUE(CRasterFont::isSymbolFace("WEBDINGS"));
    EXPECT_FALSE(CRasterFont::isSymbolFace("Wingdings 2"));
    EXPECT_FALSE(CRasterFont::isSymbolFace("Arial"));
    EXPECT_FALSE(CRasterFont::isSymbolFace(nullptr));
}

} // namespace
