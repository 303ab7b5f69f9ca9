/*
 * Draws the scene's game objects through the shared matrix stack and shaders: table floor, walls
 * and columns, pieces with their number figures and selection rings, the kick arrow, mines, spell
 * circles and a full-screen post pass. Each drawer is initialised once from the model and texture
 * caches and then draws by pushing, transforming, refreshing the matrices with prepareTransforms,
 * setting shader values, emitting geometry and popping. Shader values must be passed after the
 * last transform and before the geometry. The screen pass copies the finished frame into a texture
 * made by createScreenTexture and redraws it through the blur shader, or through the speed shader
 * once the camera's sink has set a nonzero speed.
 */
#include "render/graphic.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <string>

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "mymath/mtrans.h"
#include "render/shader.h"
#include "sim/Magic/ClAllSpell.h"
#include "sim/force.h"
#include "sim/mines.h"
#include "sim/odib.h"
#include "sim/otable.h"
#include "sim/world.h"

// Written by the speed-blur sink and by createScreenTexture.
ScreenPass screenTexture;

namespace {

constexpr float kPi = 3.14159265358979f;
// Wall height in table units, used for both the band's sides and its top.
constexpr double kWallHeight = 30.0;

// The walk-with-Shift blur of the camera goes to the screen pass.
struct SpeedBlurHookup {
    // Runs during static initialisation and hands the camera a lambda that stores each blur speed
    // in screenTexture.speed.
    SpeedBlurHookup()
    {
        setSpeedBlurSink([](float speed) { screenTexture.speed = speed; });
    }
} speedBlurHookup;

void prepareTransforms()
{
    // Must follow the last change to the stack and precede passTransforms, which reads the
    // combined and object-space values.
    matrixTransformation.updateCombined();
    matrixTransformation.updateObjectSpace();
}

// Object-space eye and light and the combined matrix to the enabled shader.
void passTransforms(Shader& shader)
{
    const auto& eye = matrixTransformation.objectSpaceEye();
    const auto& light = matrixTransformation.objectSpaceLight();
    const float e[4] = {eye.x, eye.y, eye.z, eye.w};
    const float l[4] = {light.x, light.y, light.z, light.w};
    shader.setEyePos(e);
    shader.setLightPos(l);
    shader.setModelViewProj(matrixTransformation.combined().m);
}

Model* bind(const char* name, ModelMap& models, TextureMap& textures)
{
    return getModelTextured(name, models, textures);
}

// A wall band's corners: A + 5n, A - 5n, B - 5n, B + 5n.
struct WallQuad {
    MyVector3<double> c[4];
};

WallQuad wallQuad(const __point& a, const __point& b, const MyVector3<double>& normal)
{
    // The band extends kColumnRadius to each side of the line AB.
    const MyVector3<double> n = normal * kColumnRadius;
    WallQuad q;
    q.c[0] = a.pos() + n;
    q.c[1] = a.pos() - n;
    q.c[2] = b.pos() - n;
    q.c[3] = b.pos() + n;
    return q;
}

void vertex(const MyVector3<double>& p, double z)
{
    glVertex3d(p.x, p.y, z);
}

void drawWallBand(const WallQuad& q, double length, const MyVector3<double>& normal)
{
    // The texture repeats once every 16 units along the wall and every 12 units up: a 64-unit wall
    // shows it 4 times across and 2.5 times up.
    const double u = length / 16.0, v = kWallHeight / 12.0;
    glBegin(GL_QUADS);
    // The binormal channel: v runs up the sides.
    glColor3f(0, 0, 1);
    // The side from c1 to c2 faces -normal, and the side from c3 to c0 faces +normal.
    glNormal3d(-normal.x, -normal.y, -normal.z);
    glTexCoord2d(0, 0), vertex(q.c[1], 0);
    glTexCoord2d(u, 0), vertex(q.c[2], 0);
    glTexCoord2d(u, v), vertex(q.c[2], kWallHeight);
    glTexCoord2d(0, v), vertex(q.c[1], kWallHeight);
    glNormal3d(normal.x, normal.y, normal.z);
    glTexCoord2d(0, 0), vertex(q.c[3], 0);
    glTexCoord2d(u, 0), vertex(q.c[0], 0);
    glTexCoord2d(u, v), vertex(q.c[0], kWallHeight);
    glTexCoord2d(0, v), vertex(q.c[3], kWallHeight);
    // The top face runs v from 0 to 1 across the band's width and puts red in the colour channel,
    // as the floor does.
    glColor3f(1, 0, 0);
    glNormal3f(0, 0, 1);
    glTexCoord2d(0, 0), vertex(q.c[0], kWallHeight);
    glTexCoord2d(0, 1), vertex(q.c[1], kWallHeight);
    glTexCoord2d(u, 1), vertex(q.c[2], kWallHeight);
    glTexCoord2d(u, 0), vertex(q.c[3], kWallHeight);
    glEnd();
}

bool visible(const __table& table, uint32_t point)
{
    // An index past the point list counts as hidden, and only flag 0 counts as shown; columns use
    // the same test.
    return point < table.points.size() && table.points[point].flag == 0;
}

GLUquadric* coneQuadric()
{
    // Created on first use, which needs a GL context, and kept for every later cone.
    static GLUquadric* quadric = gluNewQuadric();
    return quadric;
}

// A solid cone along +z: base radius 1 at z = 0, apex at z = 2.
void drawSolidCone(int slices, int stacks)
{
    GLUquadric* q = coneQuadric();
    gluQuadricNormals(q, GLU_SMOOTH);
    // Top radius 0 turns the cylinder into a cone. The disk is turned 180 degrees about x so that
    // it caps the base facing -z.
    gluCylinder(q, 1.0, 0.0, 2.0, slices, stacks);
    glPushMatrix();
    glRotatef(180, 1, 0, 0);
    gluDisk(q, 0.0, 1.0, slices, 1);
    glPopMatrix();
}

} // namespace

void drawCircle(float radius, int segments)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < segments; ++i) {
        // Example: 20 segments put a vertex every 18 degrees, all at z 0 in the current model
        // space.
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        glVertex3f(std::cos(a) * radius, std::sin(a) * radius, 0.0f);
    }
    glEnd();
}

void teamColour(int group, int playerTeam, float rgba[4])
{
    // A rival exists only for teams 1 and 2. For any other playerTeam, only the own group is blue
    // and every other group is white.
    const int rival = playerTeam == 1 ? 2 : (playerTeam == 2 ? 1 : -1);
    const float blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    const float* c = group == playerTeam ? blue : (group == rival ? red : white);
    for (int i = 0; i < 4; ++i)
        rgba[i] = c[i];
}

// ---------------------------------------------------------------------------

void TableDrawer::init(ModelMap& models, TextureMap& textures)
{
    fieldTexture = loadTextureCached("table/table.bmp", textures);
    fieldNormalMap = loadTextureCached("table/table_NRM.bmp", textures);
    wallTexture = loadTextureCached("table/wall.jpg", textures);
    wallNormalMap = loadTextureCached("table/wall_NRM.jpg", textures);
    column = bind("column.fp5", models, textures);
}

void TableDrawer::draw(const __table& table, const MyVector3<float>& position) const
{
    MatrixTransformation& mt = matrixTransformation;
    mt.pushMatrix();
    mt.translate(position.x, position.y, position.z);
    enableModelShader(appWindow.lightOptions);
    Shader::setDecalColor(1, 1, 1, 1);
    Shader::setDecal(1);
    prepareTransforms();

    if (Shader* s = currentShader) {
        const float floor[13] = {0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 3};
        s->setMaterialValues(floor);
        passTransforms(*s);
        s->setTexture(fieldTexture);
        s->setBumpTexture(fieldNormalMap);
        // Must come after every value is set and before the floor quad is emitted.
        s->updateParameters();
    }
    // The floor spans 0..width by 0..height at z 0, with the texture stretched once over it.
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
        // The floor's textures are released before the wall's are set.
        s->disableTexture();
        s->disableBumpTexture();
        s->setTexture(wallTexture);
        s->setBumpTexture(wallNormalMap);
        const float wall[13] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0.2f, 0.2f, 0.2f, 5};
        s->setMaterialValues(wall);
        passTransforms(*s);
        s->updateParameters();
    }

    // The extra wall is drawn only when its two ends differ. computeWall works on copies, so the
    // const table is left untouched.
    if (!(table.extraA.pos() == table.extraB.pos())) {
        __wall extra = table.extraWall;
        __point b = table.extraB;
        computeWall(extra, table.extraA, b);
        const double length = (b.pos() - table.extraA.pos()).length();
        drawWallBand(wallQuad(table.extraA, b, extra.normal), length, extra.normal);
    }
    for (const __wall& wall : table.walls) {
        // Skips walls the ball passes through and walls with neither end visible.
        if (wall.flag == kWallPassBall || !(visible(table, wall.A) || visible(table, wall.B)))
            continue;
        // Still needed: one visible end does not prove that the other index is in range.
        if (wall.A >= table.points.size() || wall.B >= table.points.size())
            continue;
        const __point& a = table.points[wall.A];
        const __point& b = table.points[wall.B];
        drawWallBand(wallQuad(a, b, wall.normal), (b.pos() - a.pos()).length(), wall.normal);
    }
    if (Shader* s = currentShader) {
        s->disableTexture();
        s->disableBumpTexture();
    }
    disableShader();

    if (column) {
        for (const __point& p : table.points) {
            if (p.flag != 0)
                continue;
            mt.pushMatrix();
            mt.translate(static_cast<float>(p.x), static_cast<float>(p.y), 0);
            mt.scale(5, 5, 33);
            // Each column gets freshly refreshed matrices after its own translate and scale.
            prepareTransforms();
            column->draw();
            mt.popMatrix();
        }
    }
    mt.popMatrix();
}

void TableDrawer::draw(const OTable& table, const MyVector3<float>& position) const
{
    draw(table.table(), position);
}

// ---------------------------------------------------------------------------

void DibDrawer::init(int index, ModelMap& models, TextureMap& textures)
{
    static const char* const numbers[5] = {"1.fp5", "2.fp5", "3.fp5", "4.fp5", "5.fp5"};
    body = bind("dib.fp5", models, textures);
    // Indexes 0-9 share the five number models (7 gets "3.fp5"). Any other index gets no figure.
    number = index >= 0 && index < 10 ? bind(numbers[index % 5], models, textures) : nullptr;
}

void DibDrawer::draw(const __dib& dib, float ringAngle, int playerTeam, bool hovered, bool selected)
{
    MatrixTransformation& mt = matrixTransformation;
    const MyVector3<double> c = dib.centre();
    const float r = static_cast<float>(dib.r);
    const bool own = dib.group == playerTeam;

    // Figure.
    mt.pushMatrix();
    // The figure floats 2r above the centre, spun by ringAngle about z and scaled to 1.5r. It is
    // drawn only for the player's own pieces that have a number model.
    mt.translate(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z) + 2 * r);
    mt.rotate(ringAngle, 0, 0, 1);
    mt.scale(1.5f * r, 1.5f * r, 1.5f * r);
    prepareTransforms();
    if (own && number) {
        enableShader(LIGHT_SHADER);
        number->draw();
        disableShader();
    }
    mt.popMatrix();

    // Body.
    mt.pushMatrix();
    mt.translate(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z));
    const MyQuaternion<double>& q = dib.orientation;
    // Turns the quaternion into an axis and angle. w is normalised and clamped for acos, and a
    // near-zero s (no rotation) skips the rotate, which avoids dividing by zero. Example: w = z =
    // 0.7071 gives angle π/2, s 0.7071 and axis (0, 0, 1), so the stack turns -90 degrees about z.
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
    mt.scale(r, r, r);
    prepareTransforms();
    enableModelShader(appWindow.lightOptions);
    float colour[4];
    teamColour(dib.group, playerTeam, colour);
    if (own && hovered)
        colour[0] = colour[1] = 1, colour[2] = 0, colour[3] = 1;
    Shader::setDecalColor(colour);
    // Captured after the body's translate, rotate and scale, so it maps the body's model space.
    pickMatrix_ = mt.viewOffset() * mt.modelview();
    if (body)
        body->draw();
    disableShader();

    // Selection ring, in units of the radius.
    mt.pushMatrix();
    if (selected) {
        enableShader(TEXTURE_SHADER);
        mt.translate(0, 0, 0.05f);
        // Only the combined matrix is refreshed, since only that matrix goes to the texture
        // shader.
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
    // The first pop closes the ring's push, the second the body's.
    mt.popMatrix();
}

void DibDrawer::draw(const ODib& dib, const Force& force, int playerTeam)
{
    const int index = static_cast<int>(dib.dib().index);
    draw(dib.dib(), dib.displayAngle(), playerTeam, force.hoveredIndex == index, force.selectedIndex == index);
}

// ---------------------------------------------------------------------------

void ForceDrawer::init(ModelMap& models, TextureMap& textures)
{
    cylinder = bind("cylinder.fp5", models, textures);
}

void ForceDrawer::draw(const __dib* selected, const MyVector3<double>& kick) const
{
    if (!selected)
        return;
    const double length = kick.length();
    const double r = selected->r;
    // No arrow is drawn unless the kick is longer than the radius; a NaN length fails this test
    // too.
    if (!(length > r))
        return;
    MatrixTransformation& mt = matrixTransformation;
    const MyVector3<double>& p = selected->mpos;

    mt.pushMatrix();
    enableShader(LIGHT_SHADER_NT);
    // The light sits 20r above the selected piece.
    mt.setLightPosition(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z + 20 * r), 1);
    mt.translate(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z + r / 4));
    mt.rotate(-90, 1, 0, 0);
    const double a = std::asin(std::fmax(-1.0, std::fmin(1.0, kick.x / length))) * 180.0 / kPi;
    // asin only covers -90..90 degrees, so a kick with positive y takes the 180 - a branch.
    // Example: a kick along +x gives a = 90 and a turn of -90 about y.
    mt.rotate(static_cast<float>(kick.y > 0 ? -(180.0 - a) : -a), 0, 1, 0);

    const float s = static_cast<float>(r / 8);
    // The shaft is length minus 16s, which is 2r.
    const float shaft = static_cast<float>(length) - 16 * s;
    mt.pushMatrix();
    mt.scale(s, s, shaft);
    prepareTransforms();
    Shader::setDecalColor(1, 1, 0, 1);
    if (cylinder)
        cylinder->draw();
    mt.popMatrix();

    // The cone starts where the shaft ends, at a fixed scale.
    mt.translate(0, 0, shaft);
    mt.scale(5, 5, 16);
    prepareTransforms();
    Shader::setDecalColor(1, 1, 0, 1);
    Shader::setDecal(1);
    // The values go to lightShaderNt directly; a different current shader is refreshed as well.
    passTransforms(lightShaderNt);
    lightShaderNt.updateParameters();
    if (currentShader && currentShader != &lightShaderNt)
        currentShader->updateParameters();
    drawSolidCone(12, 12);

    disableShader();
    mt.popMatrix();
}

void ForceDrawer::draw(const Force& force) const
{
    // Passes null when no piece is selected, and the overload then draws nothing.
    draw(force.selectedDib ? &force.selectedDib->dib() : nullptr, force.kickVector);
}

// ---------------------------------------------------------------------------

void MinesDrawer::init(ModelMap& models, TextureMap& textures)
{
    mine = bind("mine.fp5", models, textures);
}

void MinesDrawer::draw(const ClAllMines& mines) const
{
    // Without the mine model, no mine is drawn.
    if (!mine)
        return;
    MatrixTransformation& mt = matrixTransformation;
    for (const ClMine& m : mines.list()) {
        mt.pushMatrix();
        mt.translate(static_cast<float>(m.x), static_cast<float>(m.y), 0);
        mt.scale(m.radius, m.radius, m.radius);
        // The model's own scale is applied before the shaders get the matrix.
        mt.scale(mine->scale[0], mine->scale[1], mine->scale[2]);
        prepareTransforms();
        // The shader is enabled after this mine's transforms are refreshed.
        enableModelShader(appWindow.lightOptions);
        mine->draw();
        disableShader();
        mt.popMatrix();
    }
}

// ---------------------------------------------------------------------------

namespace {

void drawSpellCircle(const MyVector3<double>& at, float scale, float lineWidth, float radius)
{
    MatrixTransformation& mt = matrixTransformation;
    mt.pushMatrix();
    mt.translate(static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z));
    // The circle's world radius is scale times radius.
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

void drawSpells(const ClAllSpell& all)
{
    const auto& pieces = all.pieces();
    for (const auto& spell : all.spells()) {
        for (const StInfo& effect : spell->effects) {
            if (effect.dib)
                drawSpellCircle(effect.dib->mpos, static_cast<float>(effect.dib->r), 40, 1.2f);
        }
        const int caster = spell->rangeCaster();
        // The caster index is checked against pieces, for null and for a valid level before levels
        // is read. With radius 1, the circle's world radius equals the level's radial value.
        if (caster >= 0 && caster < static_cast<int>(pieces.size()) && pieces[caster] && spell->levelValid())
            drawSpellCircle(pieces[caster]->mpos, spell->levels[spell->currentLevel].radial, 5, 1);
    }
}

// ---------------------------------------------------------------------------

void ScreenPass::create(int w, int h, int comps, unsigned fmt)
{
    release();
    // Sizes are clamped to at least 1.
    width = w > 0 ? w : 1;
    height = h > 0 ? h : 1;
    components = comps;
    format = fmt;
    // release runs first, so a second create replaces the texture instead of keeping two.
    texture = createBlankTexture(width, height, components, format);
}

void ScreenPass::release()
{
    if (texture != 0) {
        GLuint t = texture;
        glDeleteTextures(1, &t);
        texture = 0;
    }
}

void ScreenPass::draw() const
{
    // Before the first create there is nothing to copy into: leave the frame be.
    if (texture == 0)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The texture already has the frame's size and format: refill it in place
    // rather than re-specify it every frame.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    glDisable(GL_TEXTURE_2D);

    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Shader* shader;
    // A speed of 0 selects the plain blur. Otherwise the speed is scaled by 0.00025: 400 gives
    // 0.1.
    if (speed == 0.0f) {
        enableShader(BLUR_SHADER);
        shader = &blurShader;
    } else {
        enableShader(SPEED_SHADER);
        speedShader.setSpeed(speed * 0.00025f);
        shader = &speedShader;
    }
    // With the identity matrix, the quad's -1..1 corners cover the whole viewport in clip space.
    shader->setModelViewProj(identity);
    shader->setTexture(texture);
    shader->updateParameters();

    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();

    shader->disableTexture();
    disableShader();
}

void createScreenTexture(int width, int height)
{
    // Three-component RGB, sized to the given frame.
    screenTexture.create(width, height, 3, GL_RGB);
}
