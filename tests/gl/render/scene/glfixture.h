// A shown 800 x 600 window with a compatibility context, the shaders loaded and
// the renderer's matrices set up as the game does at start-up; and small .fp5
// fixtures written on the fly.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "math/mtrans.h"
#include "platform/platform.h"
#include "render/glextensions.h"
#include "render/matchdraw.h"
#include "render/model.h"
#include "render/shader.h"

namespace glfix {

// The window and frame size in pixels. pixelAt, project and savePng all assume these values.
constexpr int W = 800;
constexpr int H = 600;

// Installed as the shader exit handler so that a shader failure does not terminate the test
// program.
inline void ignoreExit(int) {}

// True when the window and the shaders are ready; later calls reuse them.
inline bool setUpWindow() {
    // This static lives in an inline function, so every file including this header shares one
    // state and one window.
    static int state = 0; // 0 untried, 1 ready, 2 failed
    if (state)
        return state == 1;
    // The state is marked failed before any step, so a failure partway through is never retried.
    // Later tests are then skipped at once.
    state = 2;
    // Without an X display the function returns false, and the test skips instead of failing.
    if (!std::getenv("DISPLAY") || !platformInit())
        return false;
    appWindow.width = W;
    appWindow.height = H;
    appWindow.halfWidth = W / 2;
    appWindow.halfHeight = H / 2;
    appWindow.lightOptions = 1;
    WindowRequest request;
    request.width = W;
    request.height = H;
    if (!createPlatformWindow(appWindow, request))
        return false;
    showPlatformWindow(appWindow);
    setShaderExitHandler(ignoreExit);
    if (!initShaders())
        return false;
    loadBufferFunctions();
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A 60-degree vertical field of view with an 800 / 600 = 1.33 aspect ratio, matching the 60
    // given to matrixTransformation.reset.
    gluPerspective(60, double(W) / H, 0.1, 10000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    matrixTransformation.reset(W, H, 60, 0, 0, -10);
    createScreenTexture(W, H);
    glClearColor(0, 0, 0, 1);
    state = 1;
    return true;
}

// GTEST_SKIP returns from the enclosing function, so this macro must be used directly in a test
// body or in SetUp.
#define REQUIRE_WINDOW()                                                                                     \
    do {                                                                                                     \
        if (!glfix::setUpWindow())                                                                           \
            GTEST_SKIP() << "no X display or OpenGL context available";                                      \
    } while (0)

struct Rgb {
    int r, g, b;
};

// Pixel at window coordinates with y counted from the top, as the mouse does.
inline Rgb pixelAt(int x, int yFromTop) {
    unsigned char p[3] = {0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL rows count from the bottom. For example, yFromTop 0 reads row 599, and yFromTop 599 reads
    // row 0.
    glReadPixels(x, H - 1 - yFromTop, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

inline std::string describe(const Rgb& c) {
    std::ostringstream s;
    s << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return s.str();
}

// Each predicate needs the main channel above a floor and more than twice each other channel. For
// example, felt (40, 160, 60) passes isGreen because 160 > 40, 160 > 80 and 160 > 120.
inline bool isBlue(const Rgb& c) {
    return c.b > 60 && c.b > 2 * c.r && c.b > 2 * c.g;
}
inline bool isRed(const Rgb& c) {
    return c.r > 60 && c.r > 2 * c.g && c.r > 2 * c.b;
}
inline bool isYellow(const Rgb& c) {
    return c.r > 60 && c.g > 60 && c.r > 2 * c.b && c.g > 2 * c.b;
}
inline bool isWhite(const Rgb& c) {
    return c.r > 120 && c.g > 120 && c.b > 120 && std::abs(c.r - c.b) < 60;
}
inline bool isGreen(const Rgb& c) {
    return c.g > 40 && c.g > 2 * c.r && c.g > 2 * c.b;
}

// Window point (x, y from the top) of a world point under the current matrices.
inline bool project(double x, double y, double z, double& px, double& py) {
    const MatrixTransformation& mt = matrixTransformation;
    // The matrix is read row-major below (m[r * 4 + c]), and is applied to the point (x, y, z, 1).
    const MyMatrix4<float> m = mt.projection() * mt.viewOffset() * mt.modelview();
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = m.m[r * 4] * x + m.m[r * 4 + 1] * y + m.m[r * 4 + 2] * z + m.m[r * 4 + 3];
    // A non-positive w means the point is at or behind the camera, where the divide would be
    // meaningless.
    if (clip[3] <= 0)
        return false;
    // Clip coordinates map to the window: NDC -1 goes to 0 and 1 goes to W. The y axis is flipped
    // so that it counts from the top, as pixelAt expects.
    px = (clip[0] / clip[3] + 1) * 0.5 * W;
    py = H - (clip[1] / clip[3] + 1) * 0.5 * H;
    return true;
}

// A closed cylinder along z from 0 to height, or a cone when topRadius is 0.
inline std::string cylinderFp5(int segments, float radius, float height, const std::string& texture = "*") {
    std::ostringstream o;
    o << "Materials: 1\n0\ntexture = " << texture
      << "\nbump = *\nambient = (0.2, 0.2, 0.2, 1)\ndiffuse = (0.9, 0.9, 0.9, 1)\n"
         "specular = (0.1, 0.1, 0.1, 1)\nshininess = 8\nemission = (0, 0, 0, 1)\n";
    // Vertices 2i lie on the bottom ring and 2i+1 on the top ring. 2*segments is the bottom centre
    // and 2*segments+1 is the top centre. For example, 6 segments give 14 vertices.
    o << "Verteces: " << 2 * segments + 2 << "\n";
    const float pi = 3.14159265f;
    for (int i = 0; i < segments; ++i) {
        float a = 2 * pi * i / segments;
        o << 2 * i << " " << radius * std::cos(a) << " " << radius * std::sin(a) << " 0\n";
        o << 2 * i + 1 << " " << radius * std::cos(a) << " " << radius * std::sin(a) << " " << height << "\n";
    }
    o << 2 * segments << " 0 0 0\n" << 2 * segments + 1 << " 0 0 " << height << "\n";
    // Only one texture coordinate is written, the centre of the texture.
    o << "TexCoords: 1\n0 0.5 0.5\n";
    o << "Meshes: 1\n0\nmaterial_id = 0\ndecal = 1\nTriangles: " << 4 * segments << "\n";
    int t = 0;
    for (int i = 0; i < segments; ++i) {
        // j wraps to 0 on the last segment, which closes the ring.
        int j = (i + 1) % segments;
        float a = 2 * pi * i / segments, b = 2 * pi * j / segments;
        auto n = [&](float ang) {
            std::ostringstream s;
            s << "(" << std::cos(ang) << " " << std::sin(ang) << " 0)";
            return s.str();
        };
        // Two triangles per segment form the side, with radial per-vertex normals taken at angles
        // a and b.
        o << t++ << " " << 2 * i << " " << 2 * j << " " << 2 * j + 1 << " 0 0 0 " << n(a) << " " << n(b)
          << " " << n(b) << "\n";
        o << t++ << " " << 2 * i << " " << 2 * j + 1 << " " << 2 * i + 1 << " 0 0 0 " << n(a) << " " << n(b)
          << " " << n(a) << "\n";
        // A top fan around the top centre, facing +z. The bottom fan below reverses the order and
        // faces -z. This makes four triangles per segment, matching the count written above.
        o << t++ << " " << 2 * segments + 1 << " " << 2 * i + 1 << " " << 2 * j + 1
          << " 0 0 0 (0 0 1) (0 0 1) (0 0 1)\n";
        o << t++ << " " << 2 * segments << " " << 2 * j << " " << 2 * i
          << " 0 0 0 (0 0 -1) (0 0 -1) (0 0 -1)\n";
    }
    return o.str();
}

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/rscene-gl-XXXXXX";
        // mkdtemp fills in the XXXXXX of name in place. If it fails, files are written straight
        // into /tmp.
        path_ = mkdtemp(name) ? name : "/tmp";
    }
    ~TempFolder() {
        // Only the files written through write are removed.
        for (const std::string& f : files_)
            std::remove(f.c_str());
    }
    std::string write(const std::string& name, const std::string& content) {
        std::string p = path_ + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary) << content;
        files_.push_back(p);
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

} // namespace glfix
