/*
 * Defines the twelve global shader instances, and for each class the named parameters its program
 * must have and how the generic setters map onto them. Constructors only declare parameters and
 * defines through addParameter and addDefine, keeping the returned indices. The program is built
 * later by load, after which afterLoad queues fixed values such as the ambient and light colour.
 * Setters record values by index, and updateParameters pushes them; enable and disable bind and
 * unbind the program. Lit shaders share the material mapping in LitShader, while the quad and
 * screen shaders leave the lighting setters empty.
 */
#include "render/shader.h"

// Global instances. Their constructors only record file names, parameters and defines; each
// program is compiled later by load, which initShaders calls for all twelve.
LightShader lightShader;
LightShader_nt lightShaderNt;
TextureShader textureShader;
BumpShader bumpShader;
BumpMappingWithoutTextureShader bumpNoTextureShader;
ParallaxShader parallaxShader;
RefreshShader refreshShader;
BlurShader blurShader;
SpeedShader speedShader;
TransporencyShader transparencyShader;
AVIShader aviShader;
CooldownShader cooldownShader;

namespace {
// Emission used in place of the material's Ke by lit shaders whose materialHighlight_ is false.
const float zero3[3] = {0.0f, 0.0f, 0.0f};
}

// ---- lit shaders ----

void LitShader::afterLoad() {
    // Runs once after a successful load. It copies this instance's own globalAmbient and
    // lightColor, which some constructors overwrite, into the program's parameters.
    setParameter(ambient_, globalAmbient);
    setParameter(lightColor_, lightColor);
}

// The 13 floats hold Ka at 0-2, Kd at 3-5, Ke at 6-8, Ks at 9-11 and shininess at 12, so Ks is
// read from offset 9 and Ke from 6. With materialHighlight_ false, as in LightShader, Ke becomes
// zero3 and shininess 32 whatever the material holds. For example, a material with shininess 80 is
// still lit with 32.
void LitShader::setMaterialValues(const float v[13]) {
    setParameter(ka_, v);
    setParameter(kd_, v + 3);
    setParameter(ks_, v + 9);
    setParameter(ke_, materialHighlight_ ? v + 6 : zero3);
    setParameter(shininess_, materialHighlight_ ? v[12] : 32.0f);
}

// Unlike setMaterialValues, passes every term through as given, whatever materialHighlight_ says.
void LitShader::setMaterial(const float ambient[3], const float diffuse[3], const float specular[3],
                            const float emission[3], float shininess) {
    setParameter(ka_, ambient);
    setParameter(kd_, diffuse);
    setParameter(ks_, specular);
    setParameter(ke_, emission);
    setParameter(shininess_, shininess);
}

// ---- LightShader ----

LightShader::LightShader()
    : LitShader("FragmentLight.glsl", "main_vertex", "FragmentLight.glsl", "main_fragment") {
    // Each index returned here is what setParameter takes later. lightPosition and eyePosition are
    // Vec4 in this program, while the other lit shaders declare them Vec3.
    mvp_ = addParameter("modelViewProj", ParamKind::Mat4);
    colorParam_ = addParameter("color", ParamKind::Vec4);
    ambient_ = addParameter("globalAmbient", ParamKind::Vec3);
    lightColor_ = addParameter("lightColor", ParamKind::Vec3);
    lightPos_ = addParameter("lightPosition", ParamKind::Vec4);
    eyePos_ = addParameter("eyePosition", ParamKind::Vec4);
    ke_ = addParameter("Ke", ParamKind::Vec3);
    ka_ = addParameter("Ka", ParamKind::Vec3);
    kd_ = addParameter("Kd", ParamKind::Vec3);
    ks_ = addParameter("Ks", ParamKind::Vec3);
    // Sampler on texture unit 0.
    texture_ = addParameter("texture", ParamKind::Sampler, 0);
    shininess_ = addParameter("shininess", ParamKind::Float);
}

void LightShader::enable() {
    bindProgram();
}
void LightShader::disable() {
    unbindProgram();
}

void LightShader::setLightPos(const float p[4]) {
    setParameter(lightPos_, p);
}
void LightShader::setEyePos(const float p[4]) {
    setParameter(eyePos_, p);
}
void LightShader::setModelViewProj(const float m[16]) {
    setParameter(mvp_, m);
}
void LightShader::setTexture(unsigned int t) {
    setTextureParameter(texture_, t);
}
void LightShader::disableTexture() {
    disableTextureParameter(texture_);
}

// ---- LightShader_nt ----

LightShader_nt::LightShader_nt()
    : LitShader("FragmentLight_nt.glsl", "main_vertex", "FragmentLight_nt.glsl", "main_fragment") {
    // No sampler is declared: the surface colour comes from "color", and onColor is fixed at 0
    // after load.
    mvp_ = addParameter("modelViewProj", ParamKind::Mat4);
    colorParam_ = addParameter("color", ParamKind::Vec4);
    onColor_ = addParameter("onColor", ParamKind::Float);
    ambient_ = addParameter("globalAmbient", ParamKind::Vec3);
    lightColor_ = addParameter("lightColor", ParamKind::Vec3);
    lightPos_ = addParameter("lightPosition", ParamKind::Vec3);
    eyePos_ = addParameter("eyePosition", ParamKind::Vec3);
    ke_ = addParameter("Ke", ParamKind::Vec3);
    ka_ = addParameter("Ka", ParamKind::Vec3);
    kd_ = addParameter("Kd", ParamKind::Vec3);
    ks_ = addParameter("Ks", ParamKind::Vec3);
    shininess_ = addParameter("shininess", ParamKind::Float);
}

// Queues the shared ambient and light colour, then fixes onColor at 0 for this program.
void LightShader_nt::afterLoad() {
    LitShader::afterLoad();
    setParameter(onColor_, 0.0f);
}

void LightShader_nt::enable() {
    // Copies the current decal colour into "color" each time the shader is enabled, before the
    // program is bound. So the colour given to setDecalColor before enabling is the one queued.
    setParameter(colorParam_, decalColor());
    bindProgram();
}

void LightShader_nt::disable() {
    unbindProgram();
}

// Receives four floats, but lightPosition is Vec3 here, so w is ignored.
void LightShader_nt::setLightPos(const float p[4]) {
    setParameter(lightPos_, p);
}
void LightShader_nt::setEyePos(const float p[4]) {
    setParameter(eyePos_, p);
}
void LightShader_nt::setModelViewProj(const float m[16]) {
    setParameter(mvp_, m);
}

// ---- textured quads ----

TexturedQuadShader::TexturedQuadShader(const char* file)
    : Shader(file, "main_vertex", file, "main_fragment") {
    // Every quad shader declares these three first; CooldownShader adds "angel" after them.
    mvp_ = addParameter("modelViewProj", ParamKind::Mat4);
    colorParam_ = addParameter("color", ParamKind::Vec4);
    texture_ = addParameter("texture", ParamKind::Sampler, 0);
}

void TexturedQuadShader::enable() {
    bindProgram();
}
void TexturedQuadShader::disable() {
    unbindProgram();
}
void TexturedQuadShader::setModelViewProj(const float m[16]) {
    setParameter(mvp_, m);
}
void TexturedQuadShader::setTexture(unsigned int t) {
    setTextureParameter(texture_, t);
}
void TexturedQuadShader::disableTexture() {
    disableTextureParameter(texture_);
}

// These three differ only in the program file and have exactly the base's three parameters.
TextureShader::TextureShader() : TexturedQuadShader("Texture.glsl") {}
TransporencyShader::TransporencyShader() : TexturedQuadShader("Transparency.glsl") {}
AVIShader::AVIShader() : TexturedQuadShader("AVIShader.glsl") {}

CooldownShader::CooldownShader() : TexturedQuadShader("cooldown.glsl") {
    angel_ = addParameter("angel", ParamKind::Float);
}

// Keeps the angle in angle_ so that angle() can return it, and also queues it for the program's
// "angel" parameter.
void CooldownShader::setAngle(float angle) {
    angle_ = angle;
    setParameter(angel_, angle);
}

// ---- bump mapping ----

BumpShader::BumpShader(bool withTexture)
    : LitShader("Bump.glsl", "main_vertex", "Bump.glsl", "main_fragment"), withTexture_(withTexture) {
    // With this flag, setMaterialValues passes the material's own emission and shininess to the
    // bump program.
    materialHighlight_ = true;
    mvp_ = addParameter("modelViewProj", ParamKind::Mat4);
    colorParam_ = addParameter("color", ParamKind::Vec4);
    lightPos_ = addParameter("lightPosition", ParamKind::Vec3);
    eyePos_ = addParameter("eyePosition", ParamKind::Vec3);
    ambient_ = addParameter("globalAmbient", ParamKind::Vec3);
    lightColor_ = addParameter("lightColor", ParamKind::Vec3);
    ke_ = addParameter("Ke", ParamKind::Vec3);
    ka_ = addParameter("Ka", ParamKind::Vec3);
    kd_ = addParameter("Kd", ParamKind::Vec3);
    ks_ = addParameter("Ks", ParamKind::Vec3);
    shininess_ = addParameter("shininess", ParamKind::Float);
    // Normal map on unit 1, leaving unit 0 to the colour texture.
    bump_ = addParameter("bump", ParamKind::Sampler, 1);
    // Without a texture, no "texture" parameter is declared and texture_ stays -1. WITHOUT_TEXTURE
    // is defined for both stages instead, and the withTexture_ guards in setTexture and
    // disableTexture keep -1 from reaching setTextureParameter.
    if (withTexture)
        texture_ = addParameter("texture", ParamKind::Sampler, 0);
    else
        addDefine("WITHOUT_TEXTURE");
}

void BumpShader::enable() {
    bindProgram();
}
void BumpShader::disable() {
    unbindProgram();
}

void BumpShader::setLightPos(const float p[4]) {
    setParameter(lightPos_, p);
}
void BumpShader::setEyePos(const float p[4]) {
    setParameter(eyePos_, p);
}
void BumpShader::setModelViewProj(const float m[16]) {
    setParameter(mvp_, m);
}
void BumpShader::setTexture(unsigned int t) {
    if (withTexture_)
        setTextureParameter(texture_, t);
}
void BumpShader::setBumpTexture(unsigned int t) {
    setTextureParameter(bump_, t);
}
void BumpShader::disableTexture() {
    if (withTexture_)
        disableTextureParameter(texture_);
}
void BumpShader::disableBumpTexture() {
    disableTextureParameter(bump_);
}

// Same Bump.glsl program, built with WITHOUT_TEXTURE.
BumpMappingWithoutTextureShader::BumpMappingWithoutTextureShader() : BumpShader(false) {}

// ---- parallax ----

ParallaxShader::ParallaxShader()
    : LitShader("Parallax.glsl", "main_vertex", "Parallax.glsl", "main_fragment") {
    materialHighlight_ = true;
    // Only this instance's copies change, because globalAmbient and lightColor are per-object
    // members. They reach the program through LitShader::afterLoad, so parallax gets ambient 0.3
    // and light 0.5 while the other lit shaders keep 0.1 and 0.95.
    globalAmbient[0] = globalAmbient[1] = globalAmbient[2] = 0.3f;
    lightColor[0] = lightColor[1] = lightColor[2] = 0.5f;
    mvp_ = addParameter("modelViewProj", ParamKind::Mat4);
    colorParam_ = addParameter("color", ParamKind::Vec4);
    onColor_ = addParameter("onColor", ParamKind::Float);
    lightPos_ = addParameter("lightPosition", ParamKind::Vec3);
    eyePos_ = addParameter("eyePosition", ParamKind::Vec3);
    ambient_ = addParameter("globalAmbient", ParamKind::Vec3);
    lightColor_ = addParameter("lightColor", ParamKind::Vec3);
    ke_ = addParameter("Ke", ParamKind::Vec3);
    ka_ = addParameter("Ka", ParamKind::Vec3);
    kd_ = addParameter("Kd", ParamKind::Vec3);
    ks_ = addParameter("Ks", ParamKind::Vec3);
    shininess_ = addParameter("shininess", ParamKind::Float);
    // Height map on unit 1, colour texture on unit 0.
    parallax_ = addParameter("Parallax", ParamKind::Sampler, 1);
    texture_ = addParameter("texture", ParamKind::Sampler, 0);
}

void ParallaxShader::afterLoad() {
    LitShader::afterLoad();
    setParameter(onColor_, 0.0f);
}

void ParallaxShader::enable() {
    bindProgram();
}
void ParallaxShader::disable() {
    unbindProgram();
}

void ParallaxShader::setLightPos(const float p[4]) {
    setParameter(lightPos_, p);
}
void ParallaxShader::setEyePos(const float p[4]) {
    setParameter(eyePos_, p);
}
void ParallaxShader::setTexture(unsigned int t) {
    setTextureParameter(texture_, t);
}
void ParallaxShader::disableTexture() {
    disableTextureParameter(texture_);
}

// ---- refresh ----

RefreshShader::RefreshShader() : LitShader("RefreshV.glsl", "main", "RefreshF.glsl", "main") {
    // The stages come from two separate files, each with entry point main. This instance's ambient
    // of 0.45 and light colour of 0.9 reach the program through LitShader::afterLoad.
    globalAmbient[0] = globalAmbient[1] = globalAmbient[2] = 0.45f;
    lightColor[0] = lightColor[1] = lightColor[2] = 0.9f;
    mvp_ = addParameter("modelViewProj", ParamKind::Mat4);
    ambient_ = addParameter("globalAmbient", ParamKind::Vec3);
    lightColor_ = addParameter("lightColor", ParamKind::Vec3);
    lightPos_ = addParameter("lightPosition", ParamKind::Vec3);
    eyePos_ = addParameter("eyePosition", ParamKind::Vec3);
    ke_ = addParameter("Ke", ParamKind::Vec3);
    ka_ = addParameter("Ka", ParamKind::Vec3);
    kd_ = addParameter("Kd", ParamKind::Vec3);
    ks_ = addParameter("Ks", ParamKind::Vec3);
    // Old texture on unit 0, new texture on unit 1.
    textureOld_ = addParameter("textureOld", ParamKind::Sampler, 0);
    textureNew_ = addParameter("textureNew", ParamKind::Sampler, 1);
    r_ = addParameter("R", ParamKind::Float);
    center_ = addParameter("center", ParamKind::Vec3);
    shininess_ = addParameter("shininess", ParamKind::Float);
    onColor_ = addParameter("onColor", ParamKind::Float);
}

void RefreshShader::enable() {
    bindProgram();
}
void RefreshShader::disable() {
    unbindProgram();
}

// ---- screen passes ----

BlurShader::BlurShader() : BlurShader("Blur.glsl") {}

// Shared by Blur.glsl and SpeedShader's Speed.glsl. colorParam_ stays -1 because neither declares
// "color".
BlurShader::BlurShader(const char* file) : Shader(file, "main_vertex", file, "main_fragment") {
    mvp_ = addParameter("modelViewProj", ParamKind::Mat4);
    texture_ = addParameter("texture", ParamKind::Sampler, 0);
}

// Empty, because the screen passes have no ambient or light colour to queue after load.
void BlurShader::afterLoad() {}
void BlurShader::enable() {
    bindProgram();
}
void BlurShader::disable() {
    unbindProgram();
}
void BlurShader::setModelViewProj(const float m[16]) {
    setParameter(mvp_, m);
}
void BlurShader::setTexture(unsigned int t) {
    setTextureParameter(texture_, t);
}
void BlurShader::disableTexture() {
    disableTextureParameter(texture_);
}

// Adds "s" after the two inherited parameters.
SpeedShader::SpeedShader() : BlurShader("Speed.glsl") {
    s_ = addParameter("s", ParamKind::Float);
}

// Only queued; it takes effect at the next updateParameters.
void SpeedShader::setSpeed(float s) {
    setParameter(s_, s);
}
