// Loads GLSL programs from shader files, keeps their uniform values, and tracks which global
// shader object is current. A Shader compiles a vertex and a fragment stage from files in the
// shader directory, each prefixed with version, stage and custom defines. It links them, then
// checks every declared parameter against the program's active uniforms. Values are cached with
// dirty flags and sent to GL only when pushed, on bindProgram or updateParameters; decal colour
// and strength are shared by all shaders. Failures show an error box and call the exit handler;
// enableShader and disableShader are meant to alternate.
#define GL_GLEXT_PROTOTYPES 1
#include "render/shader.h"

#include "base/log.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Prefixed to each stage file name as is, so it must end with a separator; setShaderDirectory
// replaces it.
std::string directory = "Data/shaders/";

void exitProgram(int status) {
    std::exit(status);
}
// reportFailure calls this; the default exits the process, so the false it returns is only reached
// with a handler that returns.
ShaderExitHandler exitHandler = exitProgram;

// Shared by every Shader: updateParameters copies this colour into a shader's colour parameter
// only while sharedDecal is above 0.5.
float sharedDecalColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float sharedDecal = 0.0f;

// 1x1 textures that stand in for texture name 0: white for colour maps, a flat
// normal (pointing straight out, height 1) for normal maps.
GLuint fallbackTexture(bool normalMap) {
    // One cached name per kind, re-created when glIsTexture no longer recognises it.
    static GLuint white = 0, flat = 0;
    GLuint& name = normalMap ? flat : white;
    if (name && glIsTexture(name))
        return name;
    // The normal pixel 128, 128, 255 decodes to roughly (0, 0, 1) when mapped from 0..255 to
    // -1..1.
    const unsigned char pixel[2][4] = {{255, 255, 255, 255}, {128, 128, 255, 255}};
    GLint previous = 0;
    // The binding on the active unit is saved and restored, so creating the texture leaves the
    // caller's binding as it was.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel[normalMap ? 1 : 0]);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return name;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    // An empty file gives empty text and true; only a hard stream error after opening fails.
    return !in.bad();
}

// GLSL 1.20 or later is what the programs are written for.
bool glslAvailable() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    if (!version)
        return false;
    int major = 0, minor = 0;
    // Expects the string to start with major.minor: 1.20 passes, 1.10 fails, and a string not
    // starting with two numbers counts as unavailable.
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 1 || (major == 1 && minor >= 20);
}

// load compares a parameter's kind cast to int through this table, so 0 to 4 must match
// ParamKind's Float to Mat4; any other value is taken as a 2D sampler.
GLenum glTypeOf(int kind) {
    switch (kind) {
    case 0:
        return GL_FLOAT;
    case 1:
        return GL_FLOAT_VEC2;
    case 2:
        return GL_FLOAT_VEC3;
    case 3:
        return GL_FLOAT_VEC4;
    case 4:
        return GL_FLOAT_MAT4;
    default:
        return GL_SAMPLER_2D;
    }
}

} // namespace

// ---- Shader ----

Shader::Shader(const char* vertexFile, const char* vertexEntry, const char* fragmentFile,
               const char* fragmentEntry)
    : vertexFile_(vertexFile), vertexEntry_(vertexEntry), fragmentFile_(fragmentFile),
      fragmentEntry_(fragmentEntry) {}

// The programs belong to the context, which is gone by the time global objects
// are destroyed: nothing to release here.
Shader::~Shader() = default;

void Shader::setLightPos(float x, float y, float z, float w) {
    const float p[4] = {x, y, z, w};
    setLightPos(p);
}

void Shader::setEyePos(float x, float y, float z, float w) {
    const float p[4] = {x, y, z, w};
    setEyePos(p);
}

// Writes the colour shared by all shaders; it reaches a shader's uniform only at that shader's
// next updateParameters.
void Shader::setDecalColor(float r, float g, float b, float a) {
    sharedDecalColor[0] = r;
    sharedDecalColor[1] = g;
    sharedDecalColor[2] = b;
    sharedDecalColor[3] = a;
}

void Shader::setDecalColor(const float rgba[4]) {
    setDecalColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}
// Strength is shared too; above 0.5 it switches colour parameters to the decal colour.
void Shader::setDecal(float decal) {
    sharedDecal = decal;
}
const float* Shader::decalColor() {
    return sharedDecalColor;
}
float Shader::decal() {
    return sharedDecal;
}

// Returns the new parameter's index, which the setters take; a Mat4 starts as the identity, its 1s
// at 0, 5, 10 and 15. load only looks up parameters present when it runs.
int Shader::addParameter(const char* name, ParamKind kind, int textureUnit) {
    Parameter p;
    p.name = name;
    p.kind = kind;
    p.unit = textureUnit;
    if (kind == ParamKind::Mat4)
        for (int i = 0; i < 4; ++i)
            p.value[i * 5] = 1.0f;
    params_.push_back(p);
    return static_cast<int>(params_.size()) - 1;
}

void Shader::setParameter(int index, const float* values) {
    // Out-of-range indices and null values are ignored silently.
    if (index < 0 || index >= static_cast<int>(params_.size()) || !values)
        return;
    Parameter& p = params_[index];
    // The count decides how many floats are read from values, so the caller must supply at least
    // that many, 16 for a Mat4.
    int count = 1;
    switch (p.kind) {
    case ParamKind::Float:
        count = 1;
        break;
    case ParamKind::Vec2:
        count = 2;
        break;
    case ParamKind::Vec3:
        count = 3;
        break;
    case ParamKind::Vec4:
        count = 4;
        break;
    case ParamKind::Mat4:
        count = 16;
        break;
    // Samplers take textures through setTextureParameter, not values.
    case ParamKind::Sampler:
        return;
    }
    std::memcpy(p.value, values, sizeof(float) * count);
    p.dirty = true;
}

void Shader::setParameter(int index, float value) {
    setParameter(index, &value);
}

// Only records the texture; it is bound at the next push that binds textures, which is
// updateParameters.
void Shader::setTextureParameter(int index, unsigned int texture) {
    if (index < 0 || index >= static_cast<int>(params_.size()))
        return;
    params_[index].texture = texture;
    params_[index].dirty = true;
}

void Shader::disableTextureParameter(int index) {
    if (index < 0 || index >= static_cast<int>(params_.size()))
        return;
    Parameter& p = params_[index];
    p.texture = 0;
    p.dirty = true;
    // Unbinds at once on the parameter's own unit rather than waiting for a push, then returns to
    // unit 0; a negative unit skips this.
    if (p.unit >= 0) {
        glActiveTexture(GL_TEXTURE0 + p.unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
}

// Linear search by name; -1 when no parameter has it.
int Shader::parameterLocation(const std::string& name) const {
    for (const Parameter& p : params_)
        if (p.name == name)
            return p.location;
    return -1;
}

void Shader::bindProgram() {
    // Before a successful load there is no program and nothing happens.
    if (!program_)
        return;
    glUseProgram(program_);
    // What was set while another program was bound reaches this one now.
    pushParameters(false);
}

void Shader::unbindProgram() {
    glUseProgram(0);
}

void Shader::updateParameters() {
    // Runs even without a program, so the colour value is staged for a later push.
    if (colorParam_ >= 0) {
        static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        setParameter(colorParam_, sharedDecal > 0.5f ? sharedDecalColor : white);
    }
    if (!program_)
        return;
    // Makes this program current only for the push and restores whichever program was current, so
    // it works while another shader is bound.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    if (static_cast<GLuint>(previous) != program_)
        glUseProgram(program_);
    pushParameters(true);
    if (static_cast<GLuint>(previous) != program_)
        glUseProgram(static_cast<GLuint>(previous));
}

// With the program current: dirty values to their uniforms, every sampler's
// texture to its unit.
void Shader::pushParameters(bool bindTextures) {
    for (Parameter& p : params_) {
        if (p.kind == ParamKind::Sampler) {
            if (!bindTextures)
                continue;
            // Bound on every push: other drawing may have changed the unit since.
            bool normalMap = p.name == "bump" || p.name == "Parallax";
            glActiveTexture(GL_TEXTURE0 + p.unit);
            glBindTexture(GL_TEXTURE_2D, p.texture ? p.texture : fallbackTexture(normalMap));
            p.dirty = false;
            continue;
        }
        // Values go out only when changed since the last push; load marks all dirty so the first
        // push sends everything.
        if (!p.dirty)
            continue;
        switch (p.kind) {
        case ParamKind::Float:
            glUniform1f(p.location, p.value[0]);
            break;
        case ParamKind::Vec2:
            glUniform2fv(p.location, 1, p.value);
            break;
        case ParamKind::Vec3:
            glUniform3fv(p.location, 1, p.value);
            break;
        case ParamKind::Vec4:
            glUniform4fv(p.location, 1, p.value);
            break;
        case ParamKind::Mat4:
            // GL_TRUE transposes, so matrices are kept row by row in value.
            glUniformMatrix4fv(p.location, 1, GL_TRUE, p.value);
            break;
        case ParamKind::Sampler:
            break;
        }
        p.dirty = false;
    }
    // Leaves unit 0 active whichever units the samplers used.
    glActiveTexture(GL_TEXTURE0);
}

bool Shader::reportFailure(const char* situation, const char* error, const std::string& listing) {
    // Situation and message go in one box, the file and compiler log in a second box when there is
    // one.
    errorBox(": %s: %s\n", situation, error);
    if (!listing.empty())
        errorBox("%s\n", listing.c_str());
    exitHandler(shaderFailureExitStatus);
    return false;
}

unsigned int Shader::compileStage(unsigned int stage, const char* file, const char* entry,
                                  const char* situation) {
    std::string path = directory + file;
    std::string source;
    if (!readFile(path, source)) {
        std::string text = "The file could not be read: " + path;
        reportFailure(situation, text.c_str(), "");
        return 0;
    }
    const bool vertex = stage == GL_VERTEX_SHADER;
    std::string head = "#version 120\n";
    head += vertex ? "#define VERTEX_PROGRAM 1\n" : "#define FRAGMENT_PROGRAM 1\n";
    for (const std::string& define : defines_)
        head += "#define " + define + " 1\n";
    head += "#line 1\n";
    std::string tail;
    // An entry other than main gets a wrapper: entry vertexLight appends void main() {
    // vertexLight(); }.
    if (std::strcmp(entry, "main") != 0)
        tail = std::string("\nvoid main() { ") + entry + "(); }\n";
    std::string full = head + source + tail;

    GLuint shader = glCreateShader(stage);
    const char* text = full.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // At least one byte so &log[0] is valid; the resize then trims the terminating null and
        // anything after it.
        std::string log(length > 0 ? static_cast<std::size_t>(length) : 1u, '\0');
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
        log.resize(std::strlen(log.c_str()));
        glDeleteShader(shader);
        std::string listing = path + "\n" + log;
        reportFailure(situation, "The compile returned an error.", listing);
        return 0;
    }
    return shader;
}

bool Shader::load() {
    // Loading again after success does nothing.
    if (program_)
        return true;
    if (!glslAvailable())
        return reportFailure("selecting vertex profile", "The profile is not supported.", "");
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertexFile_.c_str(), vertexEntry_.c_str(),
                             "creating vertex program from file");
    if (!vs)
        return false;
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragmentFile_.c_str(), fragmentEntry_.c_str(),
                             "creating fragment program from file");
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting after linking only flags the stages; GL frees them with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(length > 0 ? static_cast<std::size_t>(length) : 1u, '\0');
        glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
        log.resize(std::strlen(log.c_str()));
        glDeleteProgram(program);
        return reportFailure("loading fragment program", "The link returned an error.", log);
    }

    // Every declared parameter must be an active uniform of the expected type.
    GLint active = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &active);
    for (Parameter& p : params_) {
        GLenum type = 0;
        // Every active uniform is scanned for each parameter; a name that is not active, including
        // one the compiler dropped as unused, leaves type 0.
        for (GLint i = 0; i < active; ++i) {
            char name[128];
            GLint size = 0;
            GLenum t = 0;
            // Names longer than 127 characters come back truncated and do not match.
            glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &t, name);
            if (p.name == name)
                type = t;
        }
        std::string situation = "could not get " + p.name + " parameter";
        if (type == 0) {
            glDeleteProgram(program);
            return reportFailure(situation.c_str(), "The parameter handle is invalid.", "");
        }
        if (type != glTypeOf(static_cast<int>(p.kind))) {
            glDeleteProgram(program);
            return reportFailure(situation.c_str(), "The parameter has a different type in the program.", "");
        }
        p.location = glGetUniformLocation(program, p.name.c_str());
        p.dirty = true;
    }
    // program_ is set before the uniform setup so afterLoad and pushParameters see the loaded
    // program.
    program_ = program;
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program_);
    // Sampler units are fixed per parameter, so they are written once here rather than on every
    // push.
    for (Parameter& p : params_)
        if (p.kind == ParamKind::Sampler)
            glUniform1i(p.location, p.unit);
    // afterLoad runs with the program current, before the first push sends every value marked
    // dirty above.
    afterLoad();
    pushParameters(false);
    // Restores whatever program was current before load.
    glUseProgram(static_cast<GLuint>(previous));
    return true;
}

void Shader::addDefine(const char* name) {
    defines_.push_back(name);
}

// ---- the manager ----

Shader* currentShader = nullptr;
// NO_SHADER whenever currentShader is null; the manager functions change the two together.
int currentShaderType = NO_SHADER;

// Unknown types give null.
Shader* shaderOf(int type) {
    switch (type) {
    case LIGHT_SHADER:
        return &lightShader;
    case LIGHT_SHADER_NT:
        return &lightShaderNt;
    case TEXTURE_SHADER:
        return &textureShader;
    case BUMP_SHADER:
        return &bumpShader;
    case BUMP_NO_TEXTURE_SHADER:
        return &bumpNoTextureShader;
    case PARALLAX_SHADER:
        return &parallaxShader;
    case REFRESH_SHADER:
        return &refreshShader;
    case BLUR_SHADER:
        return &blurShader;
    case SPEED_SHADER:
        return &speedShader;
    case TRANSPARENCY_SHADER:
        return &transparencyShader;
    case AVI_SHADER:
        return &aviShader;
    case COOLDOWN_SHADER:
        return &cooldownShader;
    default:
        return nullptr;
    }
}

bool initShaders() {
    // Loads the shaders in this fixed order and stops at the first failure, leaving the rest
    // unloaded.
    static const int order[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 4, 10, 11};
    for (int type : order)
        if (!shaderOf(type)->load())
            return false;
    return true;
}

void enableShader(int type) {
    // A shader still enabled only triggers a warning; it is not disabled before the switch.
    if (currentShaderType != NO_SHADER)
        errorBox("%s, line %i\nWarning:Shader is not disable", __FILE__, __LINE__);
    currentShader = shaderOf(type);
    // An unknown type leaves no shader current.
    currentShaderType = currentShader ? type : NO_SHADER;
    if (currentShader)
        currentShader->enable();
}

void disableShader() {
    // Warns when nothing is enabled but still clears the state.
    if (!currentShader)
        errorBox("%s, line %i\nWarning:Shader is not enable", __FILE__, __LINE__);
    currentShaderType = NO_SHADER;
    if (currentShader)
        currentShader->disable();
    currentShader = nullptr;
}

// Like disableShader without the warning, for paths that may or may not have a shader enabled.
void releaseShader() {
    if (!currentShader)
        return;
    currentShaderType = NO_SHADER;
    currentShader->disable();
    currentShader = nullptr;
}

int modelShaderType(int option) {
    // Option 1 picks the light shader, 2 the bump shader, anything else the texture shader.
    if (option == 1)
        return LIGHT_SHADER;
    if (option == 2)
        return BUMP_SHADER;
    return TEXTURE_SHADER;
}

void enableModelShader(int option) {
    enableShader(modelShaderType(option));
}

bool isShaderCompatibleWith(int currentType, int materialType) {
    // Bump refuses both light types and bump-without-texture; bump-without-texture refuses both
    // light types; light and texture refuse only LIGHT_SHADER_NT; any other current type,
    // NO_SHADER included, accepts every material.
    switch (currentType) {
    case BUMP_SHADER:
        return materialType != LIGHT_SHADER && materialType != LIGHT_SHADER_NT &&
               materialType != BUMP_NO_TEXTURE_SHADER;
    case BUMP_NO_TEXTURE_SHADER:
        return materialType != LIGHT_SHADER && materialType != LIGHT_SHADER_NT;
    case LIGHT_SHADER:
    case TEXTURE_SHADER:
        return materialType != LIGHT_SHADER_NT;
    default:
        return true;
    }
}

bool isShaderCompatible(int materialType) {
    return isShaderCompatibleWith(currentShaderType, materialType);
}

void setShaderDirectory(const std::string& dir) {
    directory = dir;
}
const std::string& shaderDirectory() {
    return directory;
}
void setShaderExitHandler(ShaderExitHandler handler) {
    // Null restores the default that exits.
    exitHandler = handler ? handler : exitProgram;
}
