// The scene.txt reader: tagged elements that create lights, decoration objects
// and the models placed on them.
#include "scene/light.h"
#include "scene/scene.h"
#include "scene/sky.h"

#include "base/limits.h"
#include "base/log.h"

#include <cctype>
#include <fstream>

namespace {

// Names and text values longer than this are cut; the rest is still consumed.
constexpr std::size_t maxText = limits::maxSceneText;

// Reads scene.txt as a stream of tags: the Light, Object and Model tags select a section, value
// elements fill the pending light, object and model, and closing tags hand them to the scene.
// Pending values persist between elements, so a later Light without Ambient keeps the previous
// ambient, and a Translate goes to whichever section was opened last, since closing tags leave
// section_ unchanged.
class SceneFileReader {
public:
    SceneFileReader(Scene& scene, std::istream& in, const std::string& path)
        : scene_(scene), in_(in), path_(path) {}

    void run();

private:
    enum class Section { None, Light, Object, Model };
    enum class Tag { Ok, End, Broken };

    bool isSpace(int c) const { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    // Characters read through here count newlines for error messages; peek does not.
    int get() {
        int c = in_.get();
        if (c == '\n')
            ++line_;
        return c;
    }
    Tag readTag(std::string& name, bool& closing);
    bool readClosing(const std::string& name);
    bool readText(const std::string& element, std::string& out);
    bool readNumbers(const std::string& element, float* out, int count);
    bool readInt(const std::string& element, int& out);
    void skipToTagStart();
    void fail(const char* message);

    bool openTag(const std::string& name);
    bool closeTag(const std::string& name);
    bool readVector(const std::string& element, MyVector3<float>& out);
    void placeModel();

    Scene& scene_;
    std::istream& in_;
    std::string path_;
    int line_ = 1;
    bool failed_ = false;

    Section section_ = Section::None;
    std::string lightName_;
    MyVector3<float> lightPos_, ambient_, diffuse_;
    std::unique_ptr<Light> light_;
    std::unique_ptr<Obj> object_;
    MyVector3<float> objTranslate_, objRotate_, objScale_;
    int objVisible_ = 1;
    std::string modelName_;
    MyVector3<float> modelTranslate_, modelRotate_, modelScale_;
    int modelVisible_ = 1;
};

void SceneFileReader::fail(const char* message) {
    failed_ = true;
    errorBox("%s, line %i\n%s", path_.c_str(), line_, message);
}

// Reads up to and including the next tag. White space is skipped everywhere,
// and so is anything outside a tag.
SceneFileReader::Tag SceneFileReader::readTag(std::string& name, bool& closing) {
    int c;
    while ((c = get()) != EOF && c != '<') {
    }
    if (c == EOF)
        return Tag::End;
    name.clear();
    closing = false;
    bool first = true;
    // White space inside a tag is dropped, so "< / Na me >" yields a closing "Name"; a slash
    // counts as closing only before any name character, and the name is cut at maxText while the
    // rest is still read.
    while ((c = get()) != EOF && c != '>') {
        if (isSpace(c))
            continue;
        if (first && c == '/') {
            closing = true;
            first = false;
            continue;
        }
        first = false;
        if (name.size() < maxText)
            name.push_back(static_cast<char>(c));
    }
    // A tag cut off by end of file is Broken, while end of file between tags is a normal End.
    return c == EOF ? Tag::Broken : Tag::Ok;
}

// Consumes everything up to the next '<' but leaves it for readClosing.
void SceneFileReader::skipToTagStart() {
    int c;
    while ((c = in_.peek()) != EOF && c != '<')
        get();
}

// The closing tag of a value element, right at the "<".
bool SceneFileReader::readClosing(const std::string& element) {
    // The '<' must come first, as callers have already skipped to it; spaces may follow, then '/',
    // and the name is compared with spaces removed, so "</ Ambient >" closes Ambient.
    if (get() != '<')
        return false;
    int c;
    while ((c = in_.peek()) != EOF && isSpace(c))
        get();
    if (get() != '/')
        return false;
    std::string name;
    while ((c = get()) != EOF && c != '>') {
        if (isSpace(c))
            continue;
        if (name.size() < maxText)
            name.push_back(static_cast<char>(c));
    }
    return c == '>' && name == element;
}

// Every non-space character before the next tag is kept, so "my sun" reads as "mysun"; the
// element's own closing tag must follow.
bool SceneFileReader::readText(const std::string& element, std::string& out) {
    out.clear();
    int c;
    while ((c = in_.peek()) != EOF && c != '<') {
        get();
        if (!isSpace(c) && out.size() < maxText)
            out.push_back(static_cast<char>(c));
    }
    return c != EOF && readClosing(element);
}

// Each number may be preceded by white space; a tag or end of file before count numbers fails.
// Anything after the last number up to the next tag is skipped, so "1 2 3 4" gives 1, 2, 3.
bool SceneFileReader::readNumbers(const std::string& element, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        int c;
        while ((c = in_.peek()) != EOF && isSpace(c))
            get();
        if (c == EOF || c == '<')
            return false;
        // Numbers never span lines, so the line count stays right.
        if (!(in_ >> out[i])) {
            // Clears the fail state left by the unparsable number before reporting failure.
            in_.clear();
            return false;
        }
    }
    skipToTagStart();
    return in_.peek() != EOF && readClosing(element);
}

bool SceneFileReader::readInt(const std::string& element, int& out) {
    int c;
    while ((c = in_.peek()) != EOF && isSpace(c))
        get();
    if (c == EOF || c == '<')
        return false;
    if (!(in_ >> out)) {
        in_.clear();
        return false;
    }
    skipToTagStart();
    return in_.peek() != EOF && readClosing(element);
}

bool SceneFileReader::readVector(const std::string& element, MyVector3<float>& out) {
    float v[3];
    if (!readNumbers(element, v, 3))
        return false;
    out = MyVector3<float>(v[0], v[1], v[2]);
    return true;
}

// Needs a pending object from TypeObject; without one, or when getModel gives null, the Model
// element is dropped without a message.
void SceneFileReader::placeModel() {
    if (!object_)
        return;
    Model* model = getModel(modelName_, scene_.models());
    if (!model)
        return;
    model->resolveTextures(scene_.textures());
    // Each setter rebuilds the placement, so all three values end up in the stored copy.
    ModelForScene placed(model, modelVisible_ != 0);
    placed.setTranslation(modelTranslate_);
    placed.setRotation(modelRotate_);
    placed.setScale(modelScale_);
    object_->models.push_back(placed);
}

bool SceneFileReader::closeTag(const std::string& name) {
    if (name == "Light") {
        // A closing Light needs a pending light from TypeLight; the light moves into the scene, so
        // a second closing Light without a new TypeLight fails.
        if (!light_) {
            fail("Error: Format scene is failed");
            return false;
        }
        light_->setPosition(lightPos_);
        light_->setAmbient(ambient_);
        light_->setDiffuse(diffuse_);
        scene_.addLight(std::move(light_));
        return true;
    }
    if (name == "Object") {
        // The scene owns the object through adoptObject, and addObject puts it under the root and
        // calls its init; a closing Object with no pending object is ignored.
        if (object_)
            scene_.addObject(scene_.root(), scene_.adoptObject(std::move(object_)));
        return true;
    }
    if (name == "Model") {
        // A model is placed when its element closes, with the name and placement values read so
        // far.
        placeModel();
        return true;
    }
    if (name == "Properties")
        return true;
    fail("Error: Format scene is failed");
    return false;
}

bool SceneFileReader::openTag(const std::string& name) {
    std::string text;
    if (name == "Light") {
        section_ = Section::Light;
    } else if (name == "Object") {
        section_ = Section::Object;
    } else if (name == "Model") {
        section_ = Section::Model;
    } else if (name == "Properties") {
    } else if (name == "NameLight") {
        // NameLight must come before TypeLight, whose Sun takes lightName_ when it is created.
        if (!readText(name, text)) {
            fail("Error:File of sceneis failed. Name light is failed");
            return false;
        }
        lightName_ = text;
    } else if (name == "TypeLight") {
        if (!readText(name, text))
            return true; // skipped without a message
        if (text != "sun") {
            fail("Error:File of sceneis failed. Type light is failed");
            return false;
        }
        light_ = std::make_unique<Sun>(lightName_);
    } else if (name == "Ambient") {
        if (!readVector(name, ambient_)) {
            fail("Error:Don't read ambient(light)");
            return false;
        }
    } else if (name == "Diffuse") {
        if (!readVector(name, diffuse_)) {
            fail("Error:Don't read diffuse(light)");
            return false;
        }
    } else if (name == "RecvLight") {
        if (!readText(name, text))
            return true;
        // The named light must already be in the scene, so its Light element must have closed
        // earlier, and the object must already exist.
        Light* light = scene_.findLight(text);
        if (!light) {
            fail("Error: Name recv light is failed.");
            return false;
        }
        if (!object_) {
            fail("Error: Format scene is failed");
            return false;
        }
        object_->receivedLights.push_back(light);
    } else if (name == "TypeObject") {
        if (!readText(name, text))
            return true;
        // A new object replaces any pending object not yet closed, which is then destroyed.
        if (text == "sky")
            object_ = std::make_unique<Sky>();
        else if (text == "menu" || text == "decoration")
            object_ = std::make_unique<Menu>();
        else {
            fail("Error:File of sceneis failed. Type object is failed");
            return false;
        }
    } else if (name == "NameModel") {
        if (!readText(name, text)) {
            fail("Error: Don't read name model");
            return false;
        }
        modelName_ = text;
    } else if (name == "Translate") {
        // The vector is read before the section is checked, so outside any section a valid
        // Translate is read and discarded.
        MyVector3<float> v;
        bool ok = readVector(name, v);
        switch (section_) {
        case Section::Light:
            if (!ok)
                return fail("Error:Don't read translate(Light)"), false;
            lightPos_ = v;
            break;
        case Section::Object:
            if (!ok)
                return fail("Error:Don't read translate(Object)"), false;
            objTranslate_ = v;
            break;
        case Section::Model:
            if (!ok)
                return fail("Error:Don't read translate(Model)"), false;
            modelTranslate_ = v;
            break;
        case Section::None:
            if (!ok)
                return fail("Error: Format scene is failed"), false;
            break;
        }
    } else if (name == "Rotate" || name == "Scale") {
        bool rotate = name == "Rotate";
        MyVector3<float> v;
        bool ok = readVector(name, v);
        // Any section other than Object, including Light and none, sends Rotate and Scale to the
        // model.
        if (section_ == Section::Object) {
            if (!ok)
                return fail(rotate ? "Error:Don't read rotate(Object)" : "Error:Don't read scale(Object)"),
                       false;
            (rotate ? objRotate_ : objScale_) = v;
        } else {
            if (!ok)
                return fail(rotate ? "Error:Don't read rotate(Model)" : "Error:Don't read scale(Model)"),
                       false;
            (rotate ? modelRotate_ : modelScale_) = v;
        }
    } else if (name == "Visible") {
        int v = 0;
        bool ok = readInt(name, v);
        // As with Rotate, any section but Object stores the value as the model's.
        if (section_ == Section::Object) {
            if (!ok)
                return fail("Error:Don't read visible(Object)"), false;
            objVisible_ = v;
        } else {
            if (!ok)
                return fail("Error:Don't read visible(Model)"), false;
            modelVisible_ = v;
        }
    } else {
        fail("Error: Format scene is failed");
        return false;
    }
    return true;
}

void SceneFileReader::run() {
    std::string name;
    bool closing = false;
    for (;;) {
        // Reading stops at the first failure; lights and objects whose elements closed before it
        // stay in the scene.
        Tag t = readTag(name, closing);
        if (t == Tag::End)
            return;
        if (t == Tag::Broken) {
            fail("Error: Format scene is failed");
            return;
        }
        if (!(closing ? closeTag(name) : openTag(name)))
            return;
    }
}

} // namespace

void Scene::loadScene(const std::string& name) {
    std::string path = scenesFolder + name + "/scene.txt";
    // Opened in binary mode; carriage returns are white space to the reader and are dropped.
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        errorBox("%s, line %i\nError: can't open file '%s'", __FILE__, __LINE__, path.c_str());
        // A missing file leaves the scene unchanged after the message.
        return;
    }
    SceneFileReader reader(*this, in, path);
    reader.run();
}
