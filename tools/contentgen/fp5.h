#pragma once
// Builds triangle meshes and writes them in the game's .fp5 text model format.
#include <array>
#include <string>
#include <vector>

namespace contentgen {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, float k);
Vec3 cross(Vec3 a, Vec3 b);
float dot(Vec3 a, Vec3 b);
Vec3 normalized(Vec3 a);

struct Fp5Material {
    std::string texture = "*";
    std::string bump = "*";
    std::array<float, 4> ambient{0.25f, 0.25f, 0.25f, 1};
    std::array<float, 4> diffuse{0.85f, 0.85f, 0.85f, 1};
    std::array<float, 4> specular{0.4f, 0.4f, 0.4f, 1};
    float shininess = 24;
    std::array<float, 4> emission{0, 0, 0, 1};
};

struct Fp5Corner {
    Vec3 pos;
    float u = 0, v = 0;
    Vec3 normal;
};

class Fp5Mesh {
public:
    Fp5Mesh(int material, bool decal) : material_(material), decal_(decal) {}
    void triangle(const Fp5Corner& a, const Fp5Corner& b, const Fp5Corner& c);
    // Quad a-b-c-d counter-clockwise seen from the front.
    void quad(const Fp5Corner& a, const Fp5Corner& b, const Fp5Corner& c, const Fp5Corner& d);
    // Flat-shaded triangle: the normal comes from the winding.
    void flatTriangle(Vec3 a, Vec3 b, Vec3 c, float ua = 0, float va = 0, float ub = 1, float vb = 0,
                      float uc = 1, float vc = 1);
    void box(Vec3 lo, Vec3 hi, float uvScale = 1.0f);
    int material() const { return material_; }
    bool decal() const { return decal_; }
    const std::vector<std::array<Fp5Corner, 3>>& triangles() const { return tris_; }

private:
    int material_;
    bool decal_;
    std::vector<std::array<Fp5Corner, 3>> tris_;
};

class Fp5Model {
public:
    int addMaterial(const Fp5Material& m);
    Fp5Mesh& addMesh(int material, bool decal);
    void setScale(Vec3 s) { scale_ = s; }
    // The .fp5 text; vertices and texture coordinates are shared where equal.
    std::string text() const;
    size_t triangleCount() const;

private:
    std::vector<Fp5Material> materials_;
    std::vector<Fp5Mesh> meshes_;
    Vec3 scale_{1, 1, 1};
};

} // namespace contentgen
