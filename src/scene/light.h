// Light sources of a scene. Only the sun is used: it circles its start point so
// that the field's lighting changes slowly during a match.
#pragma once

#include "math/myvector.h"

#include <string>

class Light {
public:
    enum Type { Plain = 0, SunType = 1 };

    virtual ~Light() = default;
    virtual void update(float dt) = 0;

    void setPosition(const MyVector3<float>& p) { position_ = p; }
    void setAmbient(const MyVector3<float>& c) { ambient_ = c; }
    void setDiffuse(const MyVector3<float>& c) { diffuse_ = c; }
    const MyVector3<float>& position() const { return position_; }
    const MyVector3<float>& ambient() const { return ambient_; }
    const MyVector3<float>& diffuse() const { return diffuse_; }
    const std::string& name() const { return name_; }
    int type() const { return type_; }

protected:
    MyVector3<float> position_{0.0f, 0.0f, 0.0f};
    MyVector3<float> ambient_{0.3f, 0.3f, 0.3f};
    MyVector3<float> diffuse_{0.9f, 0.9f, 0.9f};
    int type_ = Plain;
    std::string name_ = "Default";
};

class Sun : public Light {
public:
    // The orbit is centred on the position given here (x, y).
    explicit Sun(const std::string& name, const MyVector3<float>& start = MyVector3<float>(0.0f, 0.0f, 0.0f));
    // 10 degrees a second on a circle of radius 1000, starting at its top.
    void update(float dt) override;
    float angle() const { return angle_; }

private:
    float angle_ = 0.0f;
    float centreX_ = 0.0f;
    float centreY_ = 0.0f;
};
