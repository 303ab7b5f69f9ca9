/*
 * Checks the JSON line writers: numbers in a state line read back as exactly the same doubles, NaN
 * and infinity come out as null, and a string with bytes that are not UTF-8 still yields one
 * parseable line.
 */
#include "jsonlines/stateline.h"

#include "sim/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(StateLine, NumbersReadBackToTheSameDoublesAndWhatIsNoNumberIsNull) {
    World w;
    w.dibs.resize(2);
    // These values need every digit: 0.1 and 1/3 have no short decimal form, and the last velocity
    // is one step above 450, so any rounding on output fails the exact compares below.
    w.dibs[0].mpos.x = 0.1;
    w.dibs[0].mpos.y = 1.0 / 3.0;
    w.dibs[0].vel.x = -2.5e-300;
    w.dibs[0].vel.y = std::nextafter(450.0, 451.0);
    w.dibs[1].mpos.x = std::numeric_limits<double>::quiet_NaN();
    w.dibs[1].vel.y = std::numeric_limits<double>::infinity();
    const std::string text = jsonText(stateLine(0.25, w));
    EXPECT_EQ(text.rfind("{\"ev\":\"state\",\"t\":0.25,\"pieces\":[[", 0), 0u) << text;
    const Json back = Json::parse(text);
    const Json& p = back["pieces"];
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0][0].get<double>(), 0.1);
    EXPECT_EQ(p[0][1].get<double>(), 1.0 / 3.0);
    EXPECT_EQ(p[0][2].get<double>(), -2.5e-300);
    EXPECT_EQ(p[0][3].get<double>(), std::nextafter(450.0, 451.0));
    // Each piece's row holds x, y, then velocity x and y, so the NaN sits at index 0 and the
    // infinity at index 3.
    EXPECT_TRUE(p[1][0].is_null());
    EXPECT_TRUE(p[1][3].is_null());
}

TEST(StateLine, TextFromTheWireThatIsNotUtf8StillMakesALine) {
    const std::string text =
        jsonText(Json{{"ev", "chat"}, {"line", std::string("ok \xff\xfe and \"quoted\"\n")}});
    const Json back = Json::parse(text);
    // Each of the two bad bytes comes back as its own three-byte replacement sequence, while the
    // quotes and newline survive escaping.
    EXPECT_EQ(back["line"].get<std::string>(), "ok \xEF\xBF\xBD\xEF\xBF\xBD and \"quoted\"\n");
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
}

} // namespace
