// The twelve GLSL programs of the renderer and the manager that enables one at a
// time. Parameters are set in a deferred way and pushed to the program by
// updateParameters, once per draw. Programs live in Data/shaders/.
#pragma once

#include <string>
#include <vector>

enum ShaderType {
    LIGHT_SHADER = 0,
    LIGHT_SHADER_NT = 1,
    TEXTURE_SHADER = 2,
    BUMP_SHADER = 3,
    BUMP_NO_TEXTURE_SHADER = 4,
    PARALLAX_SHADER = 5,
    REFRESH_SHADER = 6,
    BLUR_SHADER = 7,
    SPEED_SHADER = 8,
    TRANSPARENCY_SHADER = 9,
    AVI_SHADER = 10,
    COOLDOWN_SHADER = 11,
    NO_SHADER = 12,
};

class Shader {
public:
    Shader(const char* vertexFile, const char* vertexEntry, const char* fragmentFile,
           const char* fragmentEntry);
    virtual ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    virtual void enable() = 0;
    virtual void disable() = 0;
    // Ka rgb, Kd rgb, Ke rgb, Ks rgb, shininess.
    virtual void setMaterialValues(const float values[13]) = 0;
    virtual void setMaterial(const float ambient[3], const float diffuse[3], const float specular[3],
                             const float emission[3], float shininess) = 0;
    // x, y, z, w in object space; shaders with three-component positions ignore w.
    virtual void setLightPos(const float position[4]) = 0;
    virtual void setEyePos(const float position[4]) = 0;
    // 16 floats, row-major (row 0 first), column vectors.
    virtual void setModelViewProj(const float matrix[16]) = 0;
    // A texture name of 0 draws as if the texture were plain white.
    virtual void setTexture(unsigned int texture) = 0;
    virtual void setBumpTexture(unsigned int texture) = 0;
    virtual void disableTexture() = 0;
    virtual void disableBumpTexture() = 0;
    virtual void setAngle(float angle) {}

    void setLightPos(float x, float y, float z, float w = 1.0f);
    void setEyePos(float x, float y, float z, float w = 1.0f);

    // Shared by all shaders: "color" is the decal colour while the decal flag is
    // above 0.5, else white.
    static void setDecalColor(float r, float g, float b, float a);
    static void setDecalColor(const float rgba[4]);
    static void setDecal(float decal);
    static const float* decalColor();
    static float decal();

    // Sets "color" and pushes every parameter set since the last push.
    void updateParameters();

    // Compiles and links the program and finds its parameters. On failure the
    // error box has been shown and the exit handler called; false if it returned.
    bool load();
    bool loaded() const { return program_ != 0; }
    unsigned int program() const { return program_; }
    // Location of a parameter by name, -1 when the shader has none by that name.
    int parameterLocation(const std::string& name) const;
    float lightColor[3] = {0.95f, 0.95f, 0.95f};
    float globalAmbient[3] = {0.1f, 0.1f, 0.1f};

protected:
    enum class ParamKind { Float, Vec2, Vec3, Vec4, Mat4, Sampler };
    // Declares a parameter the program must have. Call in the constructor.
    int addParameter(const char* name, ParamKind kind, int textureUnit = -1);
    void setParameter(int index, const float* values);
    void setParameter(int index, float value);
    void setTextureParameter(int index, unsigned int texture);
    void disableTextureParameter(int index);
    void bindProgram();
    void unbindProgram();
    // Called after a successful load: lit shaders set their colours here.
    virtual void afterLoad() {}
    // A #define put before the program text of both stages.
    void addDefine(const char* name);

    int colorParam_ = -1; // "color", where the program has one

private:
    struct Parameter {
        std::string name;
        ParamKind kind;
        int unit;
        int location = -1;
        float value[16] = {};
        unsigned int texture = 0;
        bool dirty = false;
    };
    void pushParameters(bool bindTextures);
    bool reportFailure(const char* situation, const char* error, const std::string& listing);
    unsigned int compileStage(unsigned int stage, const char* file, const char* entry, const char* situation);

    std::string vertexFile_, vertexEntry_, fragmentFile_, fragmentEntry_;
    std::vector<std::string> defines_;
    unsigned int program_ = 0;
    std::vector<Parameter> params_;
};

// A surface lit with a material: the light colour, the ambient term and the
// material parameters, which every lit shader sets the same way.
class LitShader : public Shader {
public:
    using Shader::Shader;
    void setMaterialValues(const float values[13]) override;
    void setMaterial(const float ambient[3], const float diffuse[3], const float specular[3],
                     const float emission[3], float shininess) override;

protected:
    void afterLoad() override;
    // setMaterialValues takes the material's own emission and shininess when
    // true; otherwise Ke 0 and shininess 32.
    bool materialHighlight_ = false;
    int ambient_ = -1, lightColor_ = -1, ke_ = -1, ka_ = -1, kd_ = -1, ks_ = -1, shininess_ = -1;
};

// Lighting per pixel with a texture: "lightPosition" and "eyePosition" of four
// components; setMaterialValues uses Ke 0 and shininess 32.
class LightShader : public LitShader {
public:
    LightShader();
    void enable() override;
    void disable() override;
    void setLightPos(const float position[4]) override;
    void setEyePos(const float position[4]) override;
    void setModelViewProj(const float matrix[16]) override;
    void setTexture(unsigned int texture) override;
    void setBumpTexture(unsigned int) override {}
    void disableTexture() override;
    void disableBumpTexture() override {}
    using Shader::setEyePos;
    using Shader::setLightPos;

protected:
    int mvp_, lightPos_, eyePos_, texture_;
};

// Lighting per pixel without a texture; the colour is the decal colour.
class LightShader_nt : public LitShader {
public:
    LightShader_nt();
    void enable() override;
    void disable() override;
    void setLightPos(const float position[4]) override;
    void setEyePos(const float position[4]) override;
    void setModelViewProj(const float matrix[16]) override;
    void setTexture(unsigned int) override {}
    void setBumpTexture(unsigned int) override {}
    void disableTexture() override {}
    void disableBumpTexture() override {}
    using Shader::setEyePos;
    using Shader::setLightPos;

protected:
    void afterLoad() override;
    int mvp_, onColor_, lightPos_, eyePos_;
};

// A texture times the colour: TextureShader, TransporencyShader, AVIShader and
// the base of CooldownShader.
class TexturedQuadShader : public Shader {
public:
    TexturedQuadShader(const char* file);
    void enable() override;
    void disable() override;
    void setMaterialValues(const float*) override {}
    void setMaterial(const float*, const float*, const float*, const float*, float) override {}
    void setLightPos(const float*) override {}
    void setEyePos(const float*) override {}
    void setModelViewProj(const float matrix[16]) override;
    void setTexture(unsigned int texture) override;
    void setBumpTexture(unsigned int) override {}
    void disableTexture() override;
    void disableBumpTexture() override {}
    using Shader::setEyePos;
    using Shader::setLightPos;

protected:
    int mvp_, texture_;
};

class TextureShader : public TexturedQuadShader {
public:
    TextureShader();
};

// Widgets over the scene: drawn twice, first multiplying the screen by what the
// texture lets through (1 - alpha), then adding the tinted texture.
class TransporencyShader : public TexturedQuadShader {
public:
    TransporencyShader();
};

// Video frames, uploaded in the decoder's byte order (blue first).
class AVIShader : public TexturedQuadShader {
public:
    AVIShader();
};

// Buttons: a sector of "angel" degrees, clockwise from twelve o'clock, is dimmed
// while the button cools down.
class CooldownShader : public TexturedQuadShader {
public:
    CooldownShader();
    void setAngle(float angle) override;
    float angle() const { return angle_; }

private:
    int angel_;
    float angle_ = 0.0f;
};

// Lighting with a normal map; the binormal arrives as the vertex colour.
class BumpShader : public LitShader {
public:
    explicit BumpShader(bool withTexture = true);
    void enable() override;
    void disable() override;
    void setLightPos(const float position[4]) override;
    void setEyePos(const float position[4]) override;
    void setModelViewProj(const float matrix[16]) override;
    void setTexture(unsigned int texture) override;
    void setBumpTexture(unsigned int texture) override;
    void disableTexture() override;
    void disableBumpTexture() override;
    using Shader::setEyePos;
    using Shader::setLightPos;

protected:
    bool withTexture_;
    int mvp_, lightPos_, eyePos_, bump_, texture_ = -1;
};

class BumpMappingWithoutTextureShader : public BumpShader {
public:
    BumpMappingWithoutTextureShader();
};

// Parallax mapping (height in the alpha of the "Parallax" map). Loaded, unused.
class ParallaxShader : public LitShader {
public:
    ParallaxShader();
    void enable() override;
    void disable() override;
    void setLightPos(const float position[4]) override;
    void setEyePos(const float position[4]) override;
    void setModelViewProj(const float*) override {}
    void setTexture(unsigned int texture) override;
    void setBumpTexture(unsigned int) override {}
    void disableTexture() override;
    void disableBumpTexture() override {}
    using Shader::setEyePos;
    using Shader::setLightPos;

protected:
    void afterLoad() override;
    int mvp_, onColor_, lightPos_, eyePos_, parallax_, texture_;
};

// A lit surface whose texture is replaced by a new one inside a growing circle of
// radius "R" around "center". Loaded, unused.
class RefreshShader : public LitShader {
public:
    RefreshShader();
    void enable() override;
    void disable() override;
    void setLightPos(const float*) override {}
    void setEyePos(const float*) override {}
    void setModelViewProj(const float*) override {}
    void setTexture(unsigned int) override {}
    void setBumpTexture(unsigned int) override {}
    void disableTexture() override {}
    void disableBumpTexture() override {}
    using Shader::setEyePos;
    using Shader::setLightPos;

protected:
    int mvp_, lightPos_, eyePos_, textureOld_, textureNew_, r_, center_, onColor_;
};

// The full-window pass over the copied frame: a soft glow.
class BlurShader : public Shader {
public:
    BlurShader();
    void enable() override;
    void disable() override;
    void setMaterialValues(const float*) override {}
    void setMaterial(const float*, const float*, const float*, const float*, float) override {}
    void setLightPos(const float*) override {}
    void setEyePos(const float*) override {}
    // The screen pass hands the identity here.
    void setModelViewProj(const float matrix[16]) override;
    void setTexture(unsigned int texture) override;
    void setBumpTexture(unsigned int) override {}
    void disableTexture() override;
    void disableBumpTexture() override {}
    using Shader::setEyePos;
    using Shader::setLightPos;

protected:
    BlurShader(const char* file);
    void afterLoad() override;
    int mvp_, texture_;
};

// The full-window pass while the camera rushes: a radial blur of strength "s".
class SpeedShader : public BlurShader {
public:
    SpeedShader();
    void setSpeed(float s);

private:
    int s_;
};

// The global instances.
extern LightShader lightShader;
extern LightShader_nt lightShaderNt;
extern TextureShader textureShader;
extern BumpShader bumpShader;
extern BumpMappingWithoutTextureShader bumpNoTextureShader;
extern ParallaxShader parallaxShader;
extern RefreshShader refreshShader;
extern BlurShader blurShader;
extern SpeedShader speedShader;
extern TransporencyShader transparencyShader;
extern AVIShader aviShader;
extern CooldownShader cooldownShader;

// The instance of a type, null for NO_SHADER and out-of-range values.
Shader* shaderOf(int type);

// Manager state: the enabled shader, null and NO_SHADER when none.
extern Shader* currentShader;
extern int currentShaderType;

// Loads all twelve programs (types 0, 1, 2, 3, 5, 6, 7, 8, 9, 4, 10, 11). A
// failure shows the error box and ends the program; false if the exit handler
// returned instead.
bool initShaders();
// Enables the shader of a type; warns first when one is still enabled.
void enableShader(int type);
// Disables the current shader; warns when none is enabled.
void disableShader();
// Disables the current shader if any, silently.
void releaseShader();
// lightOptions 1: LightShader, 2: BumpShader, anything else: TextureShader.
void enableModelShader(int option);
int modelShaderType(int option);
// Whether the enabled shader may draw a material of the given shader type.
bool isShaderCompatible(int materialType);
bool isShaderCompatibleWith(int currentType, int materialType);

// Where the program files are read from ("Data/shaders/" by default).
void setShaderDirectory(const std::string& directory);
const std::string& shaderDirectory();
// What happens after a fatal shader error has been shown: by default the
// program exits with shaderFailureExitStatus (the status of the other start-up
// failures, so that a launcher sees it failed). Tests install a handler that returns.
constexpr int shaderFailureExitStatus = -1;
using ShaderExitHandler = void (*)(int status);
void setShaderExitHandler(ShaderExitHandler handler);
