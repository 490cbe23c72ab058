// Text drawing on a hidden context: the colour escapes of the letters and of
// the shadow, bright colours, and text that draws nothing.
#include "gl_fixture.h"
#include "render/gl_text.h"

#include <cstring>
#include <memory>

namespace {

class GlTextTest : public GlTest {
  protected:
    std::unique_ptr<GlText> t{new GlText};
    GLuint white = 0;

    void SetUp() override {
        GlTest::SetUp();
        // One glyph, "A", a white square over the whole line.
        font_clear(t->font);
        unsigned char px[4 * 4 * 4];
        for (unsigned char &b : px) b = 255;
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        const float whole[4] = {0, 0, 1, 1};
        std::memcpy(t->font.glyph['A'], whole, sizeof whole);
        t->font.aspect['A'] = 1;
        t->font.texture = white;
        gl_overlay_begin(*t, nullptr, GL_TEST_SIZE, GL_TEST_SIZE);
    }
    void TearDown() override { glDeleteTextures(1, &white); }

    // The text with its line over the middle half of the viewport.
    GlTestPixel draw_shadowed(float r, float g, float b, const char *text) {
        glClear(GL_COLOR_BUFFER_BIT);
        gl_frame_push(OverlayFrame{-16, -16, 32});
        text_draw_shadowed(*t, r, g, b, 1, text);
        gl_frame_pop();
        return centre();
    }
};

TEST_F(GlTextTest, EscapesColourTheLettersOrTheShadow) {
    struct Case {
        const char *text;
        GlTestPixel letters;
    } cases[] = {
        {"A", {255, 255, 255, 255}},
        {"\x1b[31mA", {191, 0, 0, 255}},        // palette 1
        {"\x1b[1;31mA", {255, 0, 0, 255}},      // bright palette 9
        {"\x1b[44mA", {255, 255, 255, 255}},    // the shadow's colour, not the letters'
        {"\x1b[32m\x1b[0mA", {255, 255, 255, 255}},
    };
    for (const Case &c : cases) EXPECT_TRUE(near_pixel(draw_shadowed(1, 1, 1, c.text), c.letters, 2)) << c.text;
    // Bright raises the call's own colour by a quarter.
    EXPECT_TRUE(near_pixel(draw_shadowed(0.5f, 0.5f, 0.5f, "\x1b[1mA"), GlTestPixel{191, 191, 191, 255}, 2));
}

TEST_F(GlTextTest, ShadowColourFromItsEscapeAtHalfAlpha) {
    // The shadow pass alone: blue at 0.75, blended at half alpha over black.
    glClear(GL_COLOR_BUFFER_BIT);
    gl_frame_push(OverlayFrame{-16, -16, 32});
    text_draw(*t, 0, 0, 0, 0.5f, "\x1b[44mA", true);
    gl_frame_pop();
    GlTestPixel p = centre();
    EXPECT_TRUE(near_pixel(p, GlTestPixel{0, 0, 96, 64}, 3)) << p.r << " " << p.g << " " << p.b << " " << p.a;
}

TEST_F(GlTextTest, BlankTextDrawsNothingAndALineFeedMovesDown) {
    glClear(GL_COLOR_BUFFER_BIT);
    gl_frame_push(OverlayFrame{-16, -16, 32});
    text_draw_white(*t, " \t \n ");
    gl_frame_pop();
    EXPECT_TRUE(near_pixel(centre(), GlTestPixel{0, 0, 0, 0}, 0));
    // "\nA": the letter one line lower, below the middle.
    glClear(GL_COLOR_BUFFER_BIT);
    gl_frame_push(OverlayFrame{-16, 16, 32});
    text_draw_white(*t, "\nA");
    gl_frame_pop();
    EXPECT_TRUE(near_pixel(centre(), GlTestPixel{255, 255, 255, 255}, 2));
}

}  // namespace
