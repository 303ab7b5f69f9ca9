// Which models may have their back faces culled, and which need the light.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render/model.h"
#include "render/shader.h"

namespace {

class TestModel : public Model {
public:
    bool load(const std::string&) override { return true; }
};

using Tri = std::array<unsigned, 3>;

// A tetrahedron wound counter-clockwise seen from outside; vertex 4 repeats
// vertex 0 at the same position, as a texture seam does.
const std::vector<float> kCorners = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
// Each face lists its corners counter-clockwise from outside. Face {4, 3, 2} uses the seam copy of
// vertex 0, so the outward case closes only if that copy is joined with vertex 0 by their shared
// position.
const std::vector<Tri> kOutward = {{0, 2, 1}, {0, 1, 3}, {4, 3, 2}, {1, 2, 3}};

// Triangles are dealt round-robin over the meshes. With two meshes, faces 0 and 2 land in the
// first and faces 1 and 3 in the second, so closure must be judged across meshes.
void build(Model& m, const std::vector<Tri>& tris, int meshes = 1) {
    m.vertices = kCorners;
    m.meshes.assign(static_cast<size_t>(meshes), Mesh{});
    for (size_t i = 0; i < tris.size(); ++i) {
        Triangle t;
        for (int k = 0; k < 3; ++k)
            t.vertexIndices[k] = tris[i][static_cast<size_t>(k)];
        m.meshes[i % static_cast<size_t>(meshes)].triangles.push_back(t);
    }
}

TEST(ClosedSurface, OnlyAClosedOutwardSurfaceCanBeCulled) {
    std::vector<Tri> inward;
    for (const Tri& t : kOutward)
        inward.push_back({t[0], t[2], t[1]});
    std::vector<Tri> open(kOutward.begin(), kOutward.end() - 1);
    std::vector<Tri> mixed = kOutward;
    mixed[3] = {1, 3, 2}; // one face turned: its edges run the same way as a neighbour's
    std::vector<Tri> doubled = kOutward;
    doubled.push_back(kOutward[0]);
    std::vector<Tri> withSliver = kOutward;
    // Vertices 0 and 4 share a position, so this triangle has no area.
    withSliver.push_back({0, 4, 1}); // no area: ignored
    struct Case {
        const char* what;
        std::vector<Tri> tris;
        int meshes;
        bool closed;
    } cases[] = {
        {"outward", kOutward, 1, true},
        {"outward over two meshes", kOutward, 2, true},
        {"with a triangle of no area", withSliver, 1, true},
        {"inward", inward, 1, false},
        {"one face missing", open, 1, false},
        {"one face turned", mixed, 1, false},
        {"a face twice", doubled, 1, false},
        {"no triangles", {}, 1, false},
    };
    for (const Case& c : cases) {
        TestModel m;
        build(m, c.tris, c.meshes);
        EXPECT_EQ(isClosedOutward(m), c.closed) << c.what;
    }
    TestModel broken;
    // Vertex 9 lies past the five vertices that kCorners holds.
    build(broken, {{0, 1, 9}});
    EXPECT_FALSE(isClosedOutward(broken)) << "an index past the vertices";
}

TEST(ClosedSurface, TheLightMattersWithLightingOnOrForUntexturedMaterials) {
    TestModel textured, plain, empty;
    build(textured, kOutward);
    build(plain, kOutward);
    Material t;
    t.shaderType = LIGHT_SHADER;
    textured.materials = {t};
    textured.meshes[0].materialId = 0;
    Material p;
    p.shaderType = LIGHT_SHADER_NT;
    plain.materials = {t, p};
    plain.meshes[0].materialId = 1;
    // For the textured material only argument 0 gives false. The untextured material needs the
    // light even at 0, and a model with no meshes or materials needs none even at 1.
    EXPECT_FALSE(textured.needsLight(0));
    EXPECT_TRUE(textured.needsLight(1));
    EXPECT_TRUE(textured.needsLight(2));
    EXPECT_TRUE(plain.needsLight(0));
    EXPECT_FALSE(empty.needsLight(1));
}

} // namespace
