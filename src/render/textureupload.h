// Uploads of tightly packed pixel rows.
#pragma once

#include <GL/gl.h>

// Runs the upload with an unpack alignment of 1 (rows of 3-byte pixels are not
// padded to four bytes), then restores the previous alignment.
template <class Upload> void withTightRows(Upload&& upload) {
    GLint previous = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    upload();
    glPixelStorei(GL_UNPACK_ALIGNMENT, previous);
}
