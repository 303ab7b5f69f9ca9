// Procedural models of the match, the scenery and the mouse cursors.
#include <cmath>
#include <functional>

#include "fp5.h"
#include "output.h"

namespace contentgen {

namespace {

constexpr float kPi = 3.14159265358979f;

// A point of a lathe profile. r is the distance from the z axis, z is the height, and v is the
// texture v coordinate that every vertex of that ring receives; u comes from the angle around the
// axis.
struct ProfilePoint {
    float r, z, v;
};

// Surface of revolution about z. Profile points run from bottom to top; a repeated
// point makes a hard edge. Normals face outwards (or inwards when asked).
void lathe(Fp5Mesh& mesh, const std::vector<ProfilePoint>& prof, int segments, bool inward = false,
           float uRepeat = 1.0f) {
    // Holds one normal per segment between neighbouring profile points. The size check stops an
    // empty profile from wrapping prof.size() - 1 round to a huge count, so every loop below then
    // does nothing.
    std::vector<Vec3> segNormal(prof.size() > 0 ? prof.size() - 1 : 0);
    std::vector<bool> degenerate(segNormal.size());
    for (size_t i = 0; i + 1 < prof.size(); ++i) {
        // The segment normal is the profile direction (dr, dz) turned a quarter turn, stored with
        // x as the radial part and z as the height. For {1.0, 0.1} to {1.0, 0.4}, dr = 0 and dz =
        // 0.3 give (0.3, 0, 0), which normalizes to (1, 0, 0), away from the axis. A zero-length
        // segment, made by a repeated point, is marked degenerate and never becomes a band of
        // quads.
        float dr = prof[i + 1].r - prof[i].r, dz = prof[i + 1].z - prof[i].z;
        degenerate[i] = std::fabs(dr) < 1e-6f && std::fabs(dz) < 1e-6f;
        segNormal[i] = normalized(Vec3{dz, 0, -dr});
    }
    // Each point's normal averages the normals of its two neighbouring segments, so a smooth
    // profile shades smoothly. Next to a degenerate segment nothing is summed, and the fallback
    // below takes one neighbour alone. For repeated points i and i + 1, point i keeps the normal
    // of the segment below and point i + 1 that of the segment above, which gives the hard edge.
    std::vector<Vec3> pointNormal(prof.size());
    for (size_t i = 0; i < prof.size(); ++i) {
        Vec3 n{0, 0, 0};
        bool prevHard = i > 0 && degenerate[i - 1];
        bool nextHard = i + 1 < prof.size() && degenerate[i];
        if (i > 0 && !degenerate[i - 1] && !nextHard)
            n = n + segNormal[i - 1];
        if (i + 1 < prof.size() && !degenerate[i] && !prevHard)
            n = n + segNormal[i];
        // Reached when nothing was summed or the two normals cancel. A single neighbouring
        // segment's normal is then used, the lower one first.
        if (dot(n, n) < 1e-12f) {
            if (i > 0 && !degenerate[i - 1])
                n = segNormal[i - 1];
            else if (i + 1 < prof.size())
                n = segNormal[i];
        }
        pointNormal[i] = normalized(n);
    }
    for (size_t i = 0; i + 1 < prof.size(); ++i) {
        if (degenerate[i])
            continue;
        // Each non-degenerate segment becomes a band of `segments` quads around the axis.
        for (int s = 0; s < segments; ++s) {
            float a0 = 2 * kPi * s / segments, a1 = 2 * kPi * (s + 1) / segments;
            // Rotates the profile point and its normal by angle a about z. u runs from 0 to
            // uRepeat around the band. The last column ends at u = uRepeat on the same positions
            // where the first starts at 0, so the texture closes its seam instead of stretching
            // back across it. With 24 segments, s = 23 spans u from 23/24 to 1.
            auto corner = [&](size_t pi, float a, float u) {
                Vec3 n = pointNormal[pi];
                Vec3 rn{n.x * std::cos(a), n.x * std::sin(a), n.z};
                if (inward)
                    rn = rn * -1.0f;
                return Fp5Corner{{prof[pi].r * std::cos(a), prof[pi].r * std::sin(a), prof[pi].z},
                                 u * uRepeat,
                                 prof[pi].v,
                                 rn};
            };
            Fp5Corner p00 = corner(i, a0, float(s) / segments), p01 = corner(i, a1, float(s + 1) / segments);
            Fp5Corner p10 = corner(i + 1, a0, float(s) / segments),
                      p11 = corner(i + 1, a1, float(s + 1) / segments);
            // For inward surfaces the corner order is reversed together with the normals, so the
            // winding flips along with the facing.
            if (inward)
                mesh.quad(p00, p10, p11, p01);
            else
                mesh.quad(p00, p01, p11, p10);
        }
    }
}

// Flat disc facing +z (or -z) with planar texture coordinates around (uc, vc).
void disc(Fp5Mesh& mesh, float r, float z, int segments, bool up, float uc = 0.5f, float vc = 0.5f,
          float uvRadius = 0.5f) {
    // Builds a triangle fan from the centre with planar texture coordinates. The rim maps to a
    // circle of radius uvRadius about (uc, vc), so with the defaults the circle inscribed in the
    // texture square covers the disc. A downward disc lists its rim corners in the opposite order
    // to flip the winding.
    Vec3 n{0, 0, up ? 1.0f : -1.0f};
    Fp5Corner c{{0, 0, z}, uc, vc, n};
    for (int s = 0; s < segments; ++s) {
        float a0 = 2 * kPi * s / segments, a1 = 2 * kPi * (s + 1) / segments;
        Fp5Corner p0{{r * std::cos(a0), r * std::sin(a0), z},
                     uc + uvRadius * std::cos(a0),
                     vc + uvRadius * std::sin(a0),
                     n};
        Fp5Corner p1{{r * std::cos(a1), r * std::sin(a1), z},
                     uc + uvRadius * std::cos(a1),
                     vc + uvRadius * std::sin(a1),
                     n};
        if (up)
            mesh.triangle(c, p0, p1);
        else
            mesh.triangle(c, p1, p0);
    }
}

// Cone from a base circle at `base` to `tip`, with a closed base.
void cone(Fp5Mesh& mesh, Vec3 base, Vec3 tip, float r, int segments, bool capBase = true) {
    // Builds unit vectors e1 and e2 perpendicular to the axis to sweep the base circle. The helper
    // vector must not be nearly parallel to the axis, or the cross product would vanish. So +z is
    // used unless the axis is within about 26 degrees of z, and then +x is used. For the cursor
    // cone from (0, 0, 0.9) to the origin, the axis is (0, 0, -1) and +x is chosen.
    Vec3 axis = normalized(tip - base);
    Vec3 side = std::fabs(axis.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    Vec3 e1 = normalized(cross(axis, side)), e2 = cross(axis, e1);
    float len = std::sqrt(dot(tip - base, tip - base));
    for (int s = 0; s < segments; ++s) {
        float a0 = 2 * kPi * s / segments, a1 = 2 * kPi * (s + 1) / segments;
        Vec3 d0 = e1 * std::cos(a0) + e2 * std::sin(a0), d1 = e1 * std::cos(a1) + e2 * std::sin(a1);
        Vec3 p0 = base + d0 * r, p1 = base + d1 * r;
        // The side normal d * len + axis * r is perpendicular to the slant from the rim point to
        // the tip, which is axis * len - d * r. Their dot product is -len * r + r * len = 0,
        // because d is a unit vector at right angles to the axis.
        Vec3 n0 = normalized(d0 * len + axis * r), n1 = normalized(d1 * len + axis * r);
        // The tip takes the mean of this facet's two rim normals, so each facet has its own normal
        // at the apex.
        Vec3 nt = normalized(n0 + n1);
        float u0 = float(s) / segments, u1 = float(s + 1) / segments;
        // u runs around the base as in lathe, and v goes from 1 at the rim to 0 at the tip.
        mesh.triangle({p0, u0, 1, n0}, {p1, u1, 1, n1}, {tip, (u0 + u1) * 0.5f, 0, nt});
        // The base cap is a fan facing away from the tip. Cones that meet base to base pass false
        // to leave it out.
        if (capBase)
            mesh.triangle({base, 0.5f, 0.5f, axis * -1.0f}, {p1, u1, 1, axis * -1.0f},
                          {p0, u0, 1, axis * -1.0f});
    }
}

// Builds a latitude/longitude sphere: t climbs from -pi/2 to pi/2 over the rings and a goes once
// round. zScale squashes the height, and the normal divides z by the same factor, which keeps it
// perpendicular to the squashed surface. v = 0.5 - t / pi gives 1 at the bottom pole and 0 at the
// top.
void sphere(Fp5Mesh& mesh, Vec3 c, float r, int segments, int rings, float zScale = 1.0f) {
    for (int i = 0; i < rings; ++i) {
        float t0 = kPi * i / rings - kPi / 2, t1 = kPi * (i + 1) / rings - kPi / 2;
        for (int s = 0; s < segments; ++s) {
            float a0 = 2 * kPi * s / segments, a1 = 2 * kPi * (s + 1) / segments;
            auto corner = [&](float t, float a) {
                Vec3 d{std::cos(t) * std::cos(a), std::cos(t) * std::sin(a), std::sin(t)};
                Vec3 n = normalized(Vec3{d.x, d.y, d.z / zScale});
                return Fp5Corner{c + Vec3{d.x * r, d.y * r, d.z * r * zScale}, a / (2 * kPi), 0.5f - t / kPi,
                                 n};
            };
            mesh.quad(corner(t0, a0), corner(t0, a1), corner(t1, a1), corner(t1, a0));
        }
    }
}

// Makes a material with a texture, a bump name, a grey specular of the given strength and opaque
// alpha; the other fields keep Fp5Material's own defaults.
Fp5Material texturedMaterial(const std::string& tex, const std::string& bump = "*", float spec = 0.4f,
                             float shininess = 24) {
    Fp5Material m;
    m.texture = tex;
    m.bump = bump;
    m.specular = {spec, spec, spec, 1};
    m.shininess = shininess;
    return m;
}

// Model names are relative to Data/models/.
void write(Output& out, const std::string& name, const Fp5Model& model) {
    out.writeText("Data/models/" + name, model.text());
}

// ---- match objects ----

// Sides around a piece. In the match view at 800 x 600 the nearest piece is
// about 35 pixels across; 24 sides keep its outline within 0.9 % of the radius
// of the circle (1 - cos(pi / 24)), a sixth of a pixel there, at three fifths
// of the triangles that 40 sides cost.
constexpr int kPieceSegments = 24;

// The shell has a side wall of radius 1 from z = 0.1 to 0.4 and a slightly dished top. The chrome
// adds a lower rim from the base up to 0.1 and an upper rim from 0.4 to the top edge at radius
// 0.88. A downward disc closes the underside at z = 0.
Fp5Model dibModel() {
    Fp5Model m;
    int body = m.addMaterial(texturedMaterial("models/dib.png", "models/dib_NRM.png", 0.6f, 40));
    int rim = m.addMaterial(texturedMaterial("models/metal.tga", "*", 0.9f, 64));
    Fp5Mesh& shell = m.addMesh(body, true);
    // Side wall, then the slightly dished top face, all taking the team colour.
    lathe(shell, {{1.0f, 0.1f, 0.02f}, {1.0f, 0.4f, 0.02f}}, kPieceSegments);
    lathe(shell, {{0.88f, 0.5f, 0.0f}, {0.88f, 0.5f, 0.0f}, {0.6f, 0.47f, 0.0f}}, kPieceSegments);
    {
        // Top face: planar mapping of the emblem.
        const int seg = kPieceSegments;
        for (int s = 0; s < seg; ++s) {
            float a0 = 2 * kPi * s / seg, a1 = 2 * kPi * (s + 1) / seg;
            // Scales the planar emblem mapping so that radius 0.88, the top's outer edge, reaches
            // the texture border. At r = 0.88 and a = 0 this gives u = 1, v = 0.5, and the centre
            // gives (0.5, 0.5). Every corner, the sloped ring included, takes the up normal.
            auto c = [&](float r, float a, float z) {
                return Fp5Corner{{r * std::cos(a), r * std::sin(a), z},
                                 0.5f + 0.5f * r / 0.88f * std::cos(a),
                                 0.5f + 0.5f * r / 0.88f * std::sin(a),
                                 {0, 0, 1}};
            };
            // The outer ring slopes from 0.5 at the rim down to 0.47, then a fan covers the flat
            // centre at 0.47.
            shell.quad(c(0.6f, a0, 0.47f), c(0.88f, a0, 0.5f), c(0.88f, a1, 0.5f), c(0.6f, a1, 0.47f));
            shell.triangle(c(0, 0, 0.47f), c(0.6f, a0, 0.47f), c(0.6f, a1, 0.47f));
        }
    }
    Fp5Mesh& chrome = m.addMesh(rim, false);
    // The lower rim runs from the base at z = 0 to z = 0.1, where the shell's wall begins. The
    // upper rim runs from the wall's top at 0.4 to the shell's top edge.
    lathe(chrome, {{0.9f, 0.0f, 0.9f}, {1.02f, 0.04f, 0.6f}, {1.02f, 0.1f, 0.5f}, {1.0f, 0.1f, 0.4f}},
          kPieceSegments);
    lathe(chrome, {{1.0f, 0.4f, 0.4f}, {1.02f, 0.4f, 0.35f}, {1.02f, 0.46f, 0.2f}, {0.88f, 0.5f, 0.0f}},
          kPieceSegments);
    disc(chrome, 0.9f, 0.0f, kPieceSegments, false);
    return m;
}

// 5 x 7 pixel glyphs of the digits 1 to 5.
const char* const kDigits[5][7] = {
    {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "#####"},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"####.", "....#", "....#", ".###.", "....#", "....#", "####."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
};

Fp5Model numberModel(int digit) {
    Fp5Model m;
    int gold = m.addMaterial(texturedMaterial("models/gold.tga", "*", 0.9f, 48));
    Fp5Mesh& mesh = m.addMesh(gold, false);
    const float cell = 0.1f, depth = 0.08f;
    const float x0 = -2.5f * cell, z0 = 3.5f * cell;
    for (int row = 0; row < 7; ++row) {
        const char* line = kDigits[digit - 1][row];
        // Each horizontal run of '#' becomes one box rather than one per cell. In the last row of
        // the digit 1, "#####", col 0 to end 5 gives a single box from x = -0.25 to 0.25 and z =
        // -0.35 to -0.25.
        for (int col = 0; col < 5;) {
            if (line[col] != '#') {
                ++col;
                continue;
            }
            int end = col;
            while (end < 5 && line[end] == '#')
                ++end;
            mesh.box({x0 + col * cell, -depth, z0 - (row + 1) * cell},
                     {x0 + end * cell, depth, z0 - row * cell}, 1.0f);
            col = end;
        }
    }
    return m;
}

// The profile has a base flare of radius 1.15 up to 0.03, a step in to a shaft of radius 1, the
// shaft up to z = 1, and a domed cap. The repeated points make hard edges at the flare's top and
// at the step. v runs from 1 at the bottom to 0 at the top of the shaft.
Fp5Model columnModel() {
    Fp5Model m;
    int paint = m.addMaterial(texturedMaterial("models/column.tga", "*", 0.6f, 40));
    Fp5Mesh& mesh = m.addMesh(paint, false);
    std::vector<ProfilePoint> prof{{1.15f, 0.0f, 1.0f},  {1.15f, 0.03f, 0.97f}, {1.15f, 0.03f, 0.97f},
                                   {1.0f, 0.05f, 0.95f}, {1.0f, 0.05f, 0.95f},  {1.0f, 1.0f, 0.0f}};
    // Adds a quarter circle for the cap. i = 0 gives (1, 1.0), which repeats the shaft's last
    // point and makes a hard edge at the top rim; i = 6 reaches the axis at z = 1.07.
    for (int i = 0; i <= 6; ++i) {
        float a = kPi / 2 * i / 6;
        prof.push_back({std::cos(a), 1.0f + 0.07f * std::sin(a), 0.0f});
    }
    lathe(mesh, prof, 24);
    return m;
}

// Makes a cylinder of radius 1 from z = 0 to 1, closed at both ends, with an untextured, partly
// emissive material.
Fp5Model cylinderModel() {
    Fp5Model m;
    Fp5Material glow;
    glow.ambient = {0.4f, 0.4f, 0.4f, 1};
    glow.diffuse = {0.9f, 0.9f, 0.9f, 1};
    glow.specular = {0.6f, 0.6f, 0.6f, 1};
    glow.emission = {0.25f, 0.25f, 0.25f, 1};
    int mat = m.addMaterial(glow);
    Fp5Mesh& mesh = m.addMesh(mat, true);
    lathe(mesh, {{1, 0, 0}, {1, 1, 1}}, 16);
    disc(mesh, 1, 1, 16, true);
    disc(mesh, 1, 0, 16, false);
    return m;
}

// Builds a squashed sphere of radius 0.75 and half height 0.375 about z = 0.3. Eight spikes lie in
// its equator plane and reach 1.0 from the axis. A small sphere on top uses its own emissive red
// material.
Fp5Model mineModel() {
    Fp5Model m;
    int shell = m.addMaterial(texturedMaterial("models/mine.tga", "*", 0.8f, 50));
    Fp5Material lamp;
    lamp.ambient = {1, 0.2f, 0.1f, 1};
    lamp.diffuse = {1, 0.2f, 0.1f, 1};
    lamp.specular = {1, 1, 1, 1};
    lamp.emission = {0.9f, 0.15f, 0.05f, 1};
    lamp.shininess = 80;
    int light = m.addMaterial(lamp);
    Fp5Mesh& body = m.addMesh(shell, false);
    sphere(body, {0, 0, 0.3f}, 0.75f, 24, 12, 0.5f);
    for (int i = 0; i < 8; ++i) {
        float a = 2 * kPi * i / 8;
        Vec3 dir{std::cos(a), std::sin(a), 0};
        // Each spike's base circle sits 0.6 from the axis, within the 0.75 shell, so its base lies
        // inside the body.
        cone(body, Vec3{0, 0, 0.3f} + dir * 0.6f, Vec3{0, 0, 0.3f} + dir * 1.0f, 0.12f, 10);
    }
    Fp5Mesh& lampMesh = m.addMesh(light, false);
    sphere(lampMesh, {0, 0, 0.66f}, 0.16f, 12, 6);
    return m;
}

// ---- scenery ----

Fp5Model skyModel() {
    Fp5Model m;
    Fp5Material sky = texturedMaterial("sky/sky.png", "*", 0.0f, 1);
    sky.ambient = {1, 1, 1, 1};
    sky.diffuse = {0, 0, 0, 1};
    sky.emission = {1, 1, 1, 1};
    int mat = m.addMaterial(sky);
    Fp5Mesh& mesh = m.addMesh(mat, false);
    // From a little below the horizon up to the zenith; row 0 of the texture is the zenith.
    std::vector<ProfilePoint> prof;
    const int rings = 16;
    // Places 17 rings from -12 to 90 degrees of elevation, in steps of 102 / 16 = 6.375 degrees;
    // the top ring stops 0.001 radians short of the zenith. v maps -12 degrees to 1 and the zenith
    // to 0, and the clamp keeps rounding at the top from going below 0.
    for (int i = 0; i <= rings; ++i) {
        float e = (-12.0f + 102.0f * i / rings) * kPi / 180.0f;
        if (i == rings)
            e = kPi / 2 - 0.001f;
        float v = 1.0f - (e * 180.0f / kPi + 12.0f) / 102.0f;
        prof.push_back({std::cos(e), std::sin(e), std::max(0.0f, v)});
    }
    // Makes a dome of unit radius with 48 sides, turned to face inwards.
    lathe(mesh, prof, 48, true);
    return m;
}

Fp5Model groundModel() {
    Fp5Model m;
    Fp5Material grass = texturedMaterial("models/grass.png", "*", 0.05f, 4);
    grass.ambient = {0.45f, 0.45f, 0.45f, 1};
    int mat = m.addMaterial(grass);
    Fp5Mesh& mesh = m.addMesh(mat, false);
    // A round lawn under the table, reaching the foot of the stands.
    const float r = 2300, z = -70, tiles = 30;
    const int seg = 48;
    Vec3 n{0, 0, 1};
    for (int s = 0; s < seg; ++s) {
        float a0 = 2 * kPi * s / seg, a1 = 2 * kPi * (s + 1) / seg;
        auto c = [&](float rr, float a) {
            return Fp5Corner{{450 + rr * std::cos(a), 600 + rr * std::sin(a), z},
                             tiles * (0.5f + 0.5f * rr / r * std::cos(a)),
                             tiles * (0.5f + 0.5f * rr / r * std::sin(a)),
                             n};
        };
        mesh.triangle(c(0, 0), c(r, a0), c(r, a1));
    }
    return m;
}

// Tiered stands all round the table, facing inwards.
Fp5Model standsModel() {
    Fp5Model m;
    Fp5Material crowd = texturedMaterial("models/crowd.png", "*", 0.1f, 6);
    crowd.ambient = {0.5f, 0.5f, 0.5f, 1};
    int seats = m.addMaterial(crowd);
    int roof = m.addMaterial(texturedMaterial("models/metal.tga", "*", 0.6f, 30));
    Fp5Mesh& tiers = m.addMesh(seats, false);
    // Profile from the pitch side outwards and up; the seats repeat 24 times round.
    lathe(tiers, {{2300, -70, 3}, {3000, 520, 0}}, 48, true, 24);
    Fp5Mesh& top = m.addMesh(roof, false);
    // The roof starts at the top of the seats at radius 3000, rises to 640, then steps in to 2700.
    lathe(top, {{3000, 520, 1}, {3000, 640, 0.7f}, {2700, 700, 0.3f}, {2700, 740, 0}}, 48, true);
    return m;
}

Fp5Model tableBaseModel() {
    Fp5Model m;
    int wood = m.addMaterial(texturedMaterial("models/wood.png", "*", 0.5f, 30));
    int felt = m.addMaterial(texturedMaterial("models/felt.tga", "*", 0.05f, 4));
    Fp5Mesh& frame = m.addMesh(wood, false);
    // A varnished frame around the playing field, a little below its surface.
    const float x0 = -70, x1 = 970, y0 = -110, y1 = 1310;
    // The frame's top is at z = -2 and its bottom at -70, the height of the lawn.
    frame.box({x0, y0, -70}, {x1, y1, -2}, 1.0f / 128.0f);
    Fp5Mesh& apron = m.addMesh(felt, false);
    // Dark felt behind the goal lines, where the goal nets stand.
    Vec3 n{0, 0, 1};
    // The strips lie at z = -1.5, half a unit above the frame's top, so the two surfaces do not
    // coincide. Each is 420 wide and centred on x = 450, with u repeating four times along it.
    apron.quad({{240, -100, -1.5f}, 0, 0, n}, {{660, -100, -1.5f}, 4, 0, n}, {{660, -5, -1.5f}, 4, 1, n},
               {{240, -5, -1.5f}, 0, 1, n});
    apron.quad({{240, 1205, -1.5f}, 0, 0, n}, {{660, 1205, -1.5f}, 4, 0, n}, {{660, 1300, -1.5f}, 4, 1, n},
               {{240, 1300, -1.5f}, 0, 1, n});
    return m;
}

// Goal frame behind the mouth at y = 0, centred on x = 0; the scene places one at each end.
Fp5Model goalModel() {
    Fp5Model m;
    int paint = m.addMaterial(texturedMaterial("models/column.tga", "*", 0.7f, 40));
    int net = m.addMaterial(texturedMaterial("models/net.tga", "*", 0.1f, 8));
    Fp5Mesh& frame = m.addMesh(paint, false);
    // The mouth is 300 wide at y = 0, with the goal 70 deep and 40 high and bars 6 thick. The
    // boxes in order are the crossbar, the two back posts at y = -70, the back top bar, and the
    // two side top bars that run from the back to the mouth.
    const float half = 150, depth = 70, h = 40, t = 3;
    frame.box({-half - t, -t, h - t}, {half + t, t, h + t}, 0.05f);           // crossbar
    frame.box({-half - t, -depth - t, 0}, {-half + t, -depth + t, h}, 0.05f); // back posts
    frame.box({half - t, -depth - t, 0}, {half + t, -depth + t, h}, 0.05f);
    frame.box({-half - t, -depth - t, h - t}, {half + t, -depth + t, h + t}, 0.05f);
    frame.box({-half - t, -depth, h - t}, {-half + t, 0, h + t}, 0.05f);
    frame.box({half - t, -depth, h - t}, {half + t, 0, h + t}, 0.05f);
    Fp5Mesh& mesh = m.addMesh(net, false);
    // Thin cords of the net on the back and the two sides.
    for (int i = 1; i < 15; ++i) {
        float x = -half + 2 * half * i / 15;
        mesh.box({x - 0.6f, -depth - 0.6f, 0}, {x + 0.6f, -depth + 0.6f, h}, 0.05f);
    }
    // Places horizontal cords at heights 10, 20 and 30 on the back and on both sides.
    for (int k = 1; k < 4; ++k) {
        float z = h * k / 4;
        mesh.box({-half, -depth - 0.6f, z - 0.6f}, {half, -depth + 0.6f, z + 0.6f}, 0.05f);
        mesh.box({-half - 0.6f, -depth, z - 0.6f}, {-half + 0.6f, 0, z + 0.6f}, 0.05f);
        mesh.box({half - 0.6f, -depth, z - 0.6f}, {half + 0.6f, 0, z + 0.6f}, 0.05f);
    }
    // Places four vertical cords on each side and four roof cords across the top, every 70 / 5 =
    // 14 units of depth.
    for (int i = 1; i < 5; ++i) {
        float y = -depth * i / 5;
        mesh.box({-half - 0.6f, y - 0.6f, 0}, {-half + 0.6f, y + 0.6f, h}, 0.05f);
        mesh.box({half - 0.6f, y - 0.6f, 0}, {half + 0.6f, y + 0.6f, h}, 0.05f);
        mesh.box({-half, y - 0.6f, h - 0.6f}, {half, y + 0.6f, h + 0.6f}, 0.05f);
    }
    return m;
}

// ---- cursors: the hot spot is the origin, the body runs along +z ----

Fp5Model cursorModel(const std::string& tex, const std::function<void(Fp5Mesh&)>& extra) {
    // Every cursor starts from the same cone, with its base at z = 0.9 and its tip at the hot
    // spot, radius 0.32 and 16 sides. extra, when set, adds the shape that tells the cursors
    // apart.
    Fp5Model m;
    int mat = m.addMaterial(texturedMaterial("cursors/" + tex, "*", 0.8f, 40));
    Fp5Mesh& mesh = m.addMesh(mat, false);
    cone(mesh, {0, 0, 0.9f}, {0, 0, 0}, 0.32f, 16);
    if (extra)
        extra(mesh);
    return m;
}

void cursors(Output& out) {
    // Adds a short rounded cap above the cone's base that closes at the axis at z = 1.15.
    write(out, "cursors/standart.fp5", cursorModel("standart.tga", [](Fp5Mesh& mesh) {
              lathe(mesh, {{0.2f, 0.9f, 0}, {0.22f, 1.1f, 1}, {0.0f, 1.15f, 1}}, 16);
          }));
    write(out, "cursors/slow.fp5", cursorModel("slow.tga", [](Fp5Mesh& mesh) {
              // Adds a wide flat drum of radius 0.45, closed underneath by a downward disc.
              lathe(mesh, {{0.45f, 0.95f, 0}, {0.45f, 1.1f, 1}, {0.0f, 1.1f, 1}}, 20);
              disc(mesh, 0.45f, 0.95f, 20, false);
          }));
    write(out, "cursors/fast.fp5", cursorModel("fast.tga", [](Fp5Mesh& mesh) {
              // Adds three fins 120 degrees apart. Each fin is written twice with opposite corner
              // order, so it has a face on both sides.
              for (int i = 0; i < 3; ++i) {
                  float a = 2 * kPi * i / 3;
                  Vec3 d{std::cos(a), std::sin(a), 0};
                  mesh.flatTriangle(d * 0.2f + Vec3{0, 0, 0.5f}, d * 0.55f + Vec3{0, 0, 1.1f},
                                    d * 0.2f + Vec3{0, 0, 1.0f});
                  mesh.flatTriangle(d * 0.2f + Vec3{0, 0, 0.5f}, d * 0.2f + Vec3{0, 0, 1.0f},
                                    d * 0.55f + Vec3{0, 0, 1.1f});
              }
          }));
    write(out, "cursors/dispel.fp5", cursorModel("dispel.tga", [](Fp5Mesh& mesh) {
              // Two four-sided cones share an uncapped base at z = 1.2 and form a diamond above
              // the pointer.
              cone(mesh, {0, 0, 1.2f}, {0, 0, 0.85f}, 0.3f, 4, false);
              cone(mesh, {0, 0, 1.2f}, {0, 0, 1.55f}, 0.3f, 4, false);
          }));
    write(out, "cursors/reverse.fp5", cursorModel("reverse.tga", [](Fp5Mesh& mesh) {
              // A second cone points up from the first cone's base, giving a point at each end.
              cone(mesh, {0, 0, 0.9f}, {0, 0, 1.8f}, 0.32f, 16);
          }));
    write(out, "cursors/timeout.fp5", cursorModel("timeout.tga", [](Fp5Mesh& mesh) {
              // An inverted cone whose tip meets the pointer's base at 0.9 makes an hourglass. A
              // disc slightly wider than the cone tops it.
              cone(mesh, {0, 0, 1.5f}, {0, 0, 0.9f}, 0.32f, 16);
              disc(mesh, 0.36f, 1.5f, 16, true);
          }));
    write(out, "cursors/mines.fp5", cursorModel("mines.tga", [](Fp5Mesh& mesh) {
              // Adds a ball at z = 1.2 with six short spikes round its middle.
              sphere(mesh, {0, 0, 1.2f}, 0.3f, 16, 8);
              for (int i = 0; i < 6; ++i) {
                  float a = 2 * kPi * i / 6;
                  Vec3 d{std::cos(a), std::sin(a), 0};
                  cone(mesh, Vec3{0, 0, 1.2f} + d * 0.25f, Vec3{0, 0, 1.2f} + d * 0.45f, 0.07f, 8);
              }
          }));
    write(out, "cursors/Box.fp5", cursorModel("box.tga", [](Fp5Mesh& mesh) {
              // Adds a cube 0.6 on a side, resting on the cone's base.
              mesh.box({-0.3f, -0.3f, 0.9f}, {0.3f, 0.3f, 1.5f}, 1.6f);
          }));
    write(out, "cursors/heal.fp5", cursorModel("heal.tga", [](Fp5Mesh& mesh) {
              // Adds two crossing bars, one along y and one along z.
              mesh.box({-0.1f, -0.4f, 1.0f}, {0.1f, 0.4f, 1.2f}, 1.2f);
              mesh.box({-0.1f, -0.1f, 0.8f}, {0.1f, 0.1f, 1.4f}, 1.2f);
          }));
}

} // namespace

// Writes every model below Data/models/: the digits as 1.fp5 to 5.fp5, and the cursors under
// cursors/.
void generateModels(Output& out) {
    write(out, "dib.fp5", dibModel());
    for (int d = 1; d <= 5; ++d)
        write(out, std::to_string(d) + ".fp5", numberModel(d));
    write(out, "column.fp5", columnModel());
    write(out, "cylinder.fp5", cylinderModel());
    write(out, "mine.fp5", mineModel());
    write(out, "sky.fp5", skyModel());
    write(out, "ground.fp5", groundModel());
    write(out, "stands.fp5", standsModel());
    write(out, "tablebase.fp5", tableBaseModel());
    write(out, "goal.fp5", goalModel());
    cursors(out);
}

} // namespace contentgen
