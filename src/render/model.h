// Models read from the text format .fp5, drawn through the shader manager, and
// the per-scene model cache.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/mymatrix.h"
#include "render/texture.h"

// One corner-indexed triangle with its per-corner frames.
struct Triangle {
    float normals[3][3] = {};
    unsigned vertexIndices[3] = {};
    unsigned texCoordIndices[3] = {};
    float binormals[3][3] = {};
    float tangents[3][3] = {};
};

struct Mesh {
    int materialId = -1; // negative: no material, the current one stays bound
    int decal = 0;       // 1: takes the decal colour of the shader manager
    std::vector<Triangle> triangles;
    // Position, texture-coordinate and normal buffer objects (0 when unused).
    unsigned buffers[3] = {0, 0, 0};

    int triangleCount() const { return static_cast<int>(triangles.size()); }
};

struct Material {
    float ambient[4] = {};
    float diffuse[4] = {};
    float specular[4] = {};
    float emission[4] = {};
    float shininess = 0.0f;
    unsigned textureIds[3] = {0, 0, 0};
    unsigned bumpId = 0;
    std::string textureNames[3] = {"*", "*", "*"};
    std::string bumpName = "*";
    int shaderType = 1; // a ShaderType value, chosen from the texture and bump names
};

class Model {
public:
    Model();
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    virtual bool load(const std::string& fileName) = 0;

    // Releases meshes, materials, vertices and their buffer objects. Textures
    // belong to the texture maps and stay.
    void clear();
    // Draws every mesh; the caller has set up the transformation stack and
    // normally enabled a base shader.
    void draw() const;
    // Looks up the texture and bump ids of every material in the map, loading
    // textures that are not there yet.
    void resolveTextures(TextureMap& textures);

    bool empty() const { return meshes.empty(); }
    int meshCount() const { return static_cast<int>(meshes.size()); }
    int materialCount() const { return static_cast<int>(materials.size()); }
    int vertexCount() const { return static_cast<int>(vertices.size() / 3); }
    int texCoordCount() const { return static_cast<int>(texCoords.size() / 2); }

    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<float> vertices;   // x, y, z per vertex
    std::vector<float> texCoords;  // u, v per entry
    float rotation[3] = {0, 0, 0}; // degrees about X, Y, Z
    float translation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    MyMatrix4<float> matrix;
    // A closed surface wound counter-clockwise seen from outside: its back faces
    // are never seen and need not be drawn. Found at load time.
    bool closed = false;

    // Whether drawing it under the base shader of this lighting setting uses the
    // light: always with lighting on, and for untextured materials (drawn lit
    // under every base shader).
    bool needsLight(int lightOptions) const;

protected:
    // Copies every mesh into static buffer objects when the driver has them.
    void uploadBuffers();
};

class FP5Model : public Model {
public:
    FP5Model() = default;
    // Loads the file; a model that fails to load stays empty.
    explicit FP5Model(const std::string& fileName);
    bool load(const std::string& fileName) override;
};

// Reads .fp5 text into a model without touching OpenGL. On failure returns
// false with the counted line in failedLine (the "Materials:" line is line 1)
// and leaves the model's contents unspecified.
bool parseFP5(const std::string& text, Model& model, unsigned& failedLine);

// True when every edge of the triangles (by position) is shared by exactly one
// triangle running it each way, and the enclosed volume is positive: a closed
// surface whose triangles wind counter-clockwise seen from outside.
bool isClosedOutward(const Model& model);

// Per-corner tangent and binormal of a triangle from its corner-0 normal, or
// from its positions and texture coordinates when that normal is not axial.
void computeTangentFrame(Triangle& triangle, const float* const positions[3], const float* const uvs[3]);

using ModelMap = std::unordered_map<std::string, std::unique_ptr<Model>>;

// The model stored under the name; on a miss a warning is logged and the model
// is loaded from the name as a path and stored.
Model* getModel(const std::string& name, ModelMap& models);
// As getModel, then resolves the model's textures through the texture map.
Model* getModelTextured(const std::string& name, ModelMap& models, TextureMap& textures);
