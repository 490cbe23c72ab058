// The scene's own drawing pieces in a hidden GL context: the riding lines
// drawn at debug level 2.
#include "gl_fixture.h"
#include "render/gl_scene.h"

namespace {

// Points 4 bytes of padding apart, as a store of larger records would give.
struct Spaced {
    float x, y, z, pad;
};

}  // namespace

class GlScene : public GlTest {};

// A line across the view near the eye is white; the same line far off
// keeps a sixteenth of its alpha; a single point draws nothing.
TEST_F(GlScene, RidingLinesFadeWithDistanceFromTheEye) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    const float eye[3] = {0, 0, 0};
    struct Case { float z; int grey; } cases[] = {{-2, 255}, {-500, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Across the middle row, a little more than the view is wide.
        const float w = -c.z * 1.2f;
        Spaced pts[3] = {{-w, 0, c.z, 0}, {0, 0, c.z, 0}, {w, 0, c.z, 0}};
        RenderLine lines[2] = {{&pts[0].x, (int)sizeof(Spaced), 3}, {&pts[0].x, (int)sizeof(Spaced), 1}};
        riding_lines_draw(lines, 2, eye);
        int lit = 0;
        for (int x = 0; x < GL_TEST_SIZE; x += 4) {
            GlTestPixel a = pixel(x, GL_TEST_SIZE / 2), b = pixel(x, GL_TEST_SIZE / 2 - 1);
            GlTestPixel p = a.r >= b.r ? a : b;
            if (p.r == 0) continue;
            lit++;
            EXPECT_TRUE(near_pixel(p, GlTestPixel{c.grey, c.grey, c.grey, p.a}, 2));
        }
        EXPECT_EQ(lit, GL_TEST_SIZE / 4) << "the line crosses the whole view";
        EXPECT_EQ(pixel(4, 4).r, 0) << "nothing off the line";
    }
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_TRUE(mask) << "depth writes back on";
}
