/*
 * Implements selection-mode picking and mouse-ray unprojection with fixed-function OpenGL. pickAt
 * narrows the projection to a few pixels around the mouse, runs the caller's draw function in
 * GL_SELECT mode, restores both matrix stacks and passes the hit records to nearestHit.
 * beginPickNames and drawPickSphere supply the named proxies that draw function emits. unprojectAt
 * maps the mouse point to eye space through the current projection, then to world space by undoing
 * the view's rotation and translation. unprojectMouse feeds it the global input state and the view
 * offset times the modelview.
 */
#include "render/picking.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <limits>

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "base/log.h"
#include "math/mtrans.h"

namespace {

constexpr int selectBufferSize = 512;

// MyMatrix4 is row-major and OpenGL wants column-major, so this transposes: m[3] (row 0, column 3,
// the x translation) lands in out[12].
void toGL(const MyMatrix4<float>& m, GLfloat out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = m.m[r * 4 + c];
}

// Created on the first call and shared by every later proxy sphere.
GLUquadric* sphereQuadric() {
    static GLUquadric* quadric = gluNewQuadric();
    return quadric;
}

} // namespace

int nearestHit(const unsigned* buffer, int hits, int size) {
    int result = -1;
    unsigned best = std::numeric_limits<unsigned>::max();
    int pos = 0;
    // Each record is a name count, a minimum depth and a maximum depth, followed by that many
    // names.
    for (int h = 0; h < hits; ++h) {
        if (pos + 3 > size)
            break;
        const unsigned names = buffer[pos];
        const unsigned minDepth = buffer[pos + 1];
        const unsigned maxDepth = buffer[pos + 2];
        if (names > static_cast<unsigned>(size - pos - 3))
            break; // a record running past the buffer
        // With <= a later record wins a tie. For example, records {1, 50, 60, 3} then {1, 40, 90,
        // 7}: the second has depth 40 <= 50, so the result is 6.
        if (names > 0 && (minDepth <= best || maxDepth <= best)) {
            best = minDepth;
            const unsigned name = buffer[pos + 3];
            // Names count from 1, so name 0 gives -1. The base entry 0xFFFFFFFF pushed by
            // beginPickNames exceeds the int maximum and also gives -1.
            result = name == 0 || name > static_cast<unsigned>(std::numeric_limits<int>::max())
                         ? -1
                         : static_cast<int>(name) - 1;
        }
        pos += 3 + static_cast<int>(names);
    }
    return result;
}

int pickAt(int mouseX, int mouseY, int windowWidth, int windowHeight, const std::function<void()>& draw) {
    GLuint buffer[selectBufferSize] = {};
    GLint viewport[4];
    glSelectBuffer(selectBufferSize, buffer);
    glGetIntegerv(GL_VIEWPORT, viewport);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glRenderMode(GL_SELECT);
    glLoadIdentity();
    // GL window rows grow upward, so the mouse y is flipped against the viewport height.
    gluPickMatrix(mouseX, viewport[3] - mouseY, 5, 5, viewport);
    // A zero or negative window height falls back to an aspect of 1.
    const double aspect = windowHeight > 0 ? double(windowWidth) / windowHeight : 1.0;
    gluPerspective(60, aspect, 1, 10000);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    if (draw)
        draw();

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Returning to GL_RENDER ends selection and yields the hit count. The modelview is popped
    // first so both stacks end as they began.
    const GLint hits = glRenderMode(GL_RENDER);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    // An overflowing buffer reports -1 hits; its records are then partial.
    return nearestHit(buffer, hits < 0 ? selectBufferSize : hits, selectBufferSize);
}

int pickAtMouse(const std::function<void()>& draw) {
    return pickAt(inputState.mouseX, inputState.mouseY, appWindow.width, appWindow.height, draw);
}

bool unprojectAt(int mouseX, int mouseY, int windowHeight, const MyMatrix4<float>& view,
                 MyVector3<double>& nearPoint, MyVector3<double>& farPoint) {
    GLint viewport[4];
    GLdouble projection[16];
    const GLdouble identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);

    const double wx = mouseX;
    // With a height of 600, mouse y 0 becomes row 599.
    const double wy = double(windowHeight) - mouseY - 1;
    double n[3], f[3];
    // The identity modelview leaves n and f in eye space. The view is undone below.
    bool ok = gluUnProject(wx, wy, -1.0, identity, projection, viewport, &n[0], &n[1], &n[2]) == GL_TRUE;
    ok = ok && gluUnProject(wx, wy, 1.0, identity, projection, viewport, &f[0], &f[1], &f[2]) == GL_TRUE;
    if (!ok) {
        mainLog.writeWarning("gluUnProject(...) failed");
        nearPoint.set(0, 0, 0);
        farPoint.set(0, 0, 0);
        return false;
    }

    // Eye space to world: the view is R p + t, so p = R^T (e - t) for a rotation R.
    MyMatrix3<double> r(view.m[0], view.m[1], view.m[2], view.m[4], view.m[5], view.m[6], view.m[8],
                        view.m[9], view.m[10]);
    const MyVector3<double> t(view.m[3], view.m[7], view.m[11]);
    const MyMatrix3<double> inv = r.inverse();
    nearPoint = inv * (MyVector3<double>(n[0], n[1], n[2]) - t);
    farPoint = inv * (MyVector3<double>(f[0], f[1], f[2]) - t);
    return true;
}

void unprojectMouse(MyVector3<double>& nearPoint, MyVector3<double>& farPoint) {
    // The frame is drawn through the view offset as well, so the ray includes it.
    const MyMatrix4<float> view = matrixTransformation.viewOffset() * matrixTransformation.modelview();
    unprojectAt(inputState.mouseX, inputState.mouseY, appWindow.height, view, nearPoint, farPoint);
}

// Copies the vector results into the plain arrays.
void unprojectMouse(double nearPoint[3], double farPoint[3]) {
    MyVector3<double> n, f;
    unprojectMouse(n, f);
    for (int i = 0; i < 3; ++i) {
        nearPoint[i] = n[i];
        farPoint[i] = f[i];
    }
}

void beginPickNames() {
    glInitNames();
    // Every proxy replaces this entry with glLoadName, so drawPickSphere needs this call first.
    glPushName(0xFFFFFFFFu);
}

void drawPickSphere(unsigned name, const MyMatrix4<float>& modelview) {
    GLfloat m[16];
    toGL(modelview, m);
    glLoadName(name);
    glPushMatrix();
    // Loads the absolute modelview instead of multiplying it onto the current one. The push and
    // pop restore the caller's matrix.
    glLoadMatrixf(m);
    gluSphere(sphereQuadric(), 1.0, 6, 4);
    glPopMatrix();
}
