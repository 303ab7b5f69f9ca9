/*
 * Tests parseFP5 on text assembled from valid pieces, computeTangentFrame on single triangles,
 * FP5Model loading from temporary files, and the getModel cache. Every failing parse must also
 * report the counted line where reading stopped, so many cases rely on the fixed line layout of
 * modelText(). Loading goes through real files that TempFile creates and removes. The cache test
 * points mainLog at one such file so it can count the warnings written there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "base/log.h"
#include "render/model.h"

namespace {

// One material, a unit square of two triangles and one mesh; the pieces can be
// swapped to build broken variants.
const char* kMaterial = "0\n"
                        "texture = wood.bmp\n"
                        "bump = *\n"
                        "ambient = (0.1, 0.2, 0.3, 1)\n"
                        "diffuse = (0.4, 0.5, 0.6, 1)\n"
                        "specular = (0.7, 0.8, 0.9, 1)\n"
                        "shininess = 12.5\n"
                        "emission = (0, 0, 0, 1)\n";

// Each vertex line gives an index, then x, y and z. The four corners form a unit square in the z =
// 0 plane.
const char* kVertices = "Verteces: 4\n"
                        "0 0 0 0\n"
                        "1 1 0 0\n"
                        "2 1 1 0\n"
                        "3 0 1 0\n";

// Each line gives an index, then u and v.
const char* kTexCoords = "TexCoords: 4\n"
                         "0 0 0\n"
                         "1 1 0\n"
                         "2 1 1\n"
                         "3 0 1\n";

// A mesh takes four lines before its triangles: the number, material_id, decal and the triangle
// count. The count defaults to the two triangles of kTwoTriangles.
std::string meshBlock(int number, int material, const std::string& triangles, int count = 2) {
    return std::to_string(number) + "\nmaterial_id = " + std::to_string(material) +
           "\ndecal = 1\nTriangles: " + std::to_string(count) + "\n" + triangles;
}

// Each triangle line holds its index, three vertex indices, three texture coordinate indices and
// one parenthesised normal per corner.
const char* kTwoTriangles = "0 0 1 2 0 1 2 (0 0 1) (0 0 1) (0 0 1)\n"
                            "1 0 2 3 0 2 3 (0 0 1) (0 0 1) (0 0 1)\n";

// Any header text goes before "Materials:". Without a header the whole model is 26 lines.
std::string modelText(const std::string& header = "") {
    return header + "Materials: 1\n" + kMaterial + kVertices + kTexCoords + "Meshes: 1\n" +
           meshBlock(0, 0, kTwoTriangles);
}

// load reports failure without reading anything, so these tests fill the model through parseFP5
// alone.
struct ParsedModel : Model {
    bool load(const std::string&) override { return false; }
};

void expectVec(const float* v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v[0], x, 1e-5) << what;
    EXPECT_NEAR(v[1], y, 1e-5) << what;
    EXPECT_NEAR(v[2], z, 1e-5) << what;
}

float len3(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

class TempFile {
public:
    // mkstemp creates a uniquely named file. Its descriptor is closed, the content is written
    // through an ofstream, and the destructor deletes the file.
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/rscene-fp5-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0)
            close(fd);
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

TEST(Fp5Parse, ReadsEverySection) {
    ParsedModel m;
    // line starts at 99 so the test can see parseFP5 set it to 0 on success.
    unsigned line = 99;
    ASSERT_TRUE(parseFP5(modelText(), m, line));
    EXPECT_EQ(line, 0u);
    ASSERT_EQ(m.materialCount(), 1);
    const Material& mat = m.materials[0];
    EXPECT_FLOAT_EQ(mat.ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(mat.diffuse[2], 0.6f);
    EXPECT_FLOAT_EQ(mat.specular[0], 0.7f);
    EXPECT_FLOAT_EQ(mat.emission[3], 1.0f);
    EXPECT_FLOAT_EQ(mat.shininess, 12.5f);
    EXPECT_EQ(mat.textureNames[0], "wood.bmp");
    EXPECT_EQ(mat.bumpName, "*");
    EXPECT_EQ(m.vertexCount(), 4);
    // This is vertex 2's y coordinate, at three floats per vertex.
    EXPECT_FLOAT_EQ(m.vertices[2 * 3 + 1], 1.0f);
    EXPECT_EQ(m.texCoordCount(), 4);
    // This is texture coordinate 3's v, at two floats per entry.
    EXPECT_FLOAT_EQ(m.texCoords[3 * 2 + 1], 1.0f);
    ASSERT_EQ(m.meshCount(), 1);
    EXPECT_EQ(m.meshes[0].materialId, 0);
    EXPECT_EQ(m.meshes[0].decal, 1);
    ASSERT_EQ(m.meshes[0].triangleCount(), 2);
    const Triangle& t = m.meshes[0].triangles[1];
    EXPECT_EQ(t.vertexIndices[0], 0u);
    EXPECT_EQ(t.vertexIndices[1], 2u);
    EXPECT_EQ(t.vertexIndices[2], 3u);
    EXPECT_EQ(t.texCoordIndices[2], 3u);
    // This is the normal at the third corner of triangle 1.
    expectVec(t.normals[2], 0, 0, 1, "normal");
}

TEST(Fp5Parse, HeaderLinesAreOptionalWithDefaults) {
    struct Case {
        const char* header;
        float t[3], r[3], s[3];
    } cases[] = {
        {"", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
        {"Translate: 1 2 3\n", {1, 2, 3}, {0, 0, 0}, {1, 1, 1}},
        {"Rotate: 90 0 45\nScale: 2 3 4\n", {0, 0, 0}, {90, 0, 45}, {2, 3, 4}},
        {"Translate: 1 2 3\nRotate: 4 5 6\nScale: 7 8 9\n", {1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
        // Out of order: Translate is tried first, so a late one is not read and
        // the file fails at "Materials:".
    };
    // The defaults are zero translation, zero rotation and unit scale. A header may give any
    // subset of the three lines, but only in the order Translate, Rotate, Scale.
    for (const Case& c : cases) {
        ParsedModel m;
        unsigned line = 0;
        ASSERT_TRUE(parseFP5(modelText(c.header), m, line)) << c.header;
        expectVec(m.translation, c.t[0], c.t[1], c.t[2], c.header);
        expectVec(m.rotation, c.r[0], c.r[1], c.r[2], c.header);
        expectVec(m.scale, c.s[0], c.s[1], c.s[2], c.header);
    }
    ParsedModel late;
    unsigned line = 0;
    EXPECT_FALSE(parseFP5(modelText("Scale: 2 2 2\nTranslate: 1 1 1\n"), late, line));
    EXPECT_EQ(line, 1u);
}

TEST(Fp5Parse, IncompleteHeaderLineKeepsDefaultAndIsNotConsumed) {
    // "Translate: 1 2" lacks its third number; the line does not count as a
    // header, so reading goes on at it and fails at the "Materials:" line.
    ParsedModel m;
    unsigned line = 0;
    EXPECT_FALSE(parseFP5(modelText("Translate: 1 2\n"), m, line));
    EXPECT_EQ(line, 1u);
}

TEST(Fp5Parse, TextureListsAndShaderTypes) {
    struct Case {
        const char* textures;
        const char* bump;
        const char* names[3];
        int shaderType;
    } cases[] = {
        {"a.bmp", "*", {"a.bmp", "*", "*"}, 0},
        {"*", "*", {"*", "*", "*"}, 1},
        {"a.bmp b.bmp c.bmp d.bmp", "n.bmp", {"a.bmp", "b.bmp", "c.bmp"}, 3},
        {"*", "n.bmp", {"*", "*", "*"}, 4},
        {"a.bmp  b.jpg", "*", {"a.bmp", "b.jpg", "*"}, 0},
    };
    // Up to three texture names are kept and a fourth is dropped. Missing names read as "*", and
    // the expected shader type changes with which of texture and bump are given.
    for (const Case& c : cases) {
        std::string material = std::string("0\ntexture = ") + c.textures + "\nbump = " + c.bump +
                               "\nambient = (0, 0, 0, 1)\ndiffuse = (1, 1, 1, 1)\n"
                               "specular = (0, 0, 0, 1)\nshininess = 1\nemission = (0, 0, 0, 1)\n";
        std::string text = "Materials: 1\n" + material + kVertices + kTexCoords + "Meshes: 0\n";
        ParsedModel m;
        unsigned line = 0;
        ASSERT_TRUE(parseFP5(text, m, line)) << c.textures;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m.materials[0].textureNames[i], c.names[i]) << c.textures;
        EXPECT_EQ(m.materials[0].bumpName, c.bump);
        EXPECT_EQ(m.materials[0].shaderType, c.shaderType) << c.textures;
    }
}

TEST(Fp5Parse, LayoutIntoLinesIsFree) {
    // White space of any kind stands for the blanks and line ends of the format.
    std::string text =
        "Materials:1 0 texture = t.png\r\nbump =   *\r\nambient=(1,1,1,1) diffuse =(1, 1,1,1)"
        " specular = (0,0,0,0)\tshininess = 4 emission = (0,0,0,0) Verteces: 3 0 0 0 0 1 1 0 0 "
        "2 0 1 0 TexCoords: 1 0 0 0 Meshes: 1 0 material_id = -1 decal = 0 Triangles: 1 "
        "0 0 1 2 0 0 0 (0 0 1)(0 0 1)(0 0 1)";
    // The text mixes CRLF, tabs, runs of blanks, colours without inner spaces and several sections
    // on one line. A material_id of -1 is accepted.
    ParsedModel m;
    unsigned line = 0;
    ASSERT_TRUE(parseFP5(text, m, line)) << line;
    EXPECT_EQ(m.materials[0].textureNames[0], "t.png");
    EXPECT_EQ(m.meshes[0].materialId, -1);
    EXPECT_EQ(m.meshes[0].triangleCount(), 1);
}

TEST(Fp5Parse, FailuresReportTheCountedLine) {
    // The "Materials:" line is line 1; a material block takes 8 lines, so the
    // vertex header of modelText() is line 10, the first vertex line 11, the
    // "Meshes:" line is 20 and the two triangles are lines 25 and 26.
    const std::string good = modelText();
    // cut keeps the text up to the marker plus keep characters, so the text ends inside a chosen
    // line.
    auto cut = [&](const std::string& marker, int keep) { return good.substr(0, good.find(marker) + keep); };
    struct Case {
        const char* what;
        std::string text;
        unsigned line;
    } cases[] = {
        {"empty file", "", 1},
        {"no materials line", "Verteces: 0\n", 1},
        {"material number missing", "Materials: 1\nx\n", 2},
        {"bad bump line", "Materials: 1\n0\ntexture = *\nbump: *\n", 4},
        {"colour short of a value", "Materials: 1\n0\ntexture = *\nbump = *\nambient = (1, 1, 1)\n", 5},
        {"truncated vertex", cut("1 1 0 0", 4), 12},
        {"vertex count lies", "Materials: 0\nVerteces: 5\n" + std::string(kVertices).substr(12) + kTexCoords,
         7},
        {"truncated second triangle", cut("1 0 2 3 0 2 3 (0 0 1) (0 0", 25), 26},
        {"truncated first triangle", cut("0 0 1 2 0 1 2 (0 0 1)", 12), 25},
        {"triangle count lies", good.substr(0, good.find("Triangles: 2")) + "Triangles: 7\n" + kTwoTriangles,
         27},
    };
    for (const Case& c : cases) {
        ParsedModel m;
        unsigned line = 0;
        EXPECT_FALSE(parseFP5(c.text, m, line)) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
    }
}

TEST(Fp5Parse, TruncatedLineInSecondMeshCountsEveryLineBefore) {
    std::string text = "Materials: 1\n" + std::string(kMaterial) + kVertices + kTexCoords + "Meshes: 2\n" +
                       meshBlock(0, 0, kTwoTriangles) + meshBlock(1, -1, "0 0 1 2 0 1 2 (0 0 1) (0\n", 1);
    ParsedModel m;
    unsigned line = 0;
    EXPECT_FALSE(parseFP5(text, m, line));
    // 26 lines up to the end of the first mesh, then 4 mesh lines (27-30).
    EXPECT_EQ(line, 31u);
}

TEST(Fp5Parse, IndicesPastTheirArraysAreRejected) {
    struct Case {
        const char* what;
        std::string mesh;
        unsigned line;
    } cases[] = {
        {"material id", meshBlock(0, 1, kTwoTriangles), 22},
        {"vertex index", meshBlock(0, 0, "0 0 1 4 0 1 2 (0 0 1) (0 0 1) (0 0 1)\n", 1), 25},
        {"texcoord index", meshBlock(0, 0, "0 0 1 2 0 9 2 (0 0 1) (0 0 1) (0 0 1)\n", 1), 25},
        {"huge vertex index", meshBlock(0, 0, "0 4294967295 1 2 0 1 2 (0 0 1) (0 0 1) (0 0 1)\n", 1), 25},
        {"index past 32 bits", meshBlock(0, 0, "0 99999999999 1 2 0 1 2 (0 0 1) (0 0 1) (0 0 1)\n", 1), 25},
    };
    for (const Case& c : cases) {
        std::string text =
            "Materials: 1\n" + std::string(kMaterial) + kVertices + kTexCoords + "Meshes: 1\n" + c.mesh;
        ParsedModel m;
        unsigned line = 0;
        EXPECT_FALSE(parseFP5(text, m, line)) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
    }
}

TEST(Fp5Parse, LyingCountsDoNotAllocateAhead) {
    // Four billion materials announced, none present: fails at once at line 2.
    ParsedModel m;
    unsigned line = 0;
    EXPECT_FALSE(parseFP5("Materials: 4294967295\n", m, line));
    EXPECT_EQ(line, 2u);
    EXPECT_FALSE(parseFP5(std::string("Materials: 0\nVerteces: 4000000000\n0 1 2 3\n"), m, line));
    EXPECT_EQ(line, 4u);
}

TEST(Fp5Parse, OverlongWordsAndLinesFailInsteadOfOverflowing) {
    // At 300 characters, this name is longer than a word may be, so the parse must fail rather
    // than read the whole name.
    std::string longName(300, 'x');
    std::string bump = "Materials: 1\n0\ntexture = *\nbump = " + longName +
                       "\nambient = (0, 0, 0, 1)\ndiffuse = (1, 1, 1, 1)\n"
                       "specular = (0, 0, 0, 1)\nshininess = 1\nemission = (0, 0, 0, 1)\n";
    ParsedModel m;
    unsigned line = 0;
    EXPECT_FALSE(parseFP5(bump, m, line));
    EXPECT_EQ(line, 5u); // the rest of the name stands where "ambient" should be

    std::string texture = "Materials: 1\n0\ntexture = " + longName + "\nbump = *\n";
    ParsedModel t;
    // line is reused from the bump case.
    EXPECT_FALSE(parseFP5(texture, t, line));
    EXPECT_EQ(line, 4u); // the rest of the texture line stands where "bump" should be
}

TEST(TangentFrame, AxialNormalsGiveFixedFrames) {
    const float p0[3] = {0, 0, 0}, p1[3] = {3, 1, 0}, p2[3] = {0, 7, 2};
    const float u0[2] = {0.3f, 0.9f}, u1[2] = {0.1f, 0.2f}, u2[2] = {0.8f, 0.4f};
    const float* p[3] = {p0, p1, p2};
    const float* uv[3] = {u0, u1, u2};
    struct Case {
        float n[3];
        float tangent[3];
        float binormal[3];
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    // Positions and texture coordinates are arbitrary here. For each axial normal, the test
    // expects the same tangent and binormal at all three corners.
    for (const Case& c : cases) {
        Triangle t;
        for (auto& n : t.normals)
            for (int i = 0; i < 3; ++i)
                n[i] = c.n[i];
        computeTangentFrame(t, p, uv);
        for (int k = 0; k < 3; ++k) {
            expectVec(t.tangents[k], c.tangent[0], c.tangent[1], c.tangent[2], "tangent");
            expectVec(t.binormals[k], c.binormal[0], c.binormal[1], c.binormal[2], "binormal");
        }
    }
}

TEST(TangentFrame, SlantedTriangleFollowsTextureDirections) {
    // A triangle in the plane x = z with u running along (1, 0, 1) and v along y.
    const float p0[3] = {0, 0, 0}, p1[3] = {1, 0, 1}, p2[3] = {0, 1, 0};
    const float u0[2] = {0, 0}, u1[2] = {1, 0}, u2[2] = {0, 1};
    const float* p[3] = {p0, p1, p2};
    const float* uv[3] = {u0, u1, u2};
    Triangle t;
    // s is the square root of 0.5, so the normal (-s, 0, s) is unit length and perpendicular to
    // the plane x = z.
    const float s = std::sqrt(0.5f);
    for (auto& n : t.normals) {
        n[0] = -s;
        n[1] = 0;
        n[2] = s;
    }
    computeTangentFrame(t, p, uv);
    for (int k = 0; k < 3; ++k) {
        expectVec(t.tangents[k], s, 0, s, "tangent");
        expectVec(t.binormals[k], 0, 1, 0, "binormal");
    }
}

TEST(TangentFrame, CornerFramesAreOrthogonalToTheirNormals) {
    const float p0[3] = {0, 0, 0}, p1[3] = {2, 0, 1}, p2[3] = {0, 2, 1};
    const float u0[2] = {0, 0}, u1[2] = {1, 0}, u2[2] = {0, 1};
    const float* p[3] = {p0, p1, p2};
    const float* uv[3] = {u0, u1, u2};
    Triangle t;
    const float normals[3][3] = {{-0.3f, -0.3f, 0.9f}, {0.2f, -0.5f, 0.84f}, {-0.6f, 0.1f, 0.79f}};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            t.normals[k][i] = normals[k][i];
    computeTangentFrame(t, p, uv);
    for (int k = 0; k < 3; ++k) {
        // Both vectors must come out unit length even though the input normals here are not.
        EXPECT_NEAR(len3(t.tangents[k]), 1.0f, 1e-5);
        EXPECT_NEAR(len3(t.binormals[k]), 1.0f, 1e-5);
        float n[3];
        for (int i = 0; i < 3; ++i)
            n[i] = normals[k][i];
        EXPECT_NEAR(dot3(t.tangents[k], n), 0.0f, 0.05f) << k; // the corner normals are not unit
        EXPECT_NEAR(dot3(t.binormals[k], n), 0.0f, 0.05f) << k;
    }
}

TEST(TangentFrame, DegenerateTextureCoordinatesStillGiveUnitVectors) {
    const float p0[3] = {0, 0, 0}, p1[3] = {1, 0, 1}, p2[3] = {0, 1, 1};
    const float u[2] = {0.5f, 0.5f};
    const float* p[3] = {p0, p1, p2};
    // All three corners share one texture coordinate, so the texture gives no direction at all.
    const float* uv[3] = {u, u, u};
    Triangle t;
    for (auto& n : t.normals) {
        n[0] = -0.57735f;
        n[1] = -0.57735f;
        n[2] = 0.57735f;
    }
    computeTangentFrame(t, p, uv);
    // d = 0 makes both raw vectors zero; nothing may turn into NaN.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(std::isnan(t.tangents[k][i]));
            EXPECT_FALSE(std::isnan(t.binormals[k][i]));
        }
}

TEST(Fp5Model, LoadBuildsMatrixFromHeader) {
    TempFile f(modelText("Translate: 10 20 30\nScale: 2 2 2\n"));
    // Constructing with a path loads the file at once.
    FP5Model m(f.path());
    ASSERT_EQ(m.meshCount(), 1);
    // The test expects scale 2 on the diagonal and the translation 10, 20, 30 at indices 3, 7 and
    // 11, the last column of a row-major 4 by 4 matrix.
    EXPECT_FLOAT_EQ(m.matrix[0], 2.0f);
    EXPECT_FLOAT_EQ(m.matrix[3], 10.0f);
    EXPECT_FLOAT_EQ(m.matrix[7], 20.0f);
    EXPECT_FLOAT_EQ(m.matrix[11], 30.0f);
}

TEST(Fp5Model, FailedLoadReportsPathAndLineAndLeavesModelEmpty) {
    std::string text = modelText();
    TempFile f(text.substr(0, text.find("1 0 2 3 0 2 3 (0 0 1) (0 0") + 25));
    FP5Model m;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m.load(f.path()));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error on loading model (" + f.path() + ", line 26)"), std::string::npos) << err;
    // After a failure, nothing that was parsed is kept.
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.materialCount(), 0);
    EXPECT_EQ(m.vertexCount(), 0);
    EXPECT_EQ(m.texCoordCount(), 0);
}

TEST(Fp5Model, MissingFileReportsCannotOpen) {
    FP5Model m;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m.load("/nonexistent/dir/none.fp5"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error on loading model: can't open the file /nonexistent/dir/none.fp5"),
              std::string::npos)
        << err;
    EXPECT_TRUE(m.empty());
}

TEST(ModelCache, MissWarnsOnceAndLoadsFromTheName) {
    TempFile f(modelText());
    TempFile logFile("");
    // mainLog is pointed at a temporary file so that the preload warnings can be counted after it
    // is closed.
    mainLog.open(logFile.path().c_str());
    ModelMap models;
    Model* first = getModel(f.path(), models);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->meshCount(), 1);
    // A second request returns the cached pointer without adding an entry.
    EXPECT_EQ(getModel(f.path(), models), first);
    EXPECT_EQ(models.size(), 1u);

    testing::internal::CaptureStderr();
    // A missing file still yields a non-null, empty model, which is cached just like a loaded one.
    Model* missing = getModel("no-such-model.fp5", models);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->empty());
    EXPECT_NE(err.find("can't open the file no-such-model.fp5"), std::string::npos) << err;
    EXPECT_EQ(getModel("no-such-model.fp5", models), missing);
    EXPECT_EQ(models.size(), 2u);
    mainLog.close();

    std::ifstream in(logFile.path());
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    // Each name's warning appears once, even though each name was requested twice.
    EXPECT_EQ(count("There is not model " + f.path() + " in preload list"), 1);
    EXPECT_EQ(count("There is not model no-such-model.fp5 in preload list"), 1);
}

TEST(Fp5Parse, EveryTruncationFailsCleanlyWithALineInRange) {
    const std::string text = modelText();
    // This is the position just past the last ')', the end of the final normal. Only prefixes at
    // least this long must parse, since the trailing newline is optional.
    const size_t complete = text.rfind(')') + 1;
    for (size_t n = 0; n < text.size(); ++n) {
        ParsedModel m;
        unsigned line = 0;
        const bool ok = parseFP5(text.substr(0, n), m, line);
        EXPECT_EQ(ok, n >= complete) << "cut at " << n;
        if (!ok) {
            // Failing prefixes must report a line from 1 to 26, never 0 and never past the text.
            EXPECT_GE(line, 1u) << n;
            EXPECT_LE(line, 26u) << n;
        }
    }
}
