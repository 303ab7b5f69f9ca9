/*
 * Builds triangle meshes from corners and writes them out as .fp5 text. Fp5Mesh collects triangles
 * whose corners each carry a position, a texture coordinate and a normal, and drops degenerate
 * ones; quad, flatTriangle and box all end in triangle. Fp5Model owns the materials and meshes,
 * and the index that addMaterial returns is the material id that addMesh takes. text() walks every
 * mesh once and pools positions and texture coordinates by their printed form into shared numbered
 * tables, which are written ahead of the mesh section that refers to them.
 */
#include "fp5.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace contentgen {

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero or near-zero vector (length at most 1e-12) becomes +z rather than being divided by its
// length, so the result is always finite.
Vec3 normalized(Vec3 a) {
    float l = std::sqrt(dot(a, a));
    return l > 1e-12f ? a * (1.0f / l) : Vec3{0, 0, 1};
}

// The squared length of the edge cross product is four times the squared area, so the 1e-14 cut
// drops triangles of area below about 5e-8; collinear corners such as (0,0,0), (1,0,0), (2,0,0)
// give a zero cross product and are skipped.
void Fp5Mesh::triangle(const Fp5Corner& a, const Fp5Corner& b, const Fp5Corner& c) {
    // Degenerate triangles add nothing but trouble for the tangent computation.
    Vec3 n = cross(b.pos - a.pos, c.pos - a.pos);
    if (dot(n, n) < 1e-14f)
        return;
    tris_.push_back({a, b, c});
}

// The split runs along the diagonal a-c, and both halves keep the a-b-c winding; each half goes
// through triangle separately, so one may be dropped as degenerate while the other stays.
void Fp5Mesh::quad(const Fp5Corner& a, const Fp5Corner& b, const Fp5Corner& c, const Fp5Corner& d) {
    triangle(a, b, c);
    triangle(a, c, d);
}

void Fp5Mesh::flatTriangle(Vec3 a, Vec3 b, Vec3 c, float ua, float va, float ub, float vb, float uc,
                           float vc) {
    // All three corners share this one normal, so the triangle shades flat; for a degenerate
    // triangle normalized falls back to +z, but triangle discards it anyway.
    Vec3 n = normalized(cross(b - a, c - a));
    triangle({a, ua, va, n}, {b, ub, vb, n}, {c, uc, vc, n});
}

// Each face gets its outward normal, and its texture coordinates run from 0 to the face's extent
// times s, so the texture repeats once every 1/s units; for x from 0 to 2, y from 0 to 1 and s =
// 0.5 the top face's coordinates reach (1, 0.5).
void Fp5Mesh::box(Vec3 lo, Vec3 hi, float s) {
    auto face = [&](Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, Vec3 n, float w, float h) {
        quad({p0, 0, 0, n}, {p1, w * s, 0, n}, {p2, w * s, h * s, n}, {p3, 0, h * s, n});
    };
    float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    // Top face at hi.z; its corners run counter-clockwise seen from +z, and the other faces follow
    // the same rule seen from outside.
    face({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {0, 0, 1}, dx, dy);
    face({lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {0, 0, -1}, dx, dy);
    face({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {0, -1, 0}, dx, dz);
    face({hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {0, 1, 0}, dx, dz);
    face({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {1, 0, 0}, dy, dz);
    face({lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {-1, 0, 0}, dy, dz);
}

int Fp5Model::addMaterial(const Fp5Material& m) {
    materials_.push_back(m);
    // The returned id is the material's position in the list, so the first material is 0.
    return static_cast<int>(materials_.size()) - 1;
}

// The reference points into a std::vector, which a later addMesh may reallocate; fill each mesh
// before adding the next.
Fp5Mesh& Fp5Model::addMesh(int material, bool decal) {
    meshes_.emplace_back(material, decal);
    return meshes_.back();
}

size_t Fp5Model::triangleCount() const {
    size_t n = 0;
    for (auto& m : meshes_)
        n += m.triangles().size();
    return n;
}

namespace {

// Values within 5e-7 of zero print as "0", so -0 and rounding residue look alike, which also lets
// such vertices merge in text().
std::string num(float v) {
    // Fixed precision keeps the files short and the output identical run to run.
    if (std::fabs(v) < 5e-7f)
        v = 0.0f;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", static_cast<double>(v));
    return buf;
}

std::string colour(const std::array<float, 4>& c) {
    return "(" + num(c[0]) + ", " + num(c[1]) + ", " + num(c[2]) + ", " + num(c[3]) + ")";
}

} // namespace

std::string Fp5Model::text() const {
    // Both tables are keyed by the printed numbers, so positions that differ only below six
    // significant digits, such as 1.0000001 and 1, share one entry.
    std::map<std::tuple<std::string, std::string, std::string>, unsigned> vertexIndex;
    std::map<std::pair<std::string, std::string>, unsigned> uvIndex;
    std::vector<std::string> vertexLines, uvLines;
    auto vid = [&](Vec3 p) {
        auto key = std::make_tuple(num(p.x), num(p.y), num(p.z));
        auto it = vertexIndex.find(key);
        if (it != vertexIndex.end())
            return it->second;
        // Ids are handed out in order of first use, so the written lines are numbered 0, 1, 2
        // without gaps.
        unsigned id = static_cast<unsigned>(vertexLines.size());
        vertexLines.push_back(std::to_string(id) + " " + std::get<0>(key) + " " + std::get<1>(key) + " " +
                              std::get<2>(key));
        vertexIndex.emplace(key, id);
        return id;
    };
    auto tid = [&](float u, float v) {
        auto key = std::make_pair(num(u), num(v));
        auto it = uvIndex.find(key);
        if (it != uvIndex.end())
            return it->second;
        unsigned id = static_cast<unsigned>(uvLines.size());
        uvLines.push_back(std::to_string(id) + " " + key.first + " " + key.second);
        uvIndex.emplace(key, id);
        return id;
    };
    // The mesh section is built first because building it fills the vertex and texture-coordinate
    // tables, which must be written before it.
    std::string meshText;
    meshText += "Meshes: " + std::to_string(meshes_.size()) + "\n";
    for (size_t m = 0; m < meshes_.size(); ++m) {
        const Fp5Mesh& mesh = meshes_[m];
        meshText += std::to_string(m) + "\n";
        meshText += "material_id = " + std::to_string(mesh.material()) + "\n";
        meshText += std::string("decal = ") + (mesh.decal() ? "1" : "0") + "\n";
        meshText += "Triangles: " + std::to_string(mesh.triangles().size()) + "\n";
        unsigned t = 0;
        for (auto& tri : mesh.triangles()) {
            std::string line = std::to_string(t++);
            for (auto& c : tri)
                line += " " + std::to_string(vid(c.pos));
            for (auto& c : tri)
                line += " " + std::to_string(tid(c.u, c.v));
            for (auto& c : tri) {
                // Normals are written per corner and normalised again here, never pooled like
                // positions.
                Vec3 n = normalized(c.normal);
                line += " (" + num(n.x) + " " + num(n.y) + " " + num(n.z) + ")";
            }
            meshText += line + "\n";
        }
    }
    std::string out;
    // Translate and rotate are always zero; only the scale set with setScale varies.
    out += "Translate: 0 0 0\n";
    out += "Rotate: 0 0 0\n";
    out += "Scale: " + num(scale_.x) + " " + num(scale_.y) + " " + num(scale_.z) + "\n";
    out += "Materials: " + std::to_string(materials_.size()) + "\n";
    for (size_t i = 0; i < materials_.size(); ++i) {
        const Fp5Material& mat = materials_[i];
        out += std::to_string(i) + "\n";
        out += "texture = " + mat.texture + "\n";
        out += "bump = " + mat.bump + "\n";
        out += "ambient = " + colour(mat.ambient) + "\n";
        out += "diffuse = " + colour(mat.diffuse) + "\n";
        out += "specular = " + colour(mat.specular) + "\n";
        out += "shininess = " + num(mat.shininess) + "\n";
        out += "emission = " + colour(mat.emission) + "\n";
    }
    out += "Verteces: " + std::to_string(vertexLines.size()) + "\n";
    for (auto& l : vertexLines)
        out += l + "\n";
    out += "TexCoords: " + std::to_string(uvLines.size()) + "\n";
    for (auto& l : uvLines)
        out += l + "\n";
    out += meshText;
    return out;
}

} // namespace contentgen
