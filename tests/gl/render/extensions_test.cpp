/*
 * Checks, in the GL context the test program sets up, that hasExtension matches only whole
 * extension names, and that the buffer-object entry points load and accept a small upload once
 * loadBufferFunctions has run.
 */
#include "render/glextensions.h"

#include "glcontext.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

namespace {

TEST(Extensions, AskTheCurrentContext) {
    EXPECT_TRUE(hasExtension("GL_ARB_vertex_buffer_object"));
    // A prefix of a listed name must not count as a match.
    EXPECT_FALSE(hasExtension("GL_ARB_vertex_buffer"));
    EXPECT_FALSE(hasExtension("GL_no_such_extension"));
}

TEST(Extensions, BufferFunctionsAreFoundAndWork) {
    // Fills the glGenBuffersARB_ family and sets buffersSupported, so it has to run before any of
    // those pointers is called.
    loadBufferFunctions();
    ASSERT_TRUE(buffersSupported);
    unsigned buffer = 0;
    glGenBuffersARB_(1, &buffer);
    EXPECT_NE(buffer, 0u);
    const float data[3] = {1, 2, 3};
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, buffer);
    glBufferDataARB_(GL_ARRAY_BUFFER_ARB, sizeof data, data, GL_STATIC_DRAW_ARB);
    // Any error from the bind or upload above would show here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    glDeleteBuffersARB_(1, &buffer);
}

} // namespace
