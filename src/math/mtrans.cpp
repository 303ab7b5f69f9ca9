/*
 * Keeps the frame's matrices. The projection comes from perspective and the view offset from
 * reset. lookAt sets the modelview, and translate, rotate, scale and multMatrix grow it. model
 * tracks only the object transforms since the last lookAt. pushMatrix and popMatrix save and
 * restore all four matrices together. combined and the object-space eye and light are cached:
 * updateCombined and updateObjectSpace must run after the inputs change, or readers see stale
 * values.
 */
#include "math/mtrans.h"

MatrixTransformation matrixTransformation(800, 600, 60.0f, 0.0f, 0.0f, -10.0f);

MatrixTransformation::MatrixTransformation(int width, int height, float fovDeg, float ox, float oy,
                                           float oz) {
    reset(width, height, fovDeg, ox, oy, oz);
}

void MatrixTransformation::reset(int width, int height, float fovDeg, float ox, float oy, float oz) {
    // Only the current matrices and positions are reset. The four stacks and the cached combined
    // and object-space values keep what they held until the update calls run again.
    modelview_ = Matrix::identity();
    model_ = Matrix::identity();
    lightPosition_.set(0, 0, 0, 1);
    eyePosition_.set(0, 0, 0, 1);
    boundLight_ = nullptr;
    // With the default 800 x 600 the aspect ratio is 1.333.
    perspective(fovDeg, float(width) / float(height), 0.1f, 10000.0f);
    viewOffset_ = Matrix::translation(ox, oy, oz);
}

void MatrixTransformation::perspective(float fovDeg, float aspectRatio, float zNear, float zFar) {
    projection_ = Matrix::perspective(fovDeg, aspectRatio, zNear, zFar);
}

void MatrixTransformation::lookAt(const MyVector3<float>& eye, const MyVector3<float>& direction,
                                  const MyVector3<float>& up) {
    // f points from the scene back toward the eye, so with side, u and f as rows the view
    // direction ends up along -z.
    MyVector3<float> f = -direction;
    MyVector3<float> side = up.cross(f);
    side.normalize();
    MyVector3<float> u = f.cross(side);
    u.normalize();
    // clang-format off
    modelview_ = Matrix(side.x, side.y, side.z, -side.dot(eye),
                        u.x, u.y, u.z, -u.dot(eye),
                        f.x, f.y, f.z, -f.dot(eye),
                        0, 0, 0, 1);
    // clang-format on
    eyePosition_.set(eye.x, eye.y, eye.z, 1);
    // model restarts here, so afterwards it holds only the transforms applied since this call,
    // which is what updateObjectSpace inverts.
    model_ = Matrix::identity();
}

void MatrixTransformation::translate(float x, float y, float z) {
    multMatrix(Matrix::translation(x, y, z));
}

void MatrixTransformation::rotate(float angleDeg, float x, float y, float z) {
    multMatrix(Matrix::rotation(angleDeg, x, y, z));
}

void MatrixTransformation::scale(float x, float y, float z) {
    multMatrix(Matrix::scaling(x, y, z));
}

void MatrixTransformation::multMatrix(const Matrix& m) {
    // Both are multiplied so that model stays the object part of modelview, without the view set
    // by lookAt.
    modelview_.postMultiply(m);
    model_.postMultiply(m);
}

// All four stacks grow and shrink together, so stackDepth reads only the modelview one.
void MatrixTransformation::pushMatrix() {
    modelviewStack_.push_back(modelview_);
    projectionStack_.push_back(projection_);
    viewOffsetStack_.push_back(viewOffset_);
    modelStack_.push_back(model_);
}

void MatrixTransformation::popMatrix() {
    if (modelviewStack_.empty() || projectionStack_.empty() || viewOffsetStack_.empty() ||
        modelStack_.empty()) {
        errorBox("Error : MatrixTransformation is failed. Push and pop matrix. You do popMatrix, but list is "
                 "empty");
        return;
    }
    modelview_ = modelviewStack_.back();
    modelviewStack_.pop_back();
    projection_ = projectionStack_.back();
    projectionStack_.pop_back();
    viewOffset_ = viewOffsetStack_.back();
    viewOffsetStack_.pop_back();
    model_ = modelStack_.back();
    modelStack_.pop_back();
}

void MatrixTransformation::setLightPosition(float x, float y, float z, float w) {
    lightPosition_.set(x, y, z, w);
}

void MatrixTransformation::setEyePosition(float x, float y, float z, float w) {
    eyePosition_.set(x, y, z, w);
}

void MatrixTransformation::bindLight(const Light* light, const MyVector3<float>& position) {
    boundLight_ = light;
    if (light)
        lightPosition_.set(position.x, position.y, position.z, 1);
    else
        lightPosition_.set(0, 0, 0, 1);
}

void MatrixTransformation::updateCombined() {
    // For a column vector the modelview acts first, then the view offset, then the projection.
    combined_ = projection_ * viewOffset_ * modelview_;
}

void MatrixTransformation::updateObjectSpace() {
    // A singular model yields the identity (and a log entry), which leaves eye and light in world
    // coordinates.
    Matrix inv = model_.inverse();
    objectSpaceEye_ = transformPoint(inv, eyePosition_);
    objectSpaceLight_ = transformPoint(inv, lightPosition_);
}
