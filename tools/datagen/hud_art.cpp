// The title picture, the riding HUD's dials and boards, and the desktop
// icon, drawn from shapes and DejaVu text. Same bytes every build.
//
// Sections:
//   [canvas]   an RGBA canvas with blended discs, rectangles and text
//   [pictures] title, tachometer, gear cells, pitboard, icon
#include "tools/datagen/datagen.h"
#include "tools/datagen/media.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// [canvas]
// ---------------------------------------------------------------------------
struct Rgba {
    double r, g, b, a;
};

struct Canvas {
    int width, height;
    std::vector<double> px; // r, g, b, a per pixel, rows top first

    Canvas(int w, int h, Rgba fill) : width(w), height(h), px((size_t)w * h * 4) {
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = fill.r;
            px[i + 1] = fill.g;
            px[i + 2] = fill.b;
            px[i + 3] = fill.a;
        }
    }
    // Source-over blend of colour c with coverage k (0..1).
    void blend(int x, int y, Rgba c, double k) {
        if (x < 0 || y < 0 || x >= width || y >= height || k <= 0) return;
        double a = c.a * (k > 1 ? 1 : k);
        double *d = &px[((size_t)y * width + x) * 4];
        double out_a = a + d[3] * (1 - a);
        if (out_a <= 0) return;
        d[0] = (c.r * a + d[0] * d[3] * (1 - a)) / out_a;
        d[1] = (c.g * a + d[1] * d[3] * (1 - a)) / out_a;
        d[2] = (c.b * a + d[2] * d[3] * (1 - a)) / out_a;
        d[3] = out_a;
    }
    void rect(double x0, double y0, double x1, double y1, Rgba c) {
        for (int y = (int)std::floor(y0); y < (int)std::ceil(y1); y++)
            for (int x = (int)std::floor(x0); x < (int)std::ceil(x1); x++) blend(x, y, c, 1);
    }
    // A ring between radii r0 and r1 (a disc when r0 is 0), antialiased.
    void ring(double cx, double cy, double r0, double r1, Rgba c) {
        for (int y = (int)(cy - r1 - 1); y <= (int)(cy + r1 + 1); y++)
            for (int x = (int)(cx - r1 - 1); x <= (int)(cx + r1 + 1); x++) {
                double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                double k = std::fmin(r1 - d + 0.5, d - r0 + 0.5);
                blend(x, y, c, k > 1 ? 1 : k);
            }
    }
    // A thick line from (x0, y0) to (x1, y1), antialiased.
    void line(double x0, double y0, double x1, double y1, double half, Rgba c) {
        int xa = (int)std::fmin(x0, x1) - (int)half - 2, xb = (int)std::fmax(x0, x1) + (int)half + 2;
        int ya = (int)std::fmin(y0, y1) - (int)half - 2, yb = (int)std::fmax(y0, y1) + (int)half + 2;
        double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int y = ya; y <= yb; y++)
            for (int x = xa; x <= xb; x++) {
                double px_ = x + 0.5, py_ = y + 0.5;
                double t = len2 > 0 ? ((px_ - x0) * dx + (py_ - y0) * dy) / len2 : 0;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                double d = std::hypot(x0 + t * dx - px_, y0 + t * dy - py_);
                blend(x, y, c, half - d + 0.5);
            }
    }
    // Text centred on (cx, cy).
    bool text(const char *face, int size, const char *s, double cx, double cy, Rgba c) {
        TextCoverage t;
        if (!datagen_text_coverage(face, size, s, t)) return false;
        int x0 = (int)std::lround(cx - t.width / 2.0), y0 = (int)std::lround(cy - t.height / 2.0);
        for (int y = 0; y < t.height; y++)
            for (int x = 0; x < t.width; x++) blend(x0 + x, y0 + y, c, t.values[(size_t)y * t.width + x] / 255.0);
        return true;
    }
    std::string png(int channels) const {
        std::vector<uint8_t> bytes((size_t)width * height * channels);
        for (size_t i = 0; i < (size_t)width * height; i++)
            for (int k = 0; k < channels; k++)
                bytes[i * channels + k] = (uint8_t)std::lround(std::fmin(1, std::fmax(0, px[i * 4 + k])) * 255);
        return media_png(width, height, channels, bytes);
    }
};

const char *const SANS = "DejaVuSans.ttf";
const char *const BOLD = "DejaVuSans-Bold.ttf";
const double PI = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// [pictures]
// ---------------------------------------------------------------------------
// 2:1, fitted to cover the screen: the name over a dusk sky and dirt hills.
bool title_picture(Canvas &c) {
    for (int y = 0; y < c.height; y++) {
        double t = (double)y / c.height;
        Rgba sky{0.12 + 0.75 * t, 0.18 + 0.45 * t, 0.38 + 0.2 * t, 1};
        c.rect(0, y, c.width, y + 1, sky);
    }
    c.ring(c.width * 0.72, c.height * 0.62, 0, 60, Rgba{1, 0.85, 0.55, 0.9});
    // Two rows of hills, the far one paler; a take-off ramp in the near one.
    for (int x = 0; x < c.width; x++) {
        double far = c.height * (0.62 + 0.05 * std::sin(x * 0.011) + 0.03 * std::sin(x * 0.037 + 1));
        c.rect(x, far, x + 1, c.height, Rgba{0.45, 0.33, 0.25, 1});
        double u = (double)x / c.width;
        double near = c.height * (0.8 + 0.04 * std::sin(x * 0.02 + 2));
        if (u > 0.15 && u < 0.3) near -= c.height * 0.16 * (u - 0.15) / 0.15;
        else if (u >= 0.3 && u < 0.34) near -= c.height * 0.16 * (0.34 - u) / 0.04;
        c.rect(x, near, x + 1, c.height, Rgba{0.33, 0.22, 0.14, 1});
    }
    // A rider in the air over the ramp: two wheels and a frame.
    double bx = c.width * 0.42, by = c.height * 0.5;
    Rgba dark{0.08, 0.08, 0.1, 1};
    c.ring(bx - 34, by + 10, 12, 19, dark);
    c.ring(bx + 34, by, 12, 19, dark);
    c.line(bx - 34, by + 10, bx, by - 6, 4, dark);
    c.line(bx, by - 6, bx + 34, by, 4, dark);
    c.line(bx - 8, by - 8, bx + 22, by - 14, 7, Rgba{0.85, 0.3, 0.1, 1});
    c.line(bx + 2, by - 16, bx + 10, by - 40, 6, dark);
    c.ring(bx + 12, by - 48, 0, 9, Rgba{0.9, 0.9, 0.9, 1});
    if (!c.text(BOLD, 86, "QUARROW", c.width / 2.0 + 3, c.height * 0.22 + 3, Rgba{0, 0, 0, 0.5})) return false;
    if (!c.text(BOLD, 86, "QUARROW", c.width / 2.0, c.height * 0.22, Rgba{1, 1, 1, 1})) return false;
    return c.text(SANS, 24, "motocross riding and racing", c.width / 2.0, c.height * 0.36, Rgba{1, 0.95, 0.85, 1});
}

// A dial from 0 to 16000 rpm over 270 degrees, 0 at the lower left; red
// above 12000. The needle is the game's.
bool tach_picture(Canvas &c) {
    double cx = c.width / 2.0, cy = c.height / 2.0, r = c.width / 2.0 - 2;
    c.ring(cx, cy, 0, r, Rgba{0.06, 0.06, 0.07, 0.85});
    c.ring(cx, cy, r - 6, r, Rgba{0.75, 0.75, 0.78, 1});
    for (int k = 0; k <= 32; k++) {
        double rpm = k * 500.0;
        double ang = (rpm * 0.000046875 - 0.375) * 2 * PI; // clockwise from straight up
        bool major = k % 4 == 0;
        double r0 = major ? r * 0.72 : r * 0.8, r1 = r * 0.9;
        Rgba col = rpm >= 12000 ? Rgba{0.95, 0.15, 0.1, 1} : Rgba{0.95, 0.95, 0.95, 1};
        c.line(cx + r0 * std::sin(ang), cy - r0 * std::cos(ang), cx + r1 * std::sin(ang), cy - r1 * std::cos(ang),
               major ? 3 : 1.5, col);
        if (major) {
            char label[8];
            std::snprintf(label, sizeof label, "%d", k / 2);
            double rl = r * 0.58;
            if (!c.text(BOLD, 22, label, cx + rl * std::sin(ang), cy - rl * std::cos(ang), col)) return false;
        }
    }
    return c.text(SANS, 14, "x1000 rpm", cx, cy + r * 0.55, Rgba{0.8, 0.8, 0.8, 1});
}

// A 3 x 3 grid of gear numbers: gear index g in column g mod 3, row g div 3.
bool shifter_picture(Canvas &c) {
    const char *const gears[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    double cell = c.width / 3.0;
    for (int g = 0; g < 9; g++) {
        double x0 = (g % 3) * cell, y0 = (g / 3) * cell;
        c.rect(x0 + 6, y0 + 6, x0 + cell - 6, y0 + cell - 6, Rgba{0.1, 0.1, 0.12, 0.9});
        if (!c.text(BOLD, (int)(cell * 0.7), gears[g], x0 + cell / 2, y0 + cell / 2, Rgba{1, 0.8, 0.2, 1}))
            return false;
    }
    return true;
}

// A white board with a black rim, seen on rows 0.1875 .. 0.875.
bool pitboard_picture(Canvas &c) {
    double y0 = c.height * 0.1875, y1 = c.height * 0.875;
    c.rect(4, y0, c.width - 4, y1, Rgba{0.05, 0.05, 0.05, 0.95});
    c.rect(12, y0 + 8, c.width - 12, y1 - 8, Rgba{0.96, 0.96, 0.9, 0.95});
    return true;
}

// The desktop icon: a wheel around a "Q".
bool icon_picture(Canvas &c) {
    double cx = c.width / 2.0;
    c.ring(cx, cx, 0, cx - 1, Rgba{0.85, 0.3, 0.1, 1});
    c.ring(cx, cx, cx * 0.72, cx * 0.86, Rgba{0.1, 0.1, 0.1, 1});
    return c.text(BOLD, (int)(c.width * 0.6), "Q", cx, cx, Rgba{1, 1, 1, 1});
}

}  // namespace

bool datagen_write_hud(const std::string &out) {
    Canvas title(1024, 512, Rgba{0, 0, 0, 1}), tach(256, 256, Rgba{1, 1, 1, 0}), shifter(256, 256, Rgba{1, 1, 1, 0}),
        pitboard(256, 256, Rgba{1, 1, 1, 0}), icon(128, 128, Rgba{1, 1, 1, 0});
    if (!title_picture(title) || !tach_picture(tach) || !shifter_picture(shifter) || !pitboard_picture(pitboard) ||
        !icon_picture(icon))
        return false;
    return datagen_write_file(out + "/title.png", title.png(3)) && datagen_write_file(out + "/tach.png", tach.png(4)) &&
           datagen_write_file(out + "/shifter.png", shifter.png(4)) &&
           datagen_write_file(out + "/pitboard.png", pitboard.png(4)) &&
           datagen_write_file(out + "/quarrow.png", icon.png(4));
}
