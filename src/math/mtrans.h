// The renderer's transformation stack: modelview, projection, view offset and
// model matrices of the current frame, plus the eye and light positions that the
// shaders get in object space. Main thread only.
#pragma once

#include <vector>

#include "math/mymatrix.h"
#include "math/myvector.h"

class Light; // scene light; only its address is kept here

class MatrixTransformation {
public:
    using Matrix = MyMatrix4<float>;
    using Vector4 = MyVector4<float>;

    MatrixTransformation(int width, int height, float fovDeg, float ox, float oy, float oz);

    // Identity modelview and model, origin light and eye, no bound light,
    // perspective(fov, width/height, 0.1, 10000), view offset translation(ox, oy, oz).
    void reset(int width, int height, float fovDeg, float ox, float oy, float oz);

    void perspective(float fovDeg, float aspectRatio, float zNear, float zFar);
    // direction is used as given (callers pass a unit vector).
    void lookAt(const MyVector3<float>& eye, const MyVector3<float>& direction, const MyVector3<float>& up);

    // Each post-multiplies both modelview and model.
    void translate(float x, float y, float z);
    void rotate(float angleDeg, float x, float y, float z);
    void scale(float x, float y, float z);
    void multMatrix(const Matrix& m);

    void pushMatrix();
    // With an empty stack nothing changes and an error box is shown.
    void popMatrix();

    void setLightPosition(float x, float y, float z, float w);
    void setEyePosition(float x, float y, float z, float w);
    // The caller hands the light's position along, since this layer knows no
    // scene types; with no light the light position becomes the origin.
    void bindLight(const Light* light, const MyVector3<float>& position = MyVector3<float>());

    void updateCombined();    // combined := projection * view offset * modelview
    void updateObjectSpace(); // eye and light in the model's own coordinates

    const Matrix& modelview() const { return modelview_; }
    const Matrix& projection() const { return projection_; }
    const Matrix& viewOffset() const { return viewOffset_; }
    const Matrix& combined() const { return combined_; }
    const Matrix& model() const { return model_; }
    const Vector4& lightPosition() const { return lightPosition_; }
    const Vector4& eyePosition() const { return eyePosition_; }
    const Vector4& objectSpaceEye() const { return objectSpaceEye_; }
    const Vector4& objectSpaceLight() const { return objectSpaceLight_; }
    const Light* boundLight() const { return boundLight_; }
    size_t stackDepth() const { return modelviewStack_.size(); }

private:
    Matrix modelview_;
    Matrix projection_;
    Matrix viewOffset_;
    Matrix combined_;
    Matrix model_;
    Vector4 lightPosition_{0, 0, 0, 1};
    Vector4 eyePosition_{0, 0, 0, 1};
    const Light* boundLight_ = nullptr;
    Vector4 objectSpaceEye_{0, 0, 0, 1};
    Vector4 objectSpaceLight_{0, 0, 0, 1};
    std::vector<Matrix> modelviewStack_;
    std::vector<Matrix> projectionStack_;
    std::vector<Matrix> viewOffsetStack_;
    std::vector<Matrix> modelStack_;
};

// The one instance, built with the default window size (800 x 600), a 60 degree
// field of view and a view offset of (0, 0, -10); reset on every resize.
extern MatrixTransformation matrixTransformation;
