// A scene: the objects of the 3D world under a root node, its lights and the
// texture and model tables its objects draw with, built from a description
// folder under Data/scenes/.
#pragma once

#include "math/mymatrix.h"
#include "math/myvector.h"
#include "render/backdrop.h"
#include "render/model.h"
#include "render/texture.h"

#include <memory>
#include <string>
#include <vector>

class Light;

// A model placed on an object, with its own placement.
class ModelForScene {
public:
    explicit ModelForScene(Model* model, bool visible = true);

    // Each rebuilds the placement matrix from scale, rotation and translation.
    void setTranslation(const MyVector3<float>& t);
    void setRotation(const MyVector3<float>& r); // degrees
    void setScale(const MyVector3<float>& s);

    Model* model() const { return model_; }
    const MyMatrix4<float>& matrix() const { return matrix_; }
    const MyMatrix4<float>& placement() const { return placement_; }
    const MyVector3<float>& translation() const { return translation_; }
    const MyVector3<float>& rotation() const { return rotation_; }
    const MyVector3<float>& scale() const { return scale_; }
    // Stored from the scene file; drawing does not consult it.
    bool visible = true;

private:
    void rebuild();

    Model* model_;
    MyMatrix4<float> matrix_;
    MyMatrix4<float> placement_;
    MyVector3<float> rotation_{1.0f, 0.0f, 0.0f};
    MyVector3<float> translation_{1.0f, 0.0f, 0.0f};
    MyVector3<float> scale_{1.0f, 0.0f, 0.0f};
};

// Base of everything a scene updates and draws.
class Obj {
public:
    Obj() = default;
    virtual ~Obj() = default;

    // Binds resources from the scene's tables; called when added to a scene.
    virtual void init(TextureMap& textures, ModelMap& models) = 0;
    virtual void update(float dt) = 0;
    virtual void draw() = 0;

    // Drawing order: the match objects first, then the backdrop around them,
    // then the sky, so that hidden pixels fail the depth test unshaded.
    enum Layer { MATCH_LAYER = 0, BACKDROP_LAYER = 1, SKY_LAYER = 2 };
    virtual int drawLayer() const { return MATCH_LAYER; }
    // A still object looks the same from frame to frame while the view, the
    // light (when it is lit) and what it appends to the key stay the same.
    virtual bool still() const { return false; }
    virtual void appendStillKey(std::vector<double>& key) const {}
    // Whether its picture depends on the light at this lighting setting; by
    // default whether one of its placed models does.
    virtual bool lit(int lightOptions) const;

    std::vector<Light*> receivedLights; // not owned
    std::vector<ModelForScene> models;
    MyMatrix4<float> transform;
};

// A decoration with no drawing of its own: it shows the models placed on it.
class Menu : public Obj {
public:
    void init(TextureMap&, ModelMap&) override {}
    void update(float) override {}
    void draw() override {}
    int drawLayer() const override { return BACKDROP_LAYER; }
    bool still() const override { return true; }
};

class Scene {
public:
    struct Node {
        Obj* object = nullptr;
        Node* parent = nullptr;
    };

    Scene();
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    virtual void onUpdate(float dt) {}
    virtual void mouseMove() {}
    virtual void lButtonDown() {}
    virtual void rButtonDown() {}
    virtual void lButtonUp() {}
    virtual void rButtonUp() {}
    virtual void keyDown(unsigned char key) {}
    virtual void keyUp(unsigned char key) {}
    virtual void onTimer() {}

    // Null for a null object; otherwise init's the object and appends its node.
    Node* addObject(Node* parent, Obj* object);
    Node* root() { return nodes_.front().get(); }
    // First light with exactly this name, or null.
    Light* findLight(const std::string& name) const;

    // textures.txt and models.txt of the scene folder.
    void loadResources(const std::string& name);
    // scene.txt of the scene folder.
    void loadScene(const std::string& name);

    // Objects, then lights, then onUpdate.
    void update(float dt);
    // Every object with its placed models, under its sun: the match objects,
    // the backdrop, the sky. While the view rests the still objects come from
    // the backdrop image and only the others are drawn.
    void draw();

    const std::vector<std::unique_ptr<Node>>& nodes() const { return nodes_; }
    const std::vector<std::unique_ptr<Light>>& lights() const { return lights_; }
    const BackdropImage& backdrop() const { return backdrop_; }
    TextureMap& textures() { return textures_; }
    ModelMap& models() { return models_; }

    // Takes a light made elsewhere (the scene file reader).
    Light* addLight(std::unique_ptr<Light> light);
    // Keeps an object made by the scene file reader alive as long as the scene.
    Obj* adoptObject(std::unique_ptr<Obj> object);

private:
    void drawNode(std::size_t index);
    void drawLayers(bool stillOnly);
    bool drawFromBackdrop();

    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<std::unique_ptr<Light>> lights_;
    std::vector<std::unique_ptr<Obj>> ownedObjects_;
    TextureMap textures_;
    ModelMap models_;
    BackdropImage backdrop_;
    std::vector<double> backdropKey_;
};

// Folder of the scene description folders, "Data/scenes/".
extern std::string scenesFolder;

// Loads a texture for textures.txt; the renderer's loadTexture by default.
using SceneTextureLoader = unsigned (*)(const char* path, int mode);
void setSceneTextureLoader(SceneTextureLoader loader);
// Creates a model for models.txt; an FP5Model of the file by default.
using SceneModelLoader = std::unique_ptr<Model> (*)(const std::string& path);
void setSceneModelLoader(SceneModelLoader loader);
