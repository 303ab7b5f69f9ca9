#include "scene/light.h"

#include <cmath>

Sun::Sun(const std::string& name, const MyVector3<float>& start) {
    type_ = SunType;
    name_ = name;
    position_ = start;
    centreX_ = start.x;
    centreY_ = start.y;
}

void Sun::update(float dt) {
    angle_ += 10.0f * dt;
    // 3.14 rather than pi: the orbit speed players know comes from this constant.
    float rad = angle_ * 3.14f / 180.0f;
    position_.x = std::sin(rad) * 1000.0f + centreX_;
    position_.y = std::cos(rad) * 1000.0f + centreY_;
}
