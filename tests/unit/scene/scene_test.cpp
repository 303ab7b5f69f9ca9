/*
 * Tests scene loading and the Scene runtime: parsing scene.txt into lights, objects and placed
 * models, and error boxes that stop loading at the first failure. It also covers reading
 * textures.txt and models.txt through replaceable loaders, the order of update calls, and the
 * motion of Sun and Sky. SceneFolder points the global scenesFolder at a temporary folder for one
 * test and restores it afterwards. LoadedScene preloads models, writes the scene text there and
 * captures the error boxes sent to stderr. Recorder, RecordingLight and RecordingScene append to
 * the shared calls list so tests can check call order.
 */
#include "scene/light.h"
#include "scene/scene.h"
#include "scene/sky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TestModel : public Model {
public:
    // Loading always succeeds without reading a file, so model tables can be filled with empty
    // models.
    bool load(const std::string&) override { return true; }
};

// A scenes folder of its own in the temp directory, restored afterwards.
class SceneFolder {
public:
    SceneFolder() {
        // mkdtemp fills in the XXXXXX part of the buffer in place; tmpl.data() gives a writable
        // buffer since C++17.
        std::string tmpl = (fs::temp_directory_path() / "zelvik-scene-XXXXXX").string();
        root_ = mkdtemp(tmpl.data());
        saved_ = scenesFolder;
        // Scene paths are built by appending to scenesFolder, so it needs the trailing slash;
        // scenes are loaded from its 's' subfolder.
        scenesFolder = root_.string() + "/";
        fs::create_directories(root_ / "s");
    }
    ~SceneFolder() {
        // Restoring the saved value keeps the change from leaking into later tests; errors while
        // deleting are ignored.
        scenesFolder = saved_;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void write(const std::string& file, const std::string& content) const {
        std::ofstream(root_ / "s" / file, std::ios::binary) << content;
    }
    std::string path(const std::string& file) const { return (root_ / "s" / file).string(); }

private:
    fs::path root_;
    std::string saved_;
};

// A scene whose models table already holds the named models.
struct LoadedScene {
    Scene scene;
    std::string errors; // what the error boxes said (ZELVIK_MSGBOX=stderr)

    explicit LoadedScene(const std::string& text,
                         std::vector<std::string> preload = {"a.fp5", "b.fp5", "sky.fp5"}) {
        // The scene text refers to models by name, and these names are already in the table before
        // loading.
        for (const std::string& m : preload)
            scene.models()[m] = std::make_unique<TestModel>();
        SceneFolder folder;
        folder.write("scene.txt", text);
        // ZELVIK_MSGBOX=stderr sends error boxes to stderr, where CaptureStderr collects them.
        setenv("ZELVIK_MSGBOX", "stderr", 1);
        testing::internal::CaptureStderr();
        // The scene is loaded while the folder exists; the folder is removed when the constructor
        // returns.
        scene.loadScene("s");
        errors = testing::internal::GetCapturedStderr();
    }
    // Node 0 is the root, so object i is node i + 1.
    Obj* object(std::size_t i) { return scene.nodes().at(i + 1)->object; }
    std::size_t objectCount() const { return scene.nodes().size() - 1; }
};

void expectVec(const MyVector3<float>& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// Two objects: a sky lit by the sun, with one placed, hidden model, and a decoration whose model
// sets no values of its own.
const char* fullScene = R"(
<Light>
  <NameLight>sun</NameLight>
  <TypeLight>sun</TypeLight>
  <Translate>10 20 300</Translate>
  <Ambient>0.1 0.2 0.3</Ambient>
  <Diffuse>0.7 0.8 0.9</Diffuse>
</Light>
<Object>
  <TypeObject>sky</TypeObject>
  <RecvLight>sun</RecvLight>
  <Translate>5 5 5</Translate>
  <Properties>anything</Properties>
  <Model>
    <NameModel>a.fp5</NameModel>
    <Translate>1 2 3</Translate>
    <Rotate>0 0 90</Rotate>
    <Scale>2 2 2</Scale>
    <Visible>0</Visible>
  </Model>
</Object>
<Object>
  <TypeObject>decoration</TypeObject>
  <Model><NameModel>b.fp5</NameModel></Model>
</Object>
)";

TEST(SceneFile, BuildsLightsObjectsAndPlacedModels) {
    LoadedScene s(fullScene);
    EXPECT_EQ(s.errors, "");
    ASSERT_EQ(s.scene.lights().size(), 1u);
    Light* sun = s.scene.findLight("sun");
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->type(), Light::SunType);
    expectVec(sun->position(), 10, 20, 300);
    expectVec(sun->ambient(), 0.1f, 0.2f, 0.3f);
    expectVec(sun->diffuse(), 0.7f, 0.8f, 0.9f);

    ASSERT_EQ(s.objectCount(), 2u);
    EXPECT_EQ(s.scene.nodes()[1]->parent, s.scene.root());
    Obj* sky = s.object(0);
    ASSERT_NE(dynamic_cast<Sky*>(sky), nullptr);
    EXPECT_EQ(dynamic_cast<Sky*>(sky)->model(), s.scene.models()["sky.fp5"].get()) << "init binds sky.fp5";
    ASSERT_EQ(sky->receivedLights.size(), 1u);
    EXPECT_EQ(sky->receivedLights[0], sun);
    ASSERT_EQ(sky->models.size(), 1u);
    const ModelForScene& m = sky->models[0];
    EXPECT_EQ(m.model(), s.scene.models()["a.fp5"].get());
    EXPECT_FALSE(m.visible);
    expectVec(m.translation(), 1, 2, 3);
    expectVec(m.rotation(), 0, 0, 90);
    expectVec(m.scale(), 2, 2, 2);
    // The placement must equal makeTransform with the same translation, rotation and scale,
    // element by element.
    MyMatrix4<float> want = MyMatrix4<float>::makeTransform(1, 2, 3, 0, 0, 90, 2, 2, 2);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(m.placement().m[r * 4 + c], want.m[r * 4 + c]) << r << "," << c;

    Obj* deco = s.object(1);
    EXPECT_NE(dynamic_cast<Menu*>(deco), nullptr);
    ASSERT_EQ(deco->models.size(), 1u);
    EXPECT_EQ(deco->models[0].model(), s.scene.models()["b.fp5"].get());
    // The decoration's model inherits visible 0 and translation 1 2 3 from the sky's model, as
    // model values are not reset between models.
    EXPECT_FALSE(deco->models[0].visible) << "model values carry over to later models";
    expectVec(deco->models[0].translation(), 1, 2, 3);
}

TEST(SceneFile, EmptyFileGivesOnlyTheRoot) {
    LoadedScene s("");
    EXPECT_EQ(s.errors, "");
    EXPECT_EQ(s.scene.nodes().size(), 1u);
    EXPECT_EQ(s.scene.lights().size(), 0u);
}

TEST(SceneFile, MissingFileIsReportedWithItsPath) {
    Scene scene;
    SceneFolder folder;
    testing::internal::CaptureStderr();
    scene.loadScene("nothing");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: can't open file '" + scenesFolder + "nothing/scene.txt'"), std::string::npos)
        << err;
    EXPECT_EQ(scene.nodes().size(), 1u);
}

TEST(SceneFile, ModelClosedAfterItsObjectIsNotPlaced) {
    LoadedScene s(
        "<Object><TypeObject>menu</TypeObject></Object><Model><NameModel>a.fp5</NameModel></Model>");
    EXPECT_EQ(s.errors, "");
    ASSERT_EQ(s.objectCount(), 1u);
    // The Model comes after </Object>, so it has no object to be placed in, and no error is given.
    EXPECT_TRUE(s.object(0)->models.empty());
}

TEST(SceneFile, ModelValuesCarryOverToTheNextModel) {
    LoadedScene s("<Object><TypeObject>menu</TypeObject>"
                  "<Model><NameModel>a.fp5</NameModel><Scale>3 4 5</Scale><Visible>0</Visible></Model>"
                  "<Model><NameModel>b.fp5</NameModel></Model></Object>");
    EXPECT_EQ(s.errors, "");
    ASSERT_EQ(s.object(0)->models.size(), 2u);
    expectVec(s.object(0)->models[1].scale(), 3, 4, 5);
    EXPECT_FALSE(s.object(0)->models[1].visible);
    EXPECT_EQ(s.object(0)->models[1].model(), s.scene.models()["b.fp5"].get());
}

TEST(SceneFile, BlanksInsideTextValuesAreDropped) {
    // Spaces, tabs and newlines inside values are removed, so ' s k y ' reads as sky and the model
    // name as a.fp5.
    LoadedScene s(
        "<Object><TypeObject> s k y </TypeObject><Model><NameModel>a . f\tp\n5</NameModel></Model></Object>");
    EXPECT_EQ(s.errors, "");
    ASSERT_EQ(s.objectCount(), 1u);
    EXPECT_NE(dynamic_cast<Sky*>(s.object(0)), nullptr);
    ASSERT_EQ(s.object(0)->models.size(), 1u);
    EXPECT_EQ(s.object(0)->models[0].model(), s.scene.models()["a.fp5"].get());
}

TEST(SceneFile, SectionsDecideWhereValuesGo) {
    // Translate before any section is ignored; Rotate inside a light is a model rotation.
    LoadedScene s("<Translate>9 9 9</Translate>"
                  "<Light><NameLight>l</NameLight><TypeLight>sun</TypeLight><Rotate>0 45 0</Rotate></Light>"
                  "<Object><TypeObject>menu</TypeObject><Rotate>1 1 1</Rotate>"
                  "<Model><NameModel>a.fp5</NameModel></Model></Object>");
    EXPECT_EQ(s.errors, "");
    ASSERT_EQ(s.scene.lights().size(), 1u);
    expectVec(s.scene.lights()[0]->position(), 0, 0, 0);
    ASSERT_EQ(s.object(0)->models.size(), 1u);
    // The object's own Rotate 1 1 1 does not reach its model; only the rotation set inside the
    // light does.
    expectVec(s.object(0)->models[0].rotation(), 0, 45, 0);
    expectVec(s.object(0)->models[0].translation(), 0, 0, 0);
}

TEST(SceneFile, LightValuesCarryOverAndNamesAreFound) {
    LoadedScene s(
        "<Light><NameLight>one</NameLight><TypeLight>sun</TypeLight><Ambient>1 1 1</Ambient></Light>"
        "<Light><NameLight>two</NameLight><TypeLight>sun</TypeLight></Light>"
        "<Light><TypeLight>sun</TypeLight></Light>");
    EXPECT_EQ(s.errors, "");
    ASSERT_EQ(s.scene.lights().size(), 3u);
    expectVec(s.scene.findLight("two")->ambient(), 1, 1, 1);
    // Lights two and three both end up named two, and findLight returns the earlier one; names are
    // matched case-sensitively.
    EXPECT_EQ(s.scene.findLight("two"), s.scene.lights()[1].get()) << "the first light of a name is found";
    EXPECT_EQ(s.scene.findLight("Two"), nullptr);
    EXPECT_EQ(s.scene.lights()[2]->name(), "two") << "the light name stays for the next light";
}

TEST(SceneFile, UnreadableTypeTextIsSkippedSilently) {
    // The TypeObject closed by the wrong tag is dropped without a box, and the next TypeObject
    // decides the type.
    LoadedScene s("<Object><TypeObject>sky</NameModel><TypeObject>menu</TypeObject></Object>");
    EXPECT_EQ(s.errors, "");
    ASSERT_EQ(s.objectCount(), 1u);
    EXPECT_NE(dynamic_cast<Menu*>(s.object(0)), nullptr);
}

struct FailureCase {
    const char* name;
    std::string text;
    std::string message;
    std::size_t objects; // created before the failure, and kept
    std::size_t lights;
};

// Lets gtest name a case in its output instead of printing its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SceneFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SceneFailures, ReportsAndStopsLoading) {
    const FailureCase& c = GetParam();
    // A valid object after the failure shows that loading ended there.
    LoadedScene s(c.text + "<Object><TypeObject>menu</TypeObject></Object>");
    // The box names the file and line, and the message stands on its own line; the output must
    // hold exactly one '[', which the test takes as a single box.
    EXPECT_NE(s.errors.find("scene.txt, line "), std::string::npos) << s.errors;
    EXPECT_NE(s.errors.find("\n" + c.message + "\n"), std::string::npos) << s.errors;
    EXPECT_EQ(std::count(s.errors.begin(), s.errors.end(), '['), 1) << "one box only: " << s.errors;
    // Objects and lights made before the failing element stay in the scene, and the menu object
    // appended after it must not be added.
    EXPECT_EQ(s.objectCount(), c.objects);
    EXPECT_EQ(s.scene.lights().size(), c.lights);
}

const std::string okLight = "<Light><NameLight>sun</NameLight><TypeLight>sun</TypeLight></Light>";
const std::string okObject = "<Object><TypeObject>menu</TypeObject></Object>";

// The counts follow the text before the failure: okObject adds one object, okLight one light, and
// a section that fails before it closes adds nothing; for RecvLightUnknown that gives 0 objects
// and 1 light.
const FailureCase failureCases[] = {
    {"UnknownElement", okObject + "<Lamp>1</Lamp>", "Error: Format scene is failed", 1, 0},
    {"UnterminatedTag", okLight + "<Light", "Error: Format scene is failed", 0, 1},
    {"StrayValueClosingTag", "</Ambient>", "Error: Format scene is failed", 0, 0},
    {"NameLightClosedByNameModel", "<Light><NameLight>sun</NameModel>",
     "Error:File of sceneis failed. Name light is failed", 0, 0},
    {"NameLightRunsToEndOfFile", "<Light><NameLight>sun",
     "Error:File of sceneis failed. Name light is failed", 0, 0},
    {"TypeLightNotSun", "<Light><TypeLight>moon</TypeLight>",
     "Error:File of sceneis failed. Type light is failed", 0, 0},
    {"AmbientTooFewNumbers", okLight + "<Light><Ambient>1 2</Ambient>", "Error:Don't read ambient(light)", 0,
     1},
    {"DiffuseNotNumbers", "<Diffuse>a b c</Diffuse>", "Error:Don't read diffuse(light)", 0, 0},
    {"RecvLightUnknown", okLight + "<Object><TypeObject>menu</TypeObject><RecvLight>moon</RecvLight>",
     "Error: Name recv light is failed.", 0, 1},
    {"TypeObjectUnknown", okObject + "<Object><TypeObject>car</TypeObject>",
     "Error:File of sceneis failed. Type object is failed", 1, 0},
    {"NameModelWithBrokenTag", "<Model><NameModel>a<b</NameModel>", "Error: Don't read name model", 0, 0},
    {"TranslateInLight", "<Light><Translate>1 2 x</Translate>", "Error:Don't read translate(Light)", 0, 0},
    {"TranslateInObject", "<Object><Translate>1</Translate>", "Error:Don't read translate(Object)", 0, 0},
    {"TranslateInModel", "<Model><Translate></Translate>", "Error:Don't read translate(Model)", 0, 0},
    {"TranslateWrongClosingTag", "<Model><Translate>1 2 3</Rotate>", "Error:Don't read translate(Model)", 0,
     0},
    {"RotateInObject", "<Object><Rotate>x</Rotate>", "Error:Don't read rotate(Object)", 0, 0},
    {"RotateElsewhere", "<Light><Rotate>x</Rotate>", "Error:Don't read rotate(Model)", 0, 0},
    {"ScaleInObject", "<Object><Scale>1 1</Scale>", "Error:Don't read scale(Object)", 0, 0},
    {"ScaleInModel", "<Model><Scale>1 1</Scale>", "Error:Don't read scale(Model)", 0, 0},
    {"VisibleInObject", "<Object><Visible>yes</Visible>", "Error:Don't read visible(Object)", 0, 0},
    {"VisibleInModel", "<Model><Visible></Visible>", "Error:Don't read visible(Model)", 0, 0},
    {"LightClosedWithoutType", "<Light><NameLight>x</NameLight></Light>", "Error: Format scene is failed", 0,
     0},
    {"RecvLightWithoutObject", okLight + "<RecvLight>sun</RecvLight>", "Error: Format scene is failed", 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SceneFailures, ::testing::ValuesIn(failureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(SceneFile, FailureNamesTheLineOfTheFile) {
    LoadedScene s("\n\n<Object>\n<TypeObject>car</TypeObject>\n");
    EXPECT_NE(s.errors.find("scene.txt, line 4\n"), std::string::npos) << s.errors;
}

TEST(SceneFile, BinaryOrHugeInputEndsWithoutCrash) {
    std::string junk;
    unsigned x = 7;
    // 2 MiB of bytes from a linear congruential generator, the same on every run.
    for (int i = 0; i < 2 * 1024 * 1024; ++i) {
        x = x * 1103515245u + 12345u;
        junk.push_back(static_cast<char>(x >> 16));
    }
    LoadedScene a(junk);
    EXPECT_EQ(std::count(a.errors.begin(), a.errors.end(), '['), 1) << "binary input gives one error box";

    LoadedScene b("<Object><TypeObject>menu</TypeObject><Model><NameModel>" +
                  std::string(4 * 1024 * 1024, 'n'));
    EXPECT_NE(b.errors.find("Error: Don't read name model"), std::string::npos);
    EXPECT_LT(b.errors.size(), 2000u) << "the message must not carry the huge value";
}

// --- textures.txt and models.txt

struct Loaded {
    std::string path;
    int mode;
};
// Record each call of the fake loaders in order, for the Resources tests.
std::vector<Loaded> texturesLoaded;
std::vector<std::string> modelsLoaded;

unsigned fakeTexture(const char* path, int mode) {
    texturesLoaded.push_back({path, mode});
    // The id is the number of textures loaded so far, so the first is 1 and the second 2.
    return static_cast<unsigned>(texturesLoaded.size());
}
std::unique_ptr<Model> fakeModel(const std::string& path) {
    modelsLoaded.push_back(path);
    return std::make_unique<TestModel>();
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        texturesLoaded.clear();
        modelsLoaded.clear();
        // Replaces the real loaders so no image or model file is read; TearDown clears them again.
        setSceneTextureLoader(fakeTexture);
        setSceneModelLoader(fakeModel);
    }
    void TearDown() override {
        setSceneTextureLoader(nullptr);
        setSceneModelLoader(nullptr);
    }
    std::string load(Scene& scene) {
        testing::internal::CaptureStderr();
        scene.loadResources("s");
        return testing::internal::GetCapturedStderr();
    }
    SceneFolder folder;
};

TEST_F(Resources, TexturesStoredUnderTheNameAsWritten) {
    // Each line holds a mode, blanks and then a name; the name keeps inner and trailing blanks but
    // not the carriage return, as the third texture shows.
    folder.write("textures.txt", "1 grass.png\n0   wall stone.tga\n2 tab\tname.png  \r\n");
    // Blanks before a model name are dropped.
    folder.write("models.txt", "  table.fp5\ndib.fp5\n");
    Scene scene;
    EXPECT_EQ(load(scene), "");
    ASSERT_EQ(texturesLoaded.size(), 3u);
    EXPECT_EQ(texturesLoaded[0].path, "Data/textures/grass.png");
    EXPECT_EQ(texturesLoaded[0].mode, 1);
    EXPECT_EQ(texturesLoaded[1].path, "Data/textures/wall stone.tga");
    EXPECT_EQ(texturesLoaded[1].mode, 0);
    EXPECT_EQ(texturesLoaded[2].path, "Data/textures/tab\tname.png  ");
    // Textures are keyed by the name as written, without the Data/textures/ prefix, and map to the
    // id the loader returned.
    EXPECT_EQ(scene.textures().at("grass.png"), 1u);
    EXPECT_EQ(scene.textures().at("wall stone.tga"), 2u);
    EXPECT_EQ(scene.textures().count("tab\tname.png  "), 1u);
    EXPECT_EQ(modelsLoaded, (std::vector<std::string>{"Data/models/table.fp5", "Data/models/dib.fp5"}));
    EXPECT_EQ(scene.models().size(), 2u);
    EXPECT_EQ(scene.models().count("table.fp5"), 1u);
}

TEST_F(Resources, ReadingStopsAtAnEmptyNameOrABadNumber) {
    // Textures stop at the line whose mode is x, so c.png is never loaded; models stop at the
    // empty line before b.fp5.
    folder.write("textures.txt", "1 a.png\nx b.png\n1 c.png\n");
    folder.write("models.txt", "a.fp5\n\nb.fp5\n");
    Scene scene;
    load(scene);
    EXPECT_EQ(scene.textures().size(), 1u);
    EXPECT_EQ(modelsLoaded, std::vector<std::string>{"Data/models/a.fp5"});
}

TEST_F(Resources, MissingFilesGiveTheirBoxesAndEmptyTables) {
    Scene scene;
    std::string err = load(scene);
    EXPECT_NE(err.find("Error: can't open file '" + folder.path("textures.txt") + "'"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Error: can't open file '" + folder.path("models.txt") + "'"), std::string::npos)
        << err;
    EXPECT_TRUE(scene.textures().empty());
    EXPECT_TRUE(scene.models().empty());
}

TEST_F(Resources, LongNamesAreCut) {
    folder.write("textures.txt", "1 " + std::string(5000, 't') + "\n");
    Scene scene;
    load(scene);
    ASSERT_EQ(scene.textures().size(), 1u);
    // A 5000-character name is cut to 511 characters.
    EXPECT_EQ(scene.textures().begin()->first.size(), 511u);
}

// --- the scene's own operations

std::vector<std::string> calls;

class Recorder : public Obj {
public:
    explicit Recorder(std::string n) : name(std::move(n)) {}
    // Records the call and keeps the tables it was given, so tests can check they are the scene's
    // own.
    void init(TextureMap& t, ModelMap& m) override {
        calls.push_back(name + ".init");
        textures = &t;
        models = &m;
    }
    void update(float dt) override { calls.push_back(name + ".update " + std::to_string(dt)); }
    void draw() override { calls.push_back(name + ".draw"); }
    std::string name;
    TextureMap* textures = nullptr;
    ModelMap* models = nullptr;
};

class RecordingLight : public Light {
public:
    void update(float) override { calls.push_back("light.update"); }
};

class RecordingScene : public Scene {
public:
    void onUpdate(float) override { calls.push_back("scene.onUpdate"); }
};

TEST(Scene, AddObjectInitsWithTheSceneTables) {
    calls.clear();
    Scene scene;
    // A null object gives null and adds no node.
    EXPECT_EQ(scene.addObject(scene.root(), nullptr), nullptr);
    EXPECT_EQ(scene.nodes().size(), 1u);
    Recorder a("a");
    Scene::Node* node = scene.addObject(scene.root(), &a);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->object, &a);
    EXPECT_EQ(node->parent, scene.root());
    EXPECT_EQ(a.textures, &scene.textures());
    EXPECT_EQ(a.models, &scene.models());
    EXPECT_EQ(calls, std::vector<std::string>{"a.init"});
}

TEST(Scene, UpdateRunsObjectsThenLightsThenTheHook) {
    calls.clear();
    RecordingScene scene;
    Recorder a("a"), b("b");
    scene.addObject(scene.root(), &a);
    // The light is added between the two objects, yet both objects update before it.
    scene.addLight(std::make_unique<RecordingLight>());
    scene.addObject(scene.root(), &b);
    calls.clear();
    scene.update(0.5f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a.update " + std::to_string(0.5f),
                                               "b.update " + std::to_string(0.5f), "light.update",
                                               "scene.onUpdate"}));
}

TEST(Lights, SunCirclesItsStartPointFromTheTop) {
    Sun sun("sun", MyVector3<float>(100, 200, 500));
    EXPECT_EQ(sun.type(), Light::SunType);
    EXPECT_EQ(sun.name(), "sun");
    // Just after the start the sun is 1000 units straight above its start point, at (100, 1200,
    // 500).
    sun.update(0.001f);
    EXPECT_NEAR(sun.position().x, 100.0f, 0.5f);
    EXPECT_NEAR(sun.position().y, 1200.0f, 0.5f);
    EXPECT_FLOAT_EQ(sun.position().z, 500.0f);
    // 9 seconds in all move the sun 90 degrees, 10 degrees per second; with 3.14 for pi, x is
    // about 1100 and y about 200.8.
    sun.update(9.0f - 0.001f); // 90 degrees in all
    EXPECT_NEAR(sun.position().x, 100.0f + 1000.0f * std::sin(90 * 3.14f / 180), 0.01f);
    EXPECT_NEAR(sun.position().y, 200.0f + 1000.0f * std::cos(90 * 3.14f / 180), 0.01f);
}

TEST(Lights, DefaultsOfAPlainLight) {
    RecordingLight l;
    EXPECT_EQ(l.name(), "Default");
    EXPECT_EQ(l.type(), Light::Plain);
    expectVec(l.ambient(), 0.3f, 0.3f, 0.3f);
    expectVec(l.diffuse(), 0.9f, 0.9f, 0.9f);
}

TEST(Lights, SkyAngleWrapsAfter1800Seconds) {
    Sky sky;
    // 900 seconds give 180 degrees, so the angle grows 0.2 degrees per second and wraps to 0 at
    // 1800.
    sky.update(900.0f);
    EXPECT_FLOAT_EQ(sky.angle(), 180.0f);
    // The sky's point moves on a circle of radius 1024 around (450, 600), at height 1024.
    expectVec(sky.point(), std::sin(180 * 3.14f / 180) * 1024 + 450, std::cos(180 * 3.14f / 180) * 1024 + 600,
              1024);
    sky.update(900.0f);
    EXPECT_FLOAT_EQ(sky.angle(), 0.0f);
}

TEST(ModelForScene, StartsWithIdentityAndTheGivenVisibility) {
    TestModel model;
    ModelForScene m(&model, false);
    EXPECT_FALSE(m.visible);
    expectVec(m.scale(), 1, 0, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(m.placement().m[r * 4 + c], r == c ? 1.0f : 0.0f);
    m.setTranslation(MyVector3<float>(4, 5, 6));
    // The matrix is indexed as r * 4 + c, so m[3] is row 0, column 3.
    EXPECT_FLOAT_EQ(m.placement().m[3], 4.0f) << "column vectors: translation in the last column";
}

} // namespace
