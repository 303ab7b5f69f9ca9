// Following a host's reports: which placements a change voids, so that what
// a host said before a late kick does not undo the kick when the match is
// played again.
#include <gtest/gtest.h>

#include <cstring>

#include "play/hostreport.h"

namespace {

using V = MyVector3<double>;

// EXPECT_TRUE, not ASSERT, reports a failed load without leaving this value-returning helper.
World field() {
    World w;
    EXPECT_TRUE(w.loadForm("Data/playgrounds/default.form"));
    EXPECT_TRUE(w.loadArrangement("Data/arrangements/default.arr"));
    return w;
}

// Compares every piece's position and velocity bit for bit with memcmp, so the two matches must
// agree exactly, with no tolerance. The loop walks a's pieces and assumes b has as many.
bool sameBits(const World& a, const World& b) {
    for (std::size_t i = 0; i < a.dibs.size(); ++i) {
        const double x[] = {a.dibs[i].mpos.x, a.dibs[i].mpos.y, a.dibs[i].vel.x, a.dibs[i].vel.y};
        const double y[] = {b.dibs[i].mpos.x, b.dibs[i].mpos.y, b.dibs[i].vel.x, b.dibs[i].vel.y};
        if (std::memcmp(x, y, sizeof x) != 0)
            return false;
    }
    return true;
}

HostReport report(double time, double receivedAt, bool afterChange, std::vector<HostReport::Piece> pieces) {
    HostReport r;
    r.time = time;
    r.receivedAt = receivedAt;
    r.afterChange = afterChange;
    r.pieces = std::move(pieces);
    return r;
}

HostReport::Piece piece(int index, double x, double y, double vx = 0, double vy = 0) {
    HostReport::Piece p;
    p.index = index;
    p.position = Vec2d(x, y);
    p.velocity = Vec2d(vx, vy);
    return p;
}

// Each case: what the follower got in order, and what the host's match is
// once its last word is in (the placements that must stand).
TEST(HostReport, AChangeVoidsWhatTheHostSaidOfTheMomentsAfterItAndWhatIsAhead) {
    const World kickOff = field();
    const HostReport ballAt05 = report(0.5, 0.55, false, {piece(10, 455, 610)});
    const HostReport ballAhead = report(0.9, 0.6, false, {piece(10, 300, 300)});
    // This report speaks of 0.3 but is received at 0.62, after the report about 0.5 was followed.
    const HostReport kickedAt03 = report(0.3, 0.62, true, {piece(1, 600, 470, 0, 200)});
    const HostReport changeAt06 = report(0.6, 0.6, true, {piece(2, 250, 240)});
    // A change with no pieces stands in for the goal.
    const HostReport goalAt06 = report(0.6, 0.6, true, {});
    const struct {
        const char* name;
        bool lateKick; // piece 1 kicked at 0.3, coming at 0.62
        std::vector<HostReport> got;
        std::vector<HostReport> stands;
    } cases[] = {
        {"a late kick's change voids the report after it", true, {ballAt05, kickedAt03}, {kickedAt03}},
        {"a change voids the report still ahead",
         false,
         {ballAt05, ballAhead, changeAt06},
         {ballAt05, changeAt06}},
        {"a goal voids the report still ahead", false, {ballAt05, ballAhead, goalAt06}, {ballAt05}},
        {"reports without a change all stand", false, {ballAt05, ballAhead}, {ballAt05, ballAhead}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Match follower(kickOff, networkSetup());
        Match host(kickOff, networkSetup());
        follower.start();
        host.start();
        // Every case's first report is received at 0.55.
        follower.advanceTo(0.55);
        for (const HostReport& r : c.got) {
            follower.advanceTo(r.receivedAt);
            // The late kick reaches the follower just as the report about it arrives, before that
            // report is followed.
            if (c.lateKick && r.receivedAt >= 0.62)
                follower.kickAt(0.3, 1, V(0, 200, 0));
            EXPECT_TRUE(followReport(follower, r));
        }
        if (c.lateKick)
            host.kickAt(0.3, 1, V(0, 200, 0));
        // The host follows only the reports that must stand, so its match is the expected outcome.
        for (const HostReport& r : c.stands)
            EXPECT_TRUE(followReport(host, r));
        follower.advanceTo(2.0);
        host.advanceTo(2.0);
        // At 2.0 the follower, having followed and voided reports, must match the host bit for
        // bit.
        EXPECT_TRUE(sameBits(follower.world(), host.world()));
    }
}

TEST(HostReport, ReadingNamesWhatIsWrongAndTakesAnUpdateAtOnceWithItsSpin) {
    const double inf = std::numeric_limits<double>::infinity();
    CollisionPayload ok;
    ok.time = 1.0;
    ok.pieces = {{10, Vec2d(455, 610), Vec2d(1, 2)}, {3, Vec2d(650, 230), Vec2d()}};
    HostReport r;
    std::string why;
    // A report with afterChange false, received at 1.5.
    ASSERT_TRUE(readCollisionReport(ok, false, 1.5, r, why)) << why;
    EXPECT_EQ(r.time, 1.0);
    EXPECT_EQ(r.receivedAt, 1.5);
    ASSERT_EQ(r.pieces.size(), 2u);
    EXPECT_EQ(r.pieces[0].index, 10);
    EXPECT_EQ(r.pieces[0].velocity.y, 2.0);
    // Collision reports leave spin unset.
    EXPECT_FALSE(r.pieces[0].spinSet);

    const struct {
        double time;
        uint32_t index;
        double x, vy;
        const char* named;
    } bad[] = {
        {inf, 10, 1, 0, "time is inf"},
        {-0.5, 10, 1, 0, "time -0.5 is before the match"},
        {1.5 + kMaxReportLead + 0.01, 10, 1, 0, "s ahead of 1.5"},
        {1.0, 11, 1, 0, "piece index 11 is out of range (0-10)"},
        {1.0, 0x80000000u, 1, 0, "piece index -2147483648 is out of range"},
        {1.0, 10, std::nan(""), 0, "piece 10: position x is nan"},
        {1.0, 4, 1, -inf, "piece 4: velocity y is -inf"},
    };
    for (const auto& b : bad) {
        CollisionPayload p;
        p.time = b.time;
        p.pieces = {{b.index, Vec2d(b.x, 600), Vec2d(0, b.vy)}};
        EXPECT_FALSE(readCollisionReport(p, true, 1.5, r, why)) << b.named;
        EXPECT_NE(why.find(b.named), std::string::npos) << why;
    }

    PieceUpdates u;
    u.pieces = {{7, 300, 900, 1, 2, 0.5}};
    // An update report takes its time from the 2.25 it is given and sets spin, and a nan spin is
    // rejected below.
    ASSERT_TRUE(readUpdateReport(u, 2.25, r, why)) << why;
    EXPECT_EQ(r.time, 2.25);
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_TRUE(r.pieces[0].spinSet);
    EXPECT_EQ(r.pieces[0].spin, 0.5);
    u.pieces[0].spin = std::nan("");
    EXPECT_FALSE(readUpdateReport(u, 2.25, r, why));
    EXPECT_NE(why.find("piece 7: spin is nan"), std::string::npos) << why;
}

} // namespace
