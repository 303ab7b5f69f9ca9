/*
 * Loads the sky model and moves a point round a circle of radius 1024 about (450, 600) at height
 * 1024, 0.2 degrees per unit of dt.
 */
#include "scene/sky.h"

#include <cmath>

void Sky::init(TextureMap& textures, ModelMap& models) {
    model_ = getModel("sky.fp5", models);
    if (model_)
        model_->resolveTextures(textures);
}

void Sky::update(float dt) {
    // The angle is in degrees; once it reaches 360 it restarts at exactly 0, so any excess past
    // 360 is dropped.
    angle_ += 0.2f * dt;
    if (angle_ >= 360.0f)
        angle_ = 0.0f;
    float rad = angle_ * 3.14f / 180.0f;
    point_ = MyVector3<float>(std::sin(rad) * 1024.0f + 450.0f, std::cos(rad) * 1024.0f + 600.0f, 1024.0f);
}
