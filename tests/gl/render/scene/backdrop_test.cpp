// The order a scene draws its objects in, and the picture of its still part
// copied into the frame while nothing it depends on changes.
#include "glfixture.h"

#include "render/renderpath.h"
#include "scene/scene.h"

namespace {

using namespace glfix;

// A flat rectangle in clip space (the fixed-function matrices are identity),
// at a depth from -1 (near) to 1 (far).
struct Rect {
    float x0, y0, x1, y1, depth;
    float r, g, b;
};

std::vector<std::string> drawn;

class RectObj : public Obj {
public:
    RectObj(const char* name, Rect r, int layer, bool still)
        : rect(r), name_(name), layer_(layer), still_(still) {}
    void init(TextureMap&, ModelMap&) override {}
    void update(float) override {}
    void draw() override {
        drawn.push_back(name_);
        glColor3f(rect.r, rect.g, rect.b);
        glBegin(GL_QUADS);
        glVertex3f(rect.x0, rect.y0, rect.depth);
        glVertex3f(rect.x1, rect.y0, rect.depth);
        glVertex3f(rect.x1, rect.y1, rect.depth);
        glVertex3f(rect.x0, rect.y1, rect.depth);
        glEnd();
    }
    int drawLayer() const override { return layer_; }
    bool still() const override { return still_; }
    void appendStillKey(std::vector<double>& key) const override { key.push_back(version); }

    Rect rect;
    double version = 0;

private:
    std::string name_;
    int layer_;
    bool still_;
};

class SceneDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOW();
        saved_ = renderPath;
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        drawn.clear();
    }
    void TearDown() override {
        renderPath = saved_;
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glDisable(GL_DEPTH_TEST);
    }
    std::vector<unsigned char> frame(Scene& scene) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.draw();
        std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    int count(const char* name) const {
        return static_cast<int>(std::count(drawn.begin(), drawn.end(), name));
    }

    RenderPath saved_;
};

TEST_F(SceneDrawing, MatchObjectsFirstThenTheBackdropThenTheSky) {
    renderPath.backdropImage = false;
    Scene scene;
    RectObj sky("sky", {-1, -1, 1, 1, 0.9f, 0, 0, 1}, Obj::SKY_LAYER, true);
    RectObj stands("stands", {-1, -1, 1, 1, 0.5f, 0, 1, 0}, Obj::BACKDROP_LAYER, true);
    RectObj piece("piece", {-0.2f, -0.2f, 0.2f, 0.2f, 0, 1, 0, 0}, Obj::MATCH_LAYER, false);
    RectObj table("table", {-1, -1, 1, 0, 0.2f, 1, 1, 1}, Obj::MATCH_LAYER, true);
    for (Obj* o : std::initializer_list<Obj*>{&sky, &stands, &piece, &table})
        scene.addObject(scene.root(), o);

    renderPath.frontToBack = true;
    frame(scene);
    EXPECT_EQ(drawn, (std::vector<std::string>{"piece", "table", "stands", "sky"}));
    const Rgb centre = pixelAt(W / 2, H / 2), top = pixelAt(W / 2, H / 8);
    EXPECT_TRUE(isRed(centre)) << describe(centre);
    EXPECT_TRUE(isGreen(top)) << describe(top);

    drawn.clear();
    renderPath.frontToBack = false; // as the file lists them
    frame(scene);
    EXPECT_EQ(drawn, (std::vector<std::string>{"sky", "stands", "piece", "table"}));
}

TEST_F(SceneDrawing, TheStillPartIsCopiedWhileNothingItShowsChanges) {
    renderPath.frontToBack = true;
    renderPath.backdropImage = true;
    Scene scene;
    // Still: a far green backdrop, and a near white block over the top left
    // quarter only (so that an image upside down or mirrored would show).
    RectObj backdrop("backdrop", {-1, -1, 1, 1, 0.8f, 0, 0.6f, 0}, Obj::BACKDROP_LAYER, true);
    RectObj block("block", {-1, 0, 0, 1, -0.5f, 1, 1, 1}, Obj::MATCH_LAYER, true);
    // Moving: a red bar across the middle, behind the block and before the backdrop.
    RectObj bar("bar", {-0.8f, 0.3f, 0.8f, 0.5f, 0, 1, 0, 0}, Obj::MATCH_LAYER, false);
    for (Obj* o : std::initializer_list<Obj*>{&backdrop, &block, &bar})
        scene.addObject(scene.root(), o);

    const std::vector<unsigned char> whole = frame(scene);
    EXPECT_FALSE(scene.backdrop().holdsImage()) << "the first frame cannot know the view rests";
    EXPECT_EQ(count("block"), 1);
    // At rest: the still objects are drawn once more, into the image, then
    // never again while nothing changes; the moving bar every frame.
    const std::vector<unsigned char> making = frame(scene);
    EXPECT_TRUE(scene.backdrop().holdsImage());
    EXPECT_EQ(count("block"), 2);
    for (int i = 0; i < 3; ++i) {
        const std::vector<unsigned char> copied = frame(scene);
        EXPECT_TRUE(copied == whole) << "frame " << i << " differs from the frame drawn whole";
    }
    EXPECT_TRUE(making == whole);
    EXPECT_EQ(count("block"), 2);
    EXPECT_EQ(count("backdrop"), 2);
    EXPECT_EQ(count("bar"), 5);

    // The depth comes with the image: the bar stays hidden behind the block.
    const int barY = H / 2 - static_cast<int>(0.4f * H / 2);
    const Rgb hidden = pixelAt(W / 4, barY), shown = pixelAt(3 * W / 4, barY);
    EXPECT_TRUE(isWhite(hidden)) << describe(hidden);
    EXPECT_TRUE(isRed(shown)) << describe(shown);

    // The bar moves: only the bar is drawn again, over the same image.
    bar.rect.y0 = -0.6f, bar.rect.y1 = -0.4f;
    frame(scene);
    EXPECT_EQ(count("block"), 2);
    const Rgb left = pixelAt(W / 4, barY), moved = pixelAt(3 * W / 4, H / 2 + static_cast<int>(0.5f * H / 2));
    EXPECT_TRUE(isWhite(left)) << describe(left);
    EXPECT_TRUE(isRed(moved)) << describe(moved);
    EXPECT_TRUE(isGreen(pixelAt(3 * W / 4, barY))) << "the bar's old place shows the backdrop again";

    // A still object changes: that frame is drawn whole, the next one makes a
    // new image.
    block.version = 1;
    block.rect.r = 0;
    frame(scene);
    EXPECT_FALSE(scene.backdrop().holdsImage());
    EXPECT_EQ(count("block"), 3);
    frame(scene);
    EXPECT_TRUE(scene.backdrop().holdsImage());
    const Rgb blueBlock = pixelAt(W / 8, H / 8);
    EXPECT_TRUE(blueBlock.r < 30 && blueBlock.g > 200 && blueBlock.b > 200) << describe(blueBlock);

    // The view moves: drawn whole, no image.
    matrixTransformation.pushMatrix();
    matrixTransformation.translate(1, 0, 0);
    frame(scene);
    EXPECT_FALSE(scene.backdrop().holdsImage());
    matrixTransformation.popMatrix();
}

TEST_F(SceneDrawing, NoImageWhileDrawingGoesIntoAnotherFramebuffer) {
    renderPath.backdropImage = true;
    Scene scene;
    RectObj backdrop("backdrop", {-1, -1, 1, 1, 0.8f, 0, 0.6f, 0}, Obj::BACKDROP_LAYER, true);
    scene.addObject(scene.root(), &backdrop);
    screenTexture.speed = 300; // the speed effect draws the scene into its own framebuffer
    for (int i = 0; i < 3; ++i) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        screenTexture.begin();
        scene.draw();
        screenTexture.draw();
    }
    screenTexture.speed = 0;
    EXPECT_FALSE(scene.backdrop().holdsImage());
    EXPECT_EQ(count("backdrop"), 3);
    const Rgb c = pixelAt(W / 2, H / 2);
    EXPECT_TRUE(isGreen(c)) << describe(c);
}

} // namespace
