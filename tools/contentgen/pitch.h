#pragma once
// The table's size and its painted markings, shared by the field file and the felt texture.
#include <vector>

namespace contentgen {

constexpr float kFieldWidth = 900.0f;
constexpr float kFieldHeight = 1200.0f;
constexpr float kGoalLeft = 300.0f;
constexpr float kGoalRight = 600.0f;
constexpr float kLineWidth = 5.0f;

struct PitchMarkings {
    struct Segment {
        float x0, y0, x1, y1;
    };
    struct Arc {
        float cx, cy, r;
        float a0, a1;
    }; // whole circle when a1 - a0 >= 2 pi
    struct Spot {
        float cx, cy, r;
    };
    std::vector<Segment> segments;
    std::vector<Arc> arcs;
    std::vector<Spot> spots;
    // Distance in field units from (x, y) to the nearest marking's centre line.
    float distance(float x, float y) const;
};

PitchMarkings pitchMarkings();

} // namespace contentgen
