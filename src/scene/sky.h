// The sky dome decoration: what it shows are the models placed on it.
#pragma once

#include "scene/scene.h"

class Sky : public Obj {
public:
    // Looks up "sky.fp5" in the scene's models and binds its textures.
    void init(TextureMap& textures, ModelMap& models) override;
    // Turns slowly; the angle wraps to 0 at 360 degrees.
    void update(float dt) override;
    void draw() override {}
    int drawLayer() const override { return SKY_LAYER; }
    bool still() const override { return true; }

    Model* model() const { return model_; }
    float angle() const { return angle_; }
    const MyVector3<float>& point() const { return point_; }

private:
    Model* model_ = nullptr;
    float angle_ = 0.0f;
    MyVector3<float> point_;
};
