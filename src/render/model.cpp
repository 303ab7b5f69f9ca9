// .fp5 models: the text reader (plain data, checked without a window), buffer
// objects, drawing and the model cache.
#include "render/model.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <new>

#include <GL/gl.h>
#include <GL/glext.h>

#include "base/limits.h"
#include "base/log.h"
#include "math/mtrans.h"
#include "render/glextensions.h"
#include "render/shader.h"

namespace {

// Formatted input over the whole file text, in the manner of C's scanf: a blank in
// a pattern matches any run of white space (none included), numbers skip leading
// white space, and every other character must match exactly.
class Fp5Scanner {
public:
    // Holds only a reference, so the text must outlive the scanner; reading starts at offset 0.
    explicit Fp5Scanner(const std::string& text) : text_(text) {}

    size_t position() const { return pos_; }
    // Lets readHeaderTriple step back to a saved position after a failed optional line.
    void rewind(size_t pos) { pos_ = pos; }

    void skipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }

    // Matches a literal with blanks standing for any white space; on a mismatch
    // whatever matched so far stays consumed, as scanf leaves it.
    bool literal(const char* pattern) {
        // A blank in the pattern matches zero or more white-space characters, so literal("\n")
        // always succeeds and only skips space. Example: " = (" matches "=(" as well as " = (".
        for (const char* p = pattern; *p; ++p) {
            if (std::isspace(static_cast<unsigned char>(*p))) {
                skipSpace();
            } else if (pos_ < text_.size() && text_[pos_] == *p) {
                ++pos_;
            } else {
                return false;
            }
        }
        return true;
    }

    // Accepts whatever strtof parses, such as "1e3" → 1000; the text's terminating NUL stops
    // strtof at the end of the buffer.
    bool readFloat(float& value) {
        skipSpace();
        if (pos_ >= text_.size())
            return false;
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        errno = 0;
        float v = std::strtof(start, &end);
        if (end == start)
            return false;
        pos_ += static_cast<size_t>(end - start);
        value = v;
        return true;
    }

    // A leading '+' is allowed; a '-' fails because readDigits needs a digit first.
    bool readUnsigned(unsigned& value) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '+')
            ++pos_;
        return readDigits(value);
    }

    bool readInt(int& value) {
        skipSpace();
        bool negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        unsigned magnitude = 0;
        if (!readDigits(magnitude))
            return false;
        // A negative number may reach 2147483648 in magnitude, so "-2147483648" becomes INT_MIN
        // through the long long negation, while "2147483648" fails.
        const unsigned limit = negative ? 2147483648u : 2147483647u;
        if (magnitude > limit)
            return false;
        value = negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
        return true;
    }

    // Up to maxLength characters of the current line, the line end consumed when
    // it comes within that limit (as fgets). False at the end of the text.
    bool readRestOfLine(size_t maxLength, std::string& line) {
        // Example: with maxLength 255, a 300-character line yields its first 255 characters and
        // leaves the rest and the newline for the next read. An empty line yields "" and consumes
        // its newline.
        if (pos_ >= text_.size())
            return false;
        size_t n = 0;
        while (pos_ + n < text_.size() && n < maxLength && text_[pos_ + n] != '\n')
            ++n;
        line.assign(text_, pos_, n);
        pos_ += n;
        if (n < maxLength && pos_ < text_.size() && text_[pos_] == '\n')
            ++pos_;
        return true;
    }

    // A word of at most maxLength non-blank characters (scanf's %Ns).
    bool readWord(size_t maxLength, std::string& word) {
        skipSpace();
        size_t n = 0;
        while (pos_ + n < text_.size() && n < maxLength &&
               !std::isspace(static_cast<unsigned char>(text_[pos_ + n])))
            ++n;
        // No characters before white space or the end counts as failure.
        if (n == 0)
            return false;
        word.assign(text_, pos_, n);
        pos_ += n;
        return true;
    }

private:
    bool readDigits(unsigned& value) {
        if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_])))
            return false;
        unsigned long long v = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            // The check runs after each digit, so "4294967296" fails on its last digit; at least
            // one digit is required.
            v = v * 10 + static_cast<unsigned>(text_[pos_] - '0');
            if (v > std::numeric_limits<unsigned>::max())
                return false;
            ++pos_;
        }
        value = static_cast<unsigned>(v);
        return true;
    }

    const std::string& text_;
    size_t pos_ = 0;
};

// "Name: %f %f %f\n", tried once; on any mismatch the text is left where it was.
bool readHeaderTriple(Fp5Scanner& in, const char* name, float out[3]) {
    // All three header lines are optional. On any mismatch the position returns to where it was,
    // and out keeps the model's existing values.
    size_t start = in.position();
    float v[3];
    if (in.literal(name) && in.readFloat(v[0]) && in.readFloat(v[1]) && in.readFloat(v[2])) {
        in.literal("\n");
        for (int i = 0; i < 3; ++i)
            out[i] = v[i];
        return true;
    }
    in.rewind(start);
    return false;
}

// "name = (%f, %f, %f, %f)\n"
bool readColour(Fp5Scanner& in, const char* name, float out[4]) {
    // Blanks before each number are skipped by readFloat; the commas and brackets must match
    // exactly.
    return in.literal(name) && in.literal(" = (") && in.readFloat(out[0]) && in.literal(",") &&
           in.readFloat(out[1]) && in.literal(",") && in.readFloat(out[2]) && in.literal(",") &&
           in.readFloat(out[3]) && in.literal(")\n");
}

// Up to three names separated by blanks; the rest are "*".
void splitTextureNames(const std::string& line, std::string names[3]) {
    // Example: "a.bmp  b.bmp" gives "a.bmp", "b.bmp", "*". Names after the third are ignored.
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
            ++pos;
        size_t end = pos;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        names[i] = end > pos ? line.substr(pos, end - pos) : std::string("*");
        pos = end;
    }
}

int shaderTypeFor(const Material& m) {
    const bool textured = m.textureNames[0] != "*";
    const bool bumped = m.bumpName != "*";
    // A bump map chooses between types 3 and 4, otherwise the texture chooses 0 or 1; the numbers
    // must agree with the shader constants that enableShader takes.
    if (bumped)
        return textured ? 3 : 4; // BumpShader, BumpMappingWithoutTextureShader
    return textured ? 0 : 1;     // LightShader, LightShader_nt
}

bool readMaterial(Fp5Scanner& in, Material& m, unsigned& line) {
    unsigned number = 0;
    // The material's own number is read but not compared with its position.
    if (!(in.readUnsigned(number) && in.literal("\n")))
        return false;
    // line counts each line read, so on failure it names the line that stopped the reader.
    ++line;
    std::string list;
    // Its result is not required, so whatever follows on the line is taken as the name list.
    in.literal("texture = ");
    if (!in.readRestOfLine(255, list))
        return false;
    splitTextureNames(list, m.textureNames);
    ++line;
    if (!(in.literal("bump = ") && in.readWord(256, m.bumpName)))
        return false;
    in.literal("\n");
    ++line;
    if (!readColour(in, "ambient", m.ambient))
        return false;
    ++line;
    if (!readColour(in, "diffuse", m.diffuse))
        return false;
    ++line;
    if (!readColour(in, "specular", m.specular))
        return false;
    ++line;
    if (!(in.literal("shininess = ") && in.readFloat(m.shininess) && in.literal("\n")))
        return false;
    ++line;
    if (!readColour(in, "emission", m.emission))
        return false;
    ++line;
    m.shaderType = shaderTypeFor(m);
    return true;
}

bool readTriangle(Fp5Scanner& in, Triangle& t) {
    unsigned index = 0;
    if (!in.readUnsigned(index))
        return false;
    // The leading triangle index is ignored; three vertex indices and three texture-coordinate
    // indices follow.
    for (unsigned& v : t.vertexIndices)
        if (!in.readUnsigned(v))
            return false;
    for (unsigned& v : t.texCoordIndices)
        if (!in.readUnsigned(v))
            return false;
    // Each normal is in brackets with components separated only by white space, for example "(0 0
    // 1)".
    for (auto& n : t.normals) {
        if (!(in.literal(" (") && in.readFloat(n[0]) && in.readFloat(n[1]) && in.readFloat(n[2]) &&
              in.literal(")")))
            return false;
    }
    in.literal("\n");
    return true;
}

bool readModel(Fp5Scanner& in, Model& model, unsigned& line) {
    readHeaderTriple(in, "Translate: ", model.translation);
    readHeaderTriple(in, "Rotate: ", model.rotation);
    readHeaderTriple(in, "Scale: ", model.scale);

    // Counting restarts at 1 on the Materials line, so reported numbers count from there, not from
    // any header lines above it.
    line = 1;
    unsigned count = 0;
    if (!(in.literal("Materials: ") && in.readUnsigned(count) && in.literal("\n")))
        return false;
    ++line;
    // Sizes grow with the lines actually read, so a count that lies cannot make
    // the reader allocate more than the file holds.
    for (unsigned i = 0; i < count; ++i) {
        Material m;
        if (!readMaterial(in, m, line))
            return false;
        model.materials.push_back(std::move(m));
    }

    if (!(in.literal("Verteces: ") && in.readUnsigned(count) && in.literal("\n")))
        return false;
    ++line;
    for (unsigned i = 0; i < count; ++i) {
        unsigned index = 0;
        float p[3];
        // The written vertex index is ignored: vertex i is the i-th in file order and its
        // coordinates sit at 3i in vertices.
        if (!(in.readUnsigned(index) && in.readFloat(p[0]) && in.readFloat(p[1]) && in.readFloat(p[2])))
            return false;
        in.literal("\n");
        model.vertices.insert(model.vertices.end(), p, p + 3);
        ++line;
    }

    if (!(in.literal("TexCoords: ") && in.readUnsigned(count) && in.literal("\n")))
        return false;
    ++line;
    for (unsigned i = 0; i < count; ++i) {
        unsigned index = 0;
        float uv[2];
        if (!(in.readUnsigned(index) && in.readFloat(uv[0]) && in.readFloat(uv[1])))
            return false;
        in.literal("\n");
        model.texCoords.insert(model.texCoords.end(), uv, uv + 2);
        ++line;
    }

    unsigned meshCount = 0;
    if (!(in.literal("Meshes: ") && in.readUnsigned(meshCount) && in.literal("\n")))
        return false;
    ++line;
    // Vertices and coordinates are complete before any mesh, so the pointers taken below stay
    // valid.
    const unsigned vertexCount = static_cast<unsigned>(model.vertices.size() / 3);
    const unsigned uvCount = static_cast<unsigned>(model.texCoords.size() / 2);
    for (unsigned i = 0; i < meshCount; ++i) {
        Mesh mesh;
        unsigned number = 0;
        if (!(in.readUnsigned(number) && in.literal("\n")))
            return false;
        ++line;
        if (!(in.literal("material_id = ") && in.readInt(mesh.materialId) && in.literal("\n")))
            return false;
        // Ids past the materials would be read out of bounds when drawing.
        if (mesh.materialId >= static_cast<int>(model.materials.size()))
            return false;
        ++line;
        if (!(in.literal("decal = ") && in.readInt(mesh.decal) && in.literal("\n")))
            return false;
        ++line;
        if (!(in.literal("Triangles: ") && in.readUnsigned(count) && in.literal("\n")))
            return false;
        ++line;
        for (unsigned k = 0; k < count; ++k) {
            Triangle t;
            if (!readTriangle(in, t))
                return false;
            const float* positions[3];
            const float* uvs[3];
            for (int c = 0; c < 3; ++c) {
                // One index past the arrays rejects the whole file rather than letting a read run
                // out of bounds.
                if (t.vertexIndices[c] >= vertexCount || t.texCoordIndices[c] >= uvCount)
                    return false;
                positions[c] = &model.vertices[t.vertexIndices[c] * size_t{3}];
                uvs[c] = &model.texCoords[t.texCoordIndices[c] * size_t{2}];
            }
            // Tangents and binormals are computed once at load, per triangle corner.
            computeTangentFrame(t, positions, uvs);
            mesh.triangles.push_back(t);
            ++line;
        }
        model.meshes.push_back(std::move(mesh));
    }
    return true;
}

void normalize3(float v[3]) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector of length near zero is left as it is, which avoids dividing by zero.
    if (length > -1e-8f && length < 1e-8f)
        return;
    float inv = 1.0f / length;
    for (int i = 0; i < 3; ++i)
        v[i] *= inv;
}

void setAll(float corners[3][3], float x, float y, float z) {
    for (int c = 0; c < 3; ++c) {
        corners[c][0] = x;
        corners[c][1] = y;
        corners[c][2] = z;
    }
}

} // namespace

void computeTangentFrame(Triangle& t, const float* const p[3], const float* const uv[3]) {
    const float* n = t.normals[0];
    const float eps = 1e-8f;
    // When the first corner's normal has x and y within eps of zero, the frame is fixed without
    // positions: tangent (n[2], 0, 0) and binormal (0, 1, 0). Normal (0,0,-1) thus gives tangent
    // (-1, 0, 0). The shortcut sets all three corners from the first corner's normal.
    if (std::fabs(n[0]) < eps && std::fabs(n[1]) < eps && std::fabs(n[2]) - 1 < eps) {
        setAll(t.tangents, n[2], 0, 0);
        setAll(t.binormals, 0, 1, 0);
        return;
    }
    if (std::fabs(n[0]) < eps && std::fabs(n[2]) < eps && std::fabs(n[1]) - 1 < eps) {
        setAll(t.tangents, n[1], 0, 0);
        setAll(t.binormals, 0, 0, 1);
        return;
    }
    if (std::fabs(n[1]) < eps && std::fabs(n[2]) < eps && std::fabs(n[0]) - 1 < eps) {
        setAll(t.tangents, 0, 0, n[0]);
        setAll(t.binormals, 0, 1, 0);
        return;
    }

    float e1[3], e2[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = p[1][i] - p[0][i];
        e2[i] = p[2][i] - p[0][i];
    }
    const float s1 = uv[1][0] - uv[0][0], t1 = uv[1][1] - uv[0][1];
    const float s2 = uv[2][0] - uv[0][0], t2 = uv[2][1] - uv[0][1];
    // Tangent and binormal solve the edges against the UV differences. Example: e1 = (1,0,0), e2 =
    // (0,1,0) with UV steps (1,0) and (0,1) give d = 1, tangent (1,0,0) and binormal (0,1,0). For
    // degenerate UVs, 1e9 stands in for 1/d and normalization removes the magnitude.
    const float d = s1 * t2 - s2 * t1;
    const float r = std::fabs(d) < eps ? 1e9f : 1.0f / d;
    float tangent[3], binormal[3];
    for (int i = 0; i < 3; ++i) {
        tangent[i] = r * (t2 * e1[i] - t1 * e2[i]);
        binormal[i] = r * (s1 * e2[i] - s2 * e1[i]);
    }
    normalize3(tangent);
    normalize3(binormal);

    for (int c = 0; c < 3; ++c) {
        const float* cn = t.normals[c];
        float* outs[2] = {t.tangents[c], t.binormals[c]};
        const float* ins[2] = {tangent, binormal};
        for (int k = 0; k < 2; ++k) {
            // The part along each corner's normal is removed and the rest renormalized. Example:
            // normal (0,0,1) and tangent (0.6,0,0.8) give proj 0.8, then (0.6,0,0), then (1,0,0).
            // proj is clamped to [-1, 1].
            float proj = cn[0] * ins[k][0] + cn[1] * ins[k][1] + cn[2] * ins[k][2];
            if (proj > 1)
                proj = 1;
            if (proj < -1)
                proj = -1;
            for (int i = 0; i < 3; ++i)
                outs[k][i] = ins[k][i] - cn[i] * proj;
            normalize3(outs[k]);
        }
    }
}

bool isClosedOutward(const Model& model) {
    const std::size_t vertexCount = model.vertices.size() / 3;
    // Vertices repeated at one position (texture seams) count as one.
    std::map<std::array<float, 3>, unsigned> ids;
    std::vector<unsigned> idOf(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const std::array<float, 3> p{model.vertices[3 * v], model.vertices[3 * v + 1],
                                     model.vertices[3 * v + 2]};
        // Vertices at exactly the same float position share the first id, so seams do not open the
        // surface; 1.0 and 1.0000001 remain distinct.
        idOf[v] = ids.emplace(p, static_cast<unsigned>(ids.size())).first->second;
    }
    std::map<std::pair<unsigned, unsigned>, int> edges;
    double volume = 0;
    bool any = false;
    for (const Mesh& mesh : model.meshes) {
        for (const Triangle& t : mesh.triangles) {
            unsigned c[3];
            for (int k = 0; k < 3; ++k) {
                // An index past the vertices makes the model count as not closed.
                if (t.vertexIndices[k] >= vertexCount)
                    return false;
                c[k] = idOf[t.vertexIndices[k]];
            }
            if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
                continue; // no area, no face
            for (int k = 0; k < 3; ++k)
                if (++edges[{c[k], c[(k + 1) % 3]}] > 1)
                    return false;
            const float* p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = &model.vertices[3 * t.vertexIndices[k]];
            // Sum of det(p0, p1, p2), which is six times the signed volume; it is positive when
            // the faces wind counter-clockwise seen from outside. Example: (1,0,0), (0,1,0),
            // (0,0,1) adds 1.
            volume += double(p[0][0]) * (double(p[1][1]) * p[2][2] - double(p[1][2]) * p[2][1]) -
                      double(p[0][1]) * (double(p[1][0]) * p[2][2] - double(p[1][2]) * p[2][0]) +
                      double(p[0][2]) * (double(p[1][0]) * p[2][1] - double(p[1][1]) * p[2][0]);
            any = true;
        }
    }
    for (const auto& e : edges)
        if (edges.find({e.first.second, e.first.first}) == edges.end())
            return false;
    // A model without a usable triangle, or with inward winding, is not closed.
    return any && volume > 0;
}

bool Model::needsLight(int lightOptions) const {
    if (empty())
        return false;
    // Light options 1 and 2 always need light; otherwise only a mesh whose material uses
    // LIGHT_SHADER_NT needs it.
    if (lightOptions == 1 || lightOptions == 2)
        return true;
    for (const Mesh& mesh : meshes)
        if (mesh.materialId >= 0 && mesh.materialId < materialCount() &&
            materials[static_cast<std::size_t>(mesh.materialId)].shaderType == LIGHT_SHADER_NT)
            return true;
    return false;
}

bool parseFP5(const std::string& text, Model& model, unsigned& failedLine) {
    Fp5Scanner in(text);
    unsigned line = 1;
    bool ok = false;
    try {
        ok = readModel(in, model, line);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // 0 on success; the model may be partly filled on failure, which FP5Model::load clears.
    failedLine = ok ? 0 : line;
    return ok;
}

// ---------------------------------------------------------------------------
// Model, loading and the cache.

Model::Model() = default;

Model::~Model() {
    // clear also deletes the mesh buffer objects.
    clear();
}

FP5Model::FP5Model(const std::string& fileName) {
    // Failures are reported through errorBox and leave the model empty.
    load(fileName);
}

namespace {

// Largest model file read; real models are a few megabytes.
constexpr std::streamoff maxModelFile = limits::maxModelFileBytes;

enum class ReadResult { Ok, CannotOpen, TooLarge };

ReadResult readWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ReadResult::CannotOpen;
    in.seekg(0, std::ios::end);
    // The size comes from seeking to the end; a negative tellg counts as unreadable. An oversize
    // file is refused before any allocation.
    std::streamoff size = in.tellg();
    if (size < 0)
        return ReadResult::CannotOpen;
    if (size > maxModelFile)
        return ReadResult::TooLarge;
    in.seekg(0, std::ios::beg);
    text.resize(static_cast<size_t>(size));
    in.read(&text[0], size);
    // Shrinks to the bytes actually read if the stream delivered fewer.
    text.resize(static_cast<size_t>(in.gcount()));
    return ReadResult::Ok;
}

} // namespace

bool FP5Model::load(const std::string& fileName) {
    // Clearing first means a reload replaces the old data and buffers.
    clear();
    std::string text;
    ReadResult read;
    try {
        read = readWholeFile(fileName, text);
    } catch (const std::bad_alloc&) {
        read = ReadResult::TooLarge;
    }
    if (read == ReadResult::CannotOpen) {
        errorBox("%s, line %i\nError on loading model: can't open the file %s", __FILE__, __LINE__,
                 fileName.c_str());
        return false;
    }
    unsigned line = 1;
    bool ok = read == ReadResult::Ok && parseFP5(text, *this, line);
    if (ok) {
        // Absent header lines leave translation, rotation and scale at the Model's own values.
        matrix = MyMatrix4<float>::makeTransform(translation[0], translation[1], translation[2], rotation[0],
                                                 rotation[1], rotation[2], scale[0], scale[1], scale[2]);
        // Computed before upload; drawModel uses it to decide on back-face culling.
        closed = isClosedOutward(*this);
        try {
            uploadBuffers();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        errorBox("%s, line %i\nError on loading model (%s, line %u)", __FILE__, __LINE__, fileName.c_str(),
                 line);
        // The failed model stays empty and draws nothing.
        clear();
        return false;
    }
    return true;
}

Model* getModel(const std::string& name, ModelMap& models) {
    auto found = models.find(name);
    if (found != models.end())
        return found->second.get();
    mainLog.writeWarning("%s, line %i\nThere is not model %s in preload list", __FILE__, __LINE__,
                         name.c_str());
    // On a miss the model is loaded and stored even if loading failed, so the name is not retried
    // and the pointer returned is never null.
    auto model = std::make_unique<FP5Model>(name);
    Model* result = model.get();
    models[name] = std::move(model);
    return result;
}

Model* getModelTextured(const std::string& name, ModelMap& models, TextureMap& textures) {
    Model* model = getModel(name, models);
    // Runs on every call; loadTextureCached reuses textures already loaded by name.
    model->resolveTextures(textures);
    return model;
}

void Model::resolveTextures(TextureMap& textures) {
    for (Material& m : materials) {
        for (int i = 0; i < 3; ++i)
            m.textureIds[i] = m.textureNames[i] != "*" ? loadTextureCached(m.textureNames[i], textures) : 0;
        m.bumpId = m.bumpName != "*" ? loadTextureCached(m.bumpName, textures) : 0;
    }
}

// ---------------------------------------------------------------------------
// OpenGL side.

void Model::uploadBuffers() {
    // Without buffer support, draw uses immediate mode from the arrays kept in memory.
    if (!buffersSupported)
        return;
    std::vector<float> positions, uvs, normals;
    for (Mesh& mesh : meshes) {
        const size_t n = mesh.triangles.size();
        // De-indexed: each triangle corner gets its own copy, so n triangles take 9n position
        // floats, 6n UV floats and 9n normal floats; 2 triangles give 18, 12 and 18. The scratch
        // vectors are reused across meshes.
        positions.assign(n * 9, 0.0f);
        uvs.assign(n * 6, 0.0f);
        normals.assign(n * 9, 0.0f);
        for (size_t t = 0; t < n; ++t) {
            const Triangle& tri = mesh.triangles[t];
            for (int c = 0; c < 3; ++c) {
                const size_t k = t * 3 + static_cast<size_t>(c);
                for (int i = 0; i < 3; ++i) {
                    positions[k * 3 + i] = vertices[tri.vertexIndices[c] * size_t{3} + i];
                    normals[k * 3 + i] = tri.normals[c][i];
                }
                uvs[k * 2] = texCoords[tri.texCoordIndices[c] * size_t{2}];
                uvs[k * 2 + 1] = texCoords[tri.texCoordIndices[c] * size_t{2} + 1];
            }
        }
        const std::vector<float>* arrays[3] = {&positions, &uvs, &normals};
        for (int b = 0; b < 3; ++b) {
            // The fixed order positions, UVs, normals is the one draw binds them in.
            glGenBuffersARB_(1, &mesh.buffers[b]);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, mesh.buffers[b]);
            glBufferDataARB_(GL_ARRAY_BUFFER_ARB,
                             static_cast<std::ptrdiff_t>(arrays[b]->size() * sizeof(float)),
                             arrays[b]->data(), GL_STATIC_DRAW_ARB);
        }
    }
    // Unbinds so later client-array calls do not read from a buffer.
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
}

void Model::clear() {
    for (Mesh& mesh : meshes) {
        mesh.triangles.clear();
        // All three buffers are made together, so the first one stands for all of them.
        if (buffersSupported && mesh.buffers[0] != 0) {
            glDeleteBuffersARB_(3, mesh.buffers);
        }
        mesh.buffers[0] = mesh.buffers[1] = mesh.buffers[2] = 0;
    }
    for (Material& m : materials) {
        for (std::string& name : m.textureNames)
            name.clear();
        m.bumpName.clear();
    }
    meshes.clear();
    materials.clear();
    vertices.clear();
    texCoords.clear();
}

void Model::draw() const {
    const int noShader = NO_SHADER;
    int remembered = noShader;
    bool switched = false;
    for (const Mesh& mesh : meshes) {
        const Material* m = mesh.materialId >= 0 ? &materials[static_cast<size_t>(mesh.materialId)] : nullptr;
        // A mesh with a material switches shaders when none is current or the current one is not
        // compatible with the material, and switches back after the mesh.
        if (m && (currentShaderType == noShader || !isShaderCompatible(m->shaderType))) {
            remembered = currentShaderType;
            releaseShader();
            enableShader(m->shaderType);
            switched = true;
        }
        Shader* shader = currentShader;
        if (shader) {
            if (m) {
                shader->setMaterial(m->ambient, m->diffuse, m->specular, m->emission, m->shininess);
                shader->setTexture(m->textureIds[0]);
                shader->setBumpTexture(m->bumpId);
            }
            // Taken from the last update of matrixTransformation, so callers refresh it before
            // drawing.
            const auto& eye = matrixTransformation.objectSpaceEye();
            const auto& light = matrixTransformation.objectSpaceLight();
            const float eyePos[4] = {eye.x, eye.y, eye.z, eye.w};
            const float lightPos[4] = {light.x, light.y, light.z, light.w};
            shader->setEyePos(eyePos);
            shader->setLightPos(lightPos);
            shader->setModelViewProj(matrixTransformation.combined().m);
        }
        // The decal weight is set per mesh from the file.
        Shader::setDecal(static_cast<float>(mesh.decal));
        if (shader)
            shader->updateParameters();

        const GLsizei count = static_cast<GLsizei>(mesh.triangles.size() * 3);
        if (buffersSupported && mesh.buffers[0] != 0) {
            // The client arrays read from the three buffers at offset 0; everything is disabled
            // and unbound afterwards so immediate-mode drawing elsewhere is unaffected.
            glEnableClientState(GL_VERTEX_ARRAY);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, mesh.buffers[0]);
            glVertexPointer(3, GL_FLOAT, 0, nullptr);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, mesh.buffers[1]);
            glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
            glEnableClientState(GL_NORMAL_ARRAY);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, mesh.buffers[2]);
            glNormalPointer(GL_FLOAT, 0, nullptr);
            glDrawArrays(GL_TRIANGLES, 0, count);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        } else {
            glBegin(GL_TRIANGLES);
            for (const Triangle& t : mesh.triangles) {
                for (int k = 0; k < 3; ++k) {
                    // In immediate mode the binormal travels in the colour channel.
                    glColor3fv(t.binormals[k]);
                    glNormal3fv(t.normals[k]);
                    glTexCoord2fv(&texCoords[t.texCoordIndices[k] * size_t{2}]);
                    glVertex3fv(&vertices[t.vertexIndices[k] * size_t{3}]);
                }
            }
            glEnd();
        }
        if (shader) {
            // Texture units are turned off after each mesh so the next mesh starts without them.
            shader->disableTexture();
            shader->disableBumpTexture();
        }
        if (switched) {
            releaseShader();
            enableShader(remembered);
        }
    }
}
