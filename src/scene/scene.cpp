/*
 * Builds a scene's texture and model tables from its folder through replaceable loaders, keeps its
 * objects as a flat list of nodes after a root at index 0, and updates and draws them. drawNode
 * binds each object's first sun, then draws its placed models under their placement and model
 * matrices. When the render path draws front to back, still objects may come from a backdrop image
 * keyed on the view, lighting and each still object's state; otherwise objects are drawn layer by
 * layer.
 */
#include "scene/scene.h"

#include "app/core/appwindow.h"
#include "base/log.h"
#include "math/mtrans.h"

#include "render/renderpath.h"
#include "render/shader.h"
#include "scene/light.h"
#include <GL/gl.h>

#include <fstream>

std::string scenesFolder = "Data/scenes/";

namespace {
unsigned defaultTextureLoader(const char* path, int mode) {
    return loadTexture(path, mode);
}
std::unique_ptr<Model> defaultModelLoader(const std::string& path) {
    return std::make_unique<FP5Model>(path);
}

SceneTextureLoader textureLoader = defaultTextureLoader;
SceneModelLoader modelLoader = defaultModelLoader;

// A file name from the rest of a line: leading blanks dropped, the rest kept
// (tabs and trailing blanks too), at most 511 characters.
std::string restOfLine(std::istream& in) {
    std::string name;
    char c;
    bool leading = true;
    while (in.get(c) && c != '\n') {
        if (leading && c == ' ')
            continue;
        leading = false;
        if (name.size() < 511)
            name.push_back(c);
    }
    // Only spaces count as leading blanks; a trailing carriage return is dropped, so "
    // grass.png\r" gives "grass.png".
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    return name;
}
} // namespace

void setSceneTextureLoader(SceneTextureLoader loader) {
    // A null loader restores the default.
    textureLoader = loader ? loader : defaultTextureLoader;
}
void setSceneModelLoader(SceneModelLoader loader) {
    modelLoader = loader ? loader : defaultModelLoader;
}

ModelForScene::ModelForScene(Model* model, bool visible) : visible(visible), model_(model) {}

void ModelForScene::setTranslation(const MyVector3<float>& t) {
    translation_ = t;
    rebuild();
}

void ModelForScene::setRotation(const MyVector3<float>& r) {
    rotation_ = r;
    rebuild();
}

void ModelForScene::setScale(const MyVector3<float>& s) {
    scale_ = s;
    rebuild();
}

// The placement is rebuilt whole on every setter, so after all three setters it holds all three
// values.
void ModelForScene::rebuild() {
    placement_ = MyMatrix4<float>::makeTransform(translation_.x, translation_.y, translation_.z, rotation_.x,
                                                 rotation_.y, rotation_.z, scale_.x, scale_.y, scale_.z);
}

Scene::Scene() {
    // Node 0 is the root and has no object, which is why every loop over nodes_ starts at 1.
    nodes_.push_back(std::make_unique<Node>());
}

Scene::~Scene() = default;

Scene::Node* Scene::addObject(Node* parent, Obj* object) {
    if (!object)
        return nullptr;
    // The object binds its textures and models before its node exists; parent is stored, but
    // update and draw walk nodes_ in insertion order without reading it.
    object->init(textures_, models_);
    auto node = std::make_unique<Node>();
    node->object = object;
    node->parent = parent;
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

Light* Scene::findLight(const std::string& name) const {
    for (const auto& l : lights_)
        if (l->name() == name)
            return l.get();
    return nullptr;
}

Light* Scene::addLight(std::unique_ptr<Light> light) {
    lights_.push_back(std::move(light));
    return lights_.back().get();
}

Obj* Scene::adoptObject(std::unique_ptr<Obj> object) {
    ownedObjects_.push_back(std::move(object));
    return ownedObjects_.back().get();
}

void Scene::loadResources(const std::string& name) {
    std::string path = scenesFolder + name + "/textures.txt";
    std::ifstream in(path);
    if (!in.is_open())
        errorBox("%s, line %i\nError: can't open file '%s'", __FILE__, __LINE__, path.c_str());
    // Each line is a mode followed by a file name; a missing number or empty name ends the list,
    // and a repeated name replaces the earlier entry. If the file could not be opened and errorBox
    // returns, the failed stream ends the loop at once.
    for (;;) {
        int mode = 0;
        if (!(in >> mode))
            break;
        std::string file = restOfLine(in);
        if (file.empty())
            break;
        textures_[file] = textureLoader(("Data/textures/" + file).c_str(), mode);
    }

    path = scenesFolder + name + "/models.txt";
    std::ifstream models(path);
    if (!models.is_open())
        errorBox("%s, line %i\nError: can't open file '%s'", __FILE__, __LINE__, path.c_str());
    // One model file per line, relative to Data/models/; an empty line stops reading.
    while (models.good()) {
        std::string file = restOfLine(models);
        if (file.empty())
            break;
        models_[file] = modelLoader("Data/models/" + file);
    }
}

void Scene::update(float dt) {
    for (std::size_t i = 1; i < nodes_.size(); ++i)
        nodes_[i]->object->update(dt);
    for (auto& l : lights_)
        l->update(dt);
    onUpdate(dt);
}

void Scene::drawNode(std::size_t index) {
    MatrixTransformation& mt = matrixTransformation;
    Obj* obj = nodes_[index]->object;
    const Light* sun = nullptr;
    // Only the first sun among the received lights is bound; with none, a null light and a zero
    // position are bound.
    for (const Light* l : obj->receivedLights) {
        if (l && l->type() == Light::SunType) {
            sun = l;
            break;
        }
    }
    mt.bindLight(sun, sun ? sun->position() : MyVector3<float>());
    obj->draw();
    for (const ModelForScene& m : obj->models) {
        if (!m.model())
            continue;
        // Culling is enabled per closed model and disabled after each one, so it never carries
        // over to the next model or object.
        if (renderPath.cullBackFaces && m.model()->closed)
            glEnable(GL_CULL_FACE);
        mt.pushMatrix();
        // Placement first, then the model's own matrix; both derived matrices are refreshed before
        // the shader is enabled.
        mt.multMatrix(m.placement());
        mt.multMatrix(m.model()->matrix);
        mt.updateCombined();
        mt.updateObjectSpace();
        enableModelShader(appWindow.lightOptions);
        m.model()->draw();
        disableShader();
        mt.popMatrix();
        glDisable(GL_CULL_FACE);
    }
}

void Scene::drawLayers(bool stillOnly) {
    // One pass over all nodes per layer: match layer first, sky last, insertion order within a
    // layer.
    for (int layer = Obj::MATCH_LAYER; layer <= Obj::SKY_LAYER; ++layer)
        for (std::size_t i = 1; i < nodes_.size(); ++i) {
            const Obj* obj = nodes_[i]->object;
            if (obj->drawLayer() == layer && (!stillOnly || obj->still()))
                drawNode(i);
        }
}

bool Scene::drawFromBackdrop() {
    if (!renderPath.backdropImage)
        return false;
    const MatrixTransformation& mt = matrixTransformation;
    // The key reuses a member vector to keep its capacity: 48 matrix values, the light option,
    // then for each still object its index, its own values and, when lit, its sun's position. One
    // unlit still Menu adding no values gives 50 entries.
    std::vector<double>& key = backdropKey_;
    key.clear();
    for (const auto* m : {&mt.modelview(), &mt.projection(), &mt.viewOffset()})
        key.insert(key.end(), m->m, m->m + 16);
    key.push_back(appWindow.lightOptions);
    bool any = false;
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        const Obj* obj = nodes_[i]->object;
        if (!obj->still())
            continue;
        any = true;
        key.push_back(static_cast<double>(i));
        obj->appendStillKey(key);
        if (!obj->lit(appWindow.lightOptions))
            continue;
        for (const Light* l : obj->receivedLights) {
            if (l && l->type() == Light::SunType) {
                key.insert(key.end(), {l->position().x, l->position().y, l->position().z});
                break;
            }
        }
    }
    // False when no object is still, so draw() falls back to drawing every layer.
    return any && backdrop_.draw(key, [this] { drawLayers(true); });
}

void Scene::draw() {
    // Without front-to-back drawing, objects draw in insertion order and layers are ignored.
    if (!renderPath.frontToBack) {
        for (std::size_t i = 1; i < nodes_.size(); ++i)
            drawNode(i);
        return;
    }
    if (drawFromBackdrop()) {
        for (std::size_t i = 1; i < nodes_.size(); ++i)
            if (!nodes_[i]->object->still())
                drawNode(i);
        return;
    }
    drawLayers(false);
}

bool Obj::lit(int lightOptions) const {
    for (const ModelForScene& m : models)
        if (m.model() && m.model()->needsLight(lightOptions))
            return true;
    return false;
}
