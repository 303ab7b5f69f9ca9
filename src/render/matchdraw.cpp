// Draws a match with immediate-mode GL and the shader set: the table's floor, walls and columns,
// each piece with its number figure and selection ring, the kick arrow, mines, spell circles and
// the full-window pass over the finished frame. Most drawers follow one order: push
// matrixTransformation, move and scale, call prepareTransforms, enable a shader, set decal colour
// and material, hand the shader its matrices and call updateParameters, draw, disable the shader
// and pop. The matrix stack, currentShader and renderPath are shared, so each drawer leaves the
// stack as it found it. ScreenPass::begin runs before the scene and ScreenPass::draw after it.
#define GL_GLEXT_PROTOTYPES 1
#include "render/matchdraw.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <cmath>
#include <string>

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "math/mtrans.h"
#include "render/renderpath.h"
#include "render/shader.h"
#include "sim/mines.h"
#include "sim/otable.h"
#include "sim/spells/clallspell.h"
#include "sim/world.h"

// The single full-window pass: createScreenTexture sizes it and the camera hook below feeds its
// speed.
ScreenPass screenTexture;

namespace {

constexpr float kPi = 3.14159265358979f;
// Height of every wall band; it also sets the vertical texture repeat, 30 / 12 = 2.5.
constexpr double kWallHeight = 30.0;

// The walk-with-Shift blur of the camera goes to the screen pass.
struct SpeedBlurHookup {
    // Runs while this file's statics are initialised; screenTexture is defined above it in the
    // same translation unit, so it is constructed first. A non-zero speed from the camera makes
    // ScreenPass::needed() true.
    SpeedBlurHookup() {
        setSpeedBlurSink([](float speed) { screenTexture.speed = speed; });
    }
} speedBlurHookup;

// Refreshes the combined matrix and the object-space eye and light from the current stack; needed
// after every translate, rotate or scale and before passTransforms or a model draw reads them, or
// the shader gets the previous transform.
void prepareTransforms() {
    matrixTransformation.updateCombined();
    matrixTransformation.updateObjectSpace();
}

// Object-space eye and light and the combined matrix to the enabled shader.
void passTransforms(Shader& shader) {
    const auto& eye = matrixTransformation.objectSpaceEye();
    const auto& light = matrixTransformation.objectSpaceLight();
    // The shader setters take four-float arrays, so the w components go along as well.
    const float e[4] = {eye.x, eye.y, eye.z, eye.w};
    const float l[4] = {light.x, light.y, light.z, light.w};
    shader.setEyePos(e);
    shader.setLightPos(l);
    shader.setModelViewProj(matrixTransformation.combined().m);
}

// Loads the model on a cache miss through getModelTextured and resolves its material textures
// against the shared texture map.
Model* bind(const char* name, ModelMap& models, TextureMap& textures) {
    return getModelTextured(name, models, textures);
}

// A wall band's corners: A + 5n, A - 5n, B - 5n, B + 5n.
struct WallQuad {
    MyVector3<double> c[4];
};

// Shifts both ends of the segment sideways by kColumnRadius along the wall normal: c[0] and c[3]
// lie on the plus side, c[1] and c[2] on the minus side. drawWallBand raises these floor corners
// to the band height.
WallQuad wallQuad(const Point& a, const Point& b, const MyVector3<double>& normal) {
    const MyVector3<double> n = normal * kColumnRadius;
    WallQuad q;
    q.c[0] = a.pos() + n;
    q.c[1] = a.pos() - n;
    q.c[2] = b.pos() - n;
    q.c[3] = b.pos() + n;
    return q;
}

struct Corner {
    double u, v;
    MyVector3<double> p;
};

// One quad wound counter-clockwise seen from the side its normal points to,
// whatever order the corners come in, so that its back can be culled.
void faceQuad(Corner c[4], const MyVector3<double>& normal) {
    // The winding normal is e1 × e2; when it points against the wanted normal, the corners go out
    // reversed, 3, 2, 1, 0. Example: corners (0,0,0), (1,0,0), (1,0,1), (0,0,1) give face
    // (0,-1,0); with wanted normal (0,1,0) the dot product is -1, so the order is reversed.
    const MyVector3<double> e1 = c[1].p - c[0].p, e2 = c[2].p - c[0].p;
    const MyVector3<double> face(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                                 e1.x * e2.y - e1.y * e2.x);
    const bool reversed = face.x * normal.x + face.y * normal.y + face.z * normal.z < 0;
    // Called between glBegin(GL_QUADS) and glEnd, so only per-vertex calls are made here; one
    // normal serves all four corners.
    glNormal3d(normal.x, normal.y, normal.z);
    for (int k = 0; k < 4; ++k) {
        const Corner& corner = c[reversed ? 3 - k : k];
        glTexCoord2d(corner.u, corner.v);
        glVertex3d(corner.p.x, corner.p.y, corner.p.z);
    }
}

MyVector3<double> at(const MyVector3<double>& p, double z) {
    return MyVector3<double>(p.x, p.y, z);
}

void drawWallBand(const WallQuad& q, double length, const MyVector3<double>& normal) {
    // Texture repeats: u once per 16 units of wall length and v once per 12 units of height, so a
    // 64-unit wall gets u = 4 and v = 2.5.
    const double u = length / 16.0, v = kWallHeight / 12.0, h = kWallHeight;
    const MyVector3<double> out = normal, in = normal * -1.0, up(0, 0, 1);
    glBegin(GL_QUADS);
    // The binormal channel: v runs up the sides.
    glColor3f(0, 0, 1);
    // Inner side from the minus-side corners, facing against the wall normal; the outer side below
    // uses the plus-side corners and faces along it.
    Corner inner[4] = {
        {0, 0, at(q.c[1], 0)}, {u, 0, at(q.c[2], 0)}, {u, v, at(q.c[2], h)}, {0, v, at(q.c[1], h)}};
    faceQuad(inner, in);
    Corner outer[4] = {
        {0, 0, at(q.c[3], 0)}, {u, 0, at(q.c[0], 0)}, {u, v, at(q.c[0], h)}, {0, v, at(q.c[3], h)}};
    faceQuad(outer, out);
    // The top spans the band's width at full height, with v running across from the plus side to
    // the minus side, and it faces straight up.
    glColor3f(1, 0, 0);
    Corner top[4] = {
        {0, 0, at(q.c[0], h)}, {0, 1, at(q.c[1], h)}, {u, 1, at(q.c[2], h)}, {u, 0, at(q.c[3], h)}};
    faceQuad(top, up);
    glEnd();
}

// A model, with its back faces culled when it is a closed surface.
void drawModel(const Model& model) {
    // Only models that isClosedOutward accepted are culled, since an open or inward-wound surface
    // would lose faces seen from behind. Culling is switched off afterwards so later drawing is
    // unaffected.
    const bool cull = renderPath.cullBackFaces && model.closed;
    if (cull)
        glEnable(GL_CULL_FACE);
    model.draw();
    if (cull)
        glDisable(GL_CULL_FACE);
}

bool visible(const Table& table, uint32_t point) {
    // An index past the point list counts as hidden, so it is never used to index points.
    return point < table.points.size() && table.points[point].flag == 0;
}

GLUquadric* coneQuadric() {
    // Created on the first call and reused for every cone afterwards; it is never deleted.
    static GLUquadric* quadric = gluNewQuadric();
    return quadric;
}

// A solid cone along +z: base radius 1 at z = 0, apex at z = 2.
void drawSolidCone(int slices, int stacks) {
    GLUquadric* q = coneQuadric();
    // The cylinder narrowing from radius 1 to 0 over height 2 forms the cone's side. The disk,
    // turned half a turn about x, faces -z and closes the base.
    gluQuadricNormals(q, GLU_SMOOTH);
    gluCylinder(q, 1.0, 0.0, 2.0, slices, stacks);
    glPushMatrix();
    glRotatef(180, 1, 0, 0);
    gluDisk(q, 0.0, 1.0, slices, 1);
    glPopMatrix();
}

} // namespace

void drawCircle(float radius, int segments) {
    glBegin(GL_LINE_LOOP);
    // Places segments points at equal angles from +x, and the line loop joins the last one back to
    // the first: 20 segments step by 18 degrees. With zero segments nothing is drawn.
    for (int i = 0; i < segments; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        glVertex3f(std::cos(a) * radius, std::sin(a) * radius, 0.0f);
    }
    glEnd();
}

void teamColour(int group, int playerTeam, float rgba[4]) {
    // Only teams 1 and 2 have a rival, so with any other playerTeam no group is red. Example:
    // playerTeam 1 paints group 1 blue, group 2 red and group 0 white.
    const int rival = playerTeam == 1 ? 2 : (playerTeam == 2 ? 1 : -1);
    const float blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    const float* c = group == playerTeam ? blue : (group == rival ? red : white);
    for (int i = 0; i < 4; ++i)
        rgba[i] = c[i];
}

// ---------------------------------------------------------------------------

void TableDrawer::init(ModelMap& models, TextureMap& textures) {
    // Textures and the column model come from the caches, so calling init again reuses what is
    // already loaded.
    fieldTexture = loadTextureCached("table/table.bmp", textures);
    fieldNormalMap = loadTextureCached("table/table_NRM.bmp", textures);
    wallTexture = loadTextureCached("table/wall.jpg", textures);
    wallNormalMap = loadTextureCached("table/wall_NRM.jpg", textures);
    column = bind("column.fp5", models, textures);
}

void TableDrawer::draw(const Table& table, const MyVector3<float>& position) const {
    MatrixTransformation& mt = matrixTransformation;
    // Floor, walls and columns are all shifted by position; the matching pop is at the end.
    mt.pushMatrix();
    mt.translate(position.x, position.y, position.z);
    enableModelShader(appWindow.lightOptions);
    Shader::setDecalColor(1, 1, 1, 1);
    Shader::setDecal(1);
    prepareTransforms();

    if (Shader* s = currentShader) {
        // Thirteen material values in the order setMaterialValues takes them; floor and walls
        // differ only in these arrays and in their textures.
        const float floor[13] = {0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 3};
        s->setMaterialValues(floor);
        passTransforms(*s);
        s->setTexture(fieldTexture);
        s->setBumpTexture(fieldNormalMap);
        s->updateParameters();
    }
    // The floor is one quad from the origin to (width, height) at z = 0, with the field texture
    // stretched over it once.
    const float w = static_cast<float>(table.width), h = static_cast<float>(table.height);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glColor3f(1, 0, 0);
    glTexCoord2f(0, 0), glVertex3f(0, 0, 0);
    glTexCoord2f(1, 0), glVertex3f(w, 0, 0);
    glTexCoord2f(1, 1), glVertex3f(w, h, 0);
    glTexCoord2f(0, 1), glVertex3f(0, h, 0);
    glEnd();

    if (Shader* s = currentShader) {
        // The floor's texture units are turned off before the wall textures take their place.
        s->disableTexture();
        s->disableBumpTexture();
        s->setTexture(wallTexture);
        s->setBumpTexture(wallNormalMap);
        const float wall[13] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0.2f, 0.2f, 0.2f, 5};
        s->setMaterialValues(wall);
        passTransforms(*s);
        s->updateParameters();
    }

    // faceQuad winds the outward sides counter-clockwise, so the sides facing away are the ones
    // culled.
    if (renderPath.cullBackFaces)
        glEnable(GL_CULL_FACE);
    // Drawn only when the two ends differ. computeWall works on the copies extra and b, so the
    // table is unchanged, and the length is taken from b after the call.
    if (!(table.extraA.pos() == table.extraB.pos())) {
        Wall extra = table.extraWall;
        Point b = table.extraB;
        computeWall(extra, table.extraA, b);
        const double length = (b.pos() - table.extraA.pos()).length();
        drawWallBand(wallQuad(table.extraA, b, extra.normal), length, extra.normal);
    }
    for (const Wall& wall : table.walls) {
        // Walls the ball passes through are skipped, and so is a wall with both ends hidden; one
        // visible end is enough to draw it.
        if (wall.flag == kWallPassBall || !(visible(table, wall.A) || visible(table, wall.B)))
            continue;
        // A wall with one visible end and one missing index passes the test above, so both indices
        // are checked again before they are used.
        if (wall.A >= table.points.size() || wall.B >= table.points.size())
            continue;
        const Point& a = table.points[wall.A];
        const Point& b = table.points[wall.B];
        drawWallBand(wallQuad(a, b, wall.normal), (b.pos() - a.pos()).length(), wall.normal);
    }
    glDisable(GL_CULL_FACE);
    if (Shader* s = currentShader) {
        s->disableTexture();
        s->disableBumpTexture();
    }
    // The columns are drawn after the shader is disabled, so their own materials drive
    // Model::draw's choice of shader.
    disableShader();

    if (column) {
        // A 5 × 5 × 33 column stands on every point with flag 0, in table coordinates, because the
        // outer translation still applies.
        for (const Point& p : table.points) {
            if (p.flag != 0)
                continue;
            mt.pushMatrix();
            mt.translate(static_cast<float>(p.x), static_cast<float>(p.y), 0);
            mt.scale(5, 5, 33);
            prepareTransforms();
            drawModel(*column);
            mt.popMatrix();
        }
    }
    mt.popMatrix();
}

void TableDrawer::draw(const OTable& table, const MyVector3<float>& position) const {
    // The OTable overload draws its inner Table.
    draw(table.table(), position);
}

// ---------------------------------------------------------------------------

void DibDrawer::init(int index, ModelMap& models, TextureMap& textures) {
    // Indices 0 to 9 take number models by index % 5, so index 7 gets "3.fp5"; any other index
    // gets none, and no figure is drawn for it.
    static const char* const numbers[5] = {"1.fp5", "2.fp5", "3.fp5", "4.fp5", "5.fp5"};
    body = bind("dib.fp5", models, textures);
    number = index >= 0 && index < 10 ? bind(numbers[index % 5], models, textures) : nullptr;
}

void DibDrawer::draw(const Piece& dib, float ringAngle, int playerTeam, bool hovered, bool selected) {
    MatrixTransformation& mt = matrixTransformation;
    const MyVector3<double> c = dib.centre();
    const float r = static_cast<float>(dib.r);
    // Decides both the number figure and the hover colour.
    const bool own = dib.group == playerTeam;

    // Figure.
    mt.pushMatrix();
    // The figure floats two radii above the centre, spins by ringAngle about z and is scaled to
    // 1.5 radii.
    mt.translate(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z) + 2 * r);
    mt.rotate(ringAngle, 0, 0, 1);
    mt.scale(1.5f * r, 1.5f * r, 1.5f * r);
    prepareTransforms();
    if (own && number) {
        enableShader(LIGHT_SHADER);
        drawModel(*number);
        disableShader();
    }
    mt.popMatrix();

    // Body.
    mt.pushMatrix();
    mt.translate(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z));
    const MyQuaternion<double>& q = dib.orientation;
    // Axis-angle from the quaternion: w is divided by the norm and clamped to [-1, 1] so acos
    // stays in its domain despite rounding. The angle is 2·acos(w), and s = sin(angle / 2) scales
    // the axis to unit length. Example: w = z = 0.7071 gives 90 degrees, s = 0.7071 and axis (0,
    // 0, 1). A zero quaternion, or s near zero (no turn), leaves the body unrotated, since the
    // axis is undefined there.
    const double norm = std::sqrt(q.normSquared());
    if (norm > 0) {
        const double w = std::fmax(-1.0, std::fmin(1.0, q.w / norm));
        const double angle = 2.0 * std::acos(w);
        const double s = std::sqrt(std::fmax(0.0, 1.0 - w * w));
        if (s > 1e-9) {
            // The stack's rotation turns by minus its angle; negate so the body
            // turns with the simulated orientation.
            mt.rotate(static_cast<float>(-angle * 180.0 / kPi), static_cast<float>(q.x / norm / s),
                      static_cast<float>(q.y / norm / s), static_cast<float>(q.z / norm / s));
        }
    }
    // The body model is drawn at unit size, scaled to the piece radius.
    mt.scale(r, r, r);
    prepareTransforms();
    enableModelShader(appWindow.lightOptions);
    float colour[4];
    teamColour(dib.group, playerTeam, colour);
    // An own piece under the cursor is drawn yellow instead of its team colour.
    if (own && hovered)
        colour[0] = colour[1] = 1, colour[2] = 0, colour[3] = 1;
    Shader::setDecalColor(colour);
    // Taken after the body's full transform, so picking uses the same placement as the drawn body.
    pickMatrix_ = mt.viewOffset() * mt.modelview();
    if (body)
        drawModel(*body);
    disableShader();

    // Selection ring, in units of the radius.
    mt.pushMatrix();
    // The ring lives inside the body's scaled and rotated frame, so 0.05 and 1.1 are multiples of
    // r: with r = 10 it sits 0.5 above the centre with radius 11. Only the combined matrix is
    // refreshed, because this shader is given only that matrix.
    if (selected) {
        enableShader(TEXTURE_SHADER);
        mt.translate(0, 0, 0.05f);
        mt.updateCombined();
        Shader::setDecalColor(1, 1, 0, 1);
        Shader::setDecal(1);
        if (Shader* s = currentShader) {
            s->setTexture(0);
            s->setModelViewProj(mt.combined().m);
            s->updateParameters();
        }
        glLineWidth(3);
        drawCircle(1.1f, 20);
        glLineWidth(1);
        disableShader();
    }
    mt.popMatrix();
    // Two pops, one for the ring's push and one for the body's.
    mt.popMatrix();
}

// ---------------------------------------------------------------------------

void ForceDrawer::init(ModelMap& models, TextureMap& textures) {
    cylinder = bind("cylinder.fp5", models, textures);
}

void ForceDrawer::draw(const Piece* selected, const MyVector3<double>& kick) const {
    if (!selected)
        return;
    const double length = kick.length();
    const double r = selected->r;
    // The negated test also refuses a NaN length.
    if (!(length > r))
        return;
    MatrixTransformation& mt = matrixTransformation;
    const MyVector3<double>& p = selected->mpos;

    mt.pushMatrix();
    enableShader(LIGHT_SHADER_NT);
    // A light 20 radii above the piece, for the arrow only.
    mt.setLightPosition(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z + 20 * r),
                        1);
    mt.translate(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z + r / 4));
    mt.rotate(-90, 1, 0, 0);
    // asin gives only -90 to 90 degrees from kick.x / length, so the sign of kick.y chooses -a or
    // -(180 - a) to reach the other half of the circle. The ratio is clamped so rounding cannot
    // leave asin's domain.
    const double a = std::asin(std::fmax(-1.0, std::fmin(1.0, kick.x / length))) * 180.0 / kPi;
    mt.rotate(static_cast<float>(kick.y > 0 ? -(180.0 - a) : -a), 0, 1, 0);

    // The shaft is an eighth of the radius thick, and its length leaves 16·s, which is two radii;
    // r = 8 and a kick of length 40 give s = 1 and a shaft of 24.
    const float s = static_cast<float>(r / 8);
    const float shaft = static_cast<float>(length) - 16 * s;
    mt.pushMatrix();
    mt.scale(s, s, shaft);
    prepareTransforms();
    Shader::setDecalColor(1, 1, 0, 1);
    if (cylinder)
        drawModel(*cylinder);
    mt.popMatrix();

    // The head starts at the shaft's end in the unscaled frame, as 5 × 5 × 16 times the unit cone.
    mt.translate(0, 0, shaft);
    mt.scale(5, 5, 16);
    prepareTransforms();
    Shader::setDecalColor(1, 1, 0, 1);
    Shader::setDecal(1);
    // The cone is drawn in immediate mode, so the light shader gets its transforms directly; a
    // different current shader is updated too before drawing.
    passTransforms(lightShaderNt);
    lightShaderNt.updateParameters();
    if (currentShader && currentShader != &lightShaderNt)
        currentShader->updateParameters();
    drawSolidCone(12, 12);

    disableShader();
    mt.popMatrix();
}

// ---------------------------------------------------------------------------

void MinesDrawer::init(ModelMap& models, TextureMap& textures) {
    mine = bind("mine.fp5", models, textures);
}

void MinesDrawer::draw(const ClAllMines& mines) const {
    if (!mine)
        return;
    MatrixTransformation& mt = matrixTransformation;
    // Each mine gets its own push, shader enable, disable and pop.
    for (const ClMine& m : mines.list()) {
        mt.pushMatrix();
        mt.translate(static_cast<float>(m.x), static_cast<float>(m.y), 0);
        mt.scale(m.radius, m.radius, m.radius);
        // The model's own scale is applied before the shaders get the matrix.
        mt.scale(mine->scale[0], mine->scale[1], mine->scale[2]);
        prepareTransforms();
        enableModelShader(appWindow.lightOptions);
        // Its own colours, whatever the piece drawn before it wore.
        Shader::setDecalColor(1, 1, 1, 1);
        drawModel(*mine);
        disableShader();
        mt.popMatrix();
    }
}

// ---------------------------------------------------------------------------

namespace {

// The scale becomes part of the matrix, so the circle's radius is radius × scale while lineWidth
// stays in pixels. Texture 0 draws the line untextured.
void drawSpellCircle(const MyVector3<double>& at, float scale, float lineWidth, float radius) {
    MatrixTransformation& mt = matrixTransformation;
    mt.pushMatrix();
    mt.translate(static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z));
    mt.scale(scale, scale, scale);
    prepareTransforms();
    enableModelShader(appWindow.lightOptions);
    Shader::setDecalColor(0, 0, 1, 1);
    Shader::setDecal(1);
    if (Shader* s = currentShader) {
        s->setTexture(0);
        s->setModelViewProj(matrixTransformation.combined().m);
        s->updateParameters();
    }
    glNormal3f(0, 0, 1);
    glLineWidth(lineWidth);
    drawCircle(radius, 20);
    glLineWidth(1);
    disableShader();
    mt.popMatrix();
}

} // namespace

void drawSpells(const ClAllSpell& all) {
    const auto& pieces = all.pieces();
    for (const auto& spell : all.spells()) {
        for (const StInfo& effect : spell->effects) {
            // A piece under an effect gets a wide circle of 1.2 radii; an effect without a piece
            // draws nothing.
            if (effect.dib)
                drawSpellCircle(effect.dib->mpos, static_cast<float>(effect.dib->r), 40, 1.2f);
        }
        const int caster = spell->rangeCaster();
        // The range circle needs a valid caster index, a live piece there and a valid level before
        // levels[currentLevel] is read; the unit circle is scaled by that level's radial.
        if (caster >= 0 && caster < static_cast<int>(pieces.size()) && pieces[caster] && spell->levelValid())
            drawSpellCircle(pieces[caster]->mpos, spell->levels[spell->currentLevel].radial, 5, 1);
    }
}

// ---------------------------------------------------------------------------

void ScreenPass::create(int w, int h, int comps, unsigned fmt) {
    // release deletes the old texture and framebuffer first. Sizes below 1 become 1, so create(0,
    // 0, ...) gives a 1 × 1 texture.
    release();
    width = w > 0 ? w : 1;
    height = h > 0 ? h : 1;
    components = comps;
    format = fmt;
    texture = createBlankTexture(width, height, components, format);
}

void ScreenPass::release() {
    // The depth renderbuffer exists only together with the framebuffer, so both are deleted under
    // the framebuffer's test. framebufferFailed_ is left as it is.
    if (framebuffer_ != 0) {
        GLuint f = framebuffer_, d = depth_;
        glDeleteFramebuffers(1, &f);
        glDeleteRenderbuffers(1, &d);
        framebuffer_ = depth_ = 0;
    }
    if (texture != 0) {
        GLuint t = texture;
        glDeleteTextures(1, &t);
        texture = 0;
    }
    drawingInto_ = false;
}

bool ScreenPass::makeFramebuffer() {
    // Built once and kept. A recorded failure or a missing texture refuses at once.
    if (framebuffer_ != 0)
        return true;
    if (framebufferFailed_ || texture == 0)
        return false;
    GLuint f = 0, d = 0;
    glGenFramebuffers(1, &f);
    glGenRenderbuffers(1, &d);
    glBindRenderbuffer(GL_RENDERBUFFER, d);
    // Depth storage is the texture's size, so both attachments match.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Restores whatever begin() found bound, whether or not the framebuffer is complete.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_));
    if (!complete) {
        // The copy of the frame still works: use it from now on.
        glDeleteFramebuffers(1, &f);
        glDeleteRenderbuffers(1, &d);
        framebufferFailed_ = true;
        return false;
    }
    framebuffer_ = f;
    depth_ = d;
    return true;
}

void ScreenPass::begin() {
    // Reset every frame so draw() knows whether this frame went to the framebuffer. With always
    // set, or when makeFramebuffer fails, drawing stays on the window and draw() copies it.
    drawingInto_ = false;
    if (!needed() || always)
        return;
    // The binding that makeFramebuffer and draw() return to.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_);
    if (!makeFramebuffer())
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawingInto_ = true;
}

void ScreenPass::draw() {
    // Before the first create there is nothing to draw into: leave the frame be.
    if (texture == 0 || !needed()) {
        drawingInto_ = false;
        return;
    }
    if (drawingInto_) {
        // The frame is already in the texture, so only the earlier binding is restored.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_));
        drawingInto_ = false;
    } else {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The texture already has the frame's size and format: refill it in place.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
        glDisable(GL_TEXTURE_2D);
    }

    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Shader* shader;
    // At rest, which is reached only through always, the blur program runs; otherwise the speed
    // program gets speed × 0.00025, so a speed of 4 becomes 0.001.
    if (speed == 0.0f) {
        enableShader(BLUR_SHADER);
        shader = &blurShader;
    } else {
        enableShader(SPEED_SHADER);
        speedShader.setSpeed(speed * 0.00025f);
        shader = &speedShader;
    }
    // Identity, because the quad's corners are already given in clip space, -1 to 1.
    shader->setModelViewProj(identity);
    shader->setTexture(texture);
    shader->updateParameters();

    // The quad covers every pixel of the frame: nothing of it needs testing.
    GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    // Depth testing comes back only if it was on before.
    if (depthTest)
        glEnable(GL_DEPTH_TEST);

    shader->disableTexture();
    disableShader();
}

void createScreenTexture(int width, int height) {
    screenTexture.create(width, height, 3, GL_RGB);
}
