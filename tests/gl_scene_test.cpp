// The scene's own drawing pieces: the riding lines drawn at debug level 2
// (in a hidden GL context) and which parts of a bike the rider's own eye
// sees.
#include "gl_fixture.h"
#include "render/gl_bike.h"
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

// From the rider's own eye the parts behind and below it are left out,
// unless the rider is off the bike and sees all of it; the head and the
// rider's plate never show from inside, and only one body model is drawn.
TEST(BikeParts, FirstPersonReductionAndTheWholeBike) {
    struct Case { int part, view_mode; bool chrome, whole, drawn; } cases[] = {
        {LookRearWheel, 0, false, false, true},  {LookRearWheel, 2, false, false, false},
        {LookRearWheel, 1, false, true, true},   {LookSwingarm, 2, true, false, false},
        {LookSwingarm, 2, true, true, true},     {LookFrontWheel, 2, false, false, true},
        {LookFrontWheel, 2, true, false, false}, {LookForkLower, 1, true, true, true},
        {LookFrame, 2, true, false, true},       {LookHead, 2, false, true, false},
        {LookRiderPlate, 1, false, true, false}, {LookHead, 0, false, false, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bike_part_drawn(c.part, LookRiderBody, c.view_mode, c.chrome, c.whole), c.drawn)
            << "part " << c.part << " view " << c.view_mode << " chrome " << c.chrome << " whole " << c.whole;
    // The body in use shows, except with the first-person rider hidden.
    EXPECT_TRUE(bike_part_drawn(LookRiderBodyFirstPerson, LookRiderBodyFirstPerson, 2, false, false));
    EXPECT_FALSE(bike_part_drawn(LookRiderBody, LookRiderBodyFirstPerson, 2, false, false));
    EXPECT_FALSE(bike_part_drawn(LookRiderBody, LookRiderBody, 1, false, true));
}
