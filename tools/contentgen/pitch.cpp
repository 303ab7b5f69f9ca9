/*
 * Builds a fixed set of football-style field markings (segments, arcs and spots in field units)
 * and measures how far any point is from the nearest of them. pitchMarkings fills the three lists.
 * distance then takes the minimum over every segment, arc and spot, and a caller turns that
 * distance into line coverage per pixel. Neither function keeps state between calls.
 */
#include "pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace contentgen {

namespace {
constexpr float kPi = 3.14159265358979f;

float segDist(float px, float py, const PitchMarkings::Segment& s) {
    float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    float len2 = dx * dx + dy * dy;
    // Projects the point onto the segment, clamping t to 0..1 so that points past either end
    // measure to that endpoint; a zero-length segment falls back to its start point.
    float t = len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

float arcDist(float px, float py, const PitchMarkings::Arc& a) {
    float ang = std::atan2(py - a.cy, px - a.cx);
    // Moves the angle into [a0, a0 + 2π) so the test against a1 also works for arcs with a
    // negative start, such as the far penalty arc at -π/2 - half.
    bool full = a.a1 - a.a0 >= 2 * kPi - 1e-4f;
    while (ang < a.a0)
        ang += 2 * kPi;
    while (ang >= a.a0 + 2 * kPi)
        ang -= 2 * kPi;
    if (full || ang <= a.a1)
        return std::fabs(std::hypot(px - a.cx, py - a.cy) - a.r);
    // Outside the arc's span the nearest point on it is one of its two endpoints.
    float d0 = std::hypot(px - (a.cx + a.r * std::cos(a.a0)), py - (a.cy + a.r * std::sin(a.a0)));
    float d1 = std::hypot(px - (a.cx + a.r * std::cos(a.a1)), py - (a.cy + a.r * std::sin(a.a1)));
    return std::min(d0, d1);
}
} // namespace

float PitchMarkings::distance(float x, float y) const {
    float d = std::numeric_limits<float>::max();
    for (auto& s : segments)
        d = std::min(d, segDist(x, y, s));
    for (auto& a : arcs)
        d = std::min(d, arcDist(x, y, a));
    for (auto& s : spots)
        d = std::min(d, std::hypot(x - s.cx, y - s.cy) - s.r + 2.5f);
    return d;
}

PitchMarkings pitchMarkings() {
    PitchMarkings m;
    const float w = kFieldWidth, h = kFieldHeight, in = 14.0f;
    auto rect = [&](float x0, float y0, float x1, float y1) {
        m.segments.push_back({x0, y0, x1, y0});
        m.segments.push_back({x1, y0, x1, y1});
        m.segments.push_back({x1, y1, x0, y1});
        m.segments.push_back({x0, y1, x0, y0});
    };
    rect(in, in, w - in, h - in);
    m.segments.push_back({in, h / 2, w - in, h / 2});
    m.arcs.push_back({w / 2, h / 2, 110, 0, 2 * kPi});
    m.spots.push_back({w / 2, h / 2, 6});
    const float cx = w / 2;
    for (int end = 0; end < 2; ++end) {
        // Mirror everything of the y = 0 end onto the other end.
        auto Y = [&](float y) { return end == 0 ? y : h - y; };
        m.segments.push_back({cx - 280, Y(in), cx - 280, Y(210)});
        m.segments.push_back({cx - 280, Y(210), cx + 280, Y(210)});
        m.segments.push_back({cx + 280, Y(210), cx + 280, Y(in)});
        m.segments.push_back({cx - 210, Y(in), cx - 210, Y(85)});
        m.segments.push_back({cx - 210, Y(85), cx + 210, Y(85)});
        m.segments.push_back({cx + 210, Y(85), cx + 210, Y(in)});
        m.spots.push_back({cx, Y(150), 5});
        // The penalty arc: the part of a circle round the spot outside the area.
        float half = std::acos(60.0f / 100.0f);
        if (end == 0)
            m.arcs.push_back({cx, Y(150), 100, kPi / 2 - half, kPi / 2 + half});
        else
            m.arcs.push_back({cx, Y(150), 100, -kPi / 2 - half, -kPi / 2 + half});
    }
    // Quarter circles of radius 22 at the four inset corners, each spanning the quarter turn that
    // opens into the field (y grows downwards).
    m.arcs.push_back({in, in, 22, 0, kPi / 2});
    m.arcs.push_back({w - in, in, 22, kPi / 2, kPi});
    m.arcs.push_back({w - in, h - in, 22, kPi, 3 * kPi / 2});
    m.arcs.push_back({in, h - in, 22, 3 * kPi / 2, 2 * kPi});
    return m;
}

} // namespace contentgen
