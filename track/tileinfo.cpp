// The surface list readers: tileinfo (the surface types with their curves,
// roost and erosion) and the older texturelist (texture names only).
//
// [SECTION] tileinfo
// [SECTION] texturelist
#include "track/surface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/log.h"
#include "track/surface_internal.h"

// ---------------------------------------------------------------------------
// [SECTION] tileinfo
// ---------------------------------------------------------------------------

// Splits text into lines the way a 1024-byte line read does: a line ends
// after "\n" or after 1023 bytes. Returns false at the end.
static bool next_line(const char *text, size_t size, size_t &at, char line[TILEINFO_LINE_SIZE])
{
    // An empty text gives no line at all, and a text ending in "\n" gives no extra empty line
    // after it, because the end test comes before anything is copied.
    if (at >= size)
        return false;
    int len = 0;
    // A line longer than TILEINFO_LINE_SIZE - 1 bytes comes back in pieces of that length; the
    // "\n" stays at the end of the piece it closes, so callers strip it themselves.
    while (at < size && len < TILEINFO_LINE_SIZE - 1) {
        const char c = text[at++];
        line[len++] = c;
        if (c == '\n')
            break;
    }
    line[len] = 0;
    return true;
}

// The surface being described, with the counts the stored arrays hide.
struct SurfaceBuild {
    SurfaceType s;
    // Rows of friction the file gave so far; build_finish sorts only these and hands the count to
    // surface_fill_curves.
    int friction_points; // 0..SURFACE_CURVE_POINTS
    int roll_points;     // 0..SURFACE_CURVE_POINTS
    int roost_slots;     // 0..MAX_ROOST_SLOTS
};

// Run before the first line and after each addtile, so every surface starts from surface_defaults
// with no given points or roost slots.
static void build_reset(SurfaceBuild &b)
{
    surface_defaults(b.s);
    b.friction_points = 0;
    b.roll_points = 0;
    b.roost_slots = 0;
}

// Orders the given points by speed; an entry is swapped only with a strictly
// slower later one.
static void build_finish(SurfaceBuild &b)
{
    // Exchange sort on the speed column. Example with speeds 30, 10, 20: i=0 swaps with 10 (10,
    // 30, 20), i=1 swaps 30 with 20, giving 10, 20, 30.
    SurfaceType &s = b.s;
    for (int i = 0; i < b.friction_points; i++)
        for (int k = i + 1; k < b.friction_points; k++)
            if (s.friction[k][1] < s.friction[i][1])
                for (int c = 0; c < 2; c++) {
                    const float tmp = s.friction[i][c];
                    s.friction[i][c] = s.friction[k][c];
                    s.friction[k][c] = tmp;
                }
    // Roll rows carry their speed in the third column, so that column is the sort key and all
    // three move together.
    for (int i = 0; i < b.roll_points; i++)
        for (int k = i + 1; k < b.roll_points; k++)
            if (s.roll[k][2] < s.roll[i][2])
                for (int c = 0; c < 3; c++) {
                    const float tmp = s.roll[i][c];
                    s.roll[i][c] = s.roll[k][c];
                    s.roll[k][c] = tmp;
                }
    // The curves are filled only after sorting, with the counts of given rows.
    surface_fill_curves(s, b.friction_points, b.roll_points);
}

// The low 8 bits of a truncated real, for any value.
static int low_byte(double v)
{
    // NaN and infinities would pass through fmod as NaN, so they are mapped to 0 first.
    if (!std::isfinite(v))
        return 0;
    // Examples: 300.9 truncates to 300 and gives 44; -1.7 truncates to -1, fmod gives -1, and
    // adding 256 gives 255.
    double r = fmod(trunc(v), 256.0);
    if (r < 0)
        r += 256.0;
    return (int)r;
}

// Vertical tab is not a separator here, so it stays inside a roost token.
static bool roost_separator(char c)
{
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
}

// roost_apply_token works on the index: 0 is the texture, 1 the splash flag, 14 to 17 the colour
// channels and 18 to 21 the fades, so these positions must not shift.
static const char *const ROOST_KEYS[] = {
    "texture=", "splash=", "count=", "dig=", "slip_threshold=", "slow_angle=", "fast_angle=", "slow_speed=",
    "fast_speed=", "size=", "grow=", "drag=", "vscale=", "randomize=", "r=", "g=", "b=", "a=",
    "fade_r=", "fade_g=", "fade_b=", "fade_a=",
};
constexpr int ROOST_KEY_COUNT = (int)(sizeof ROOST_KEYS / sizeof ROOST_KEYS[0]);

static void roost_apply_token(RoostParams &r, const char *token)
{
    int key = 0;
    // A prefix match, the first key that starts the token; the "=" in each key keeps "r=" from
    // matching "randomize=1" and "fade_r=".
    while (key < ROOST_KEY_COUNT && strncmp(token, ROOST_KEYS[key], strlen(ROOST_KEYS[key])) != 0)
        key++;
    if (key == ROOST_KEY_COUNT) {
        message_printf("tileinfo warning: unknown roost parameter '%.40s'\n", token);
        return;
    }
    const char *value = token + strlen(ROOST_KEYS[key]);
    if (key == 0) {
        surface_copy_name(r.texture, sizeof r.texture, value);
        return;
    }
    char *end = nullptr;
    const double v = strtod(value, &end);
    // No number after the key: splash= is ignored silently, every other numeric key warns and
    // keeps its value.
    if (end == value) {
        if (key != 1) {
            // "bad count" etc.: the key without its "=".
            const size_t len = strlen(ROOST_KEYS[key]) - 1;
            message_printf("tileinfo warning: bad %.*s\n", (int)len, ROOST_KEYS[key]);
        }
        return;
    }
    switch (key) {
    // Any nonzero value turns the slot into a splash; zero leaves the kind the caller set.
    case 1: if (v != 0.0) r.kind = RoostSplash; break;
    case 2: r.count = (float)v; break;
    case 3: r.dig = (float)v; break;
    case 4: r.slip_threshold = (float)v; break;
    case 5: r.slow_angle = (float)v; break;
    case 6: r.fast_angle = (float)v; break;
    case 7: r.slow_speed = (float)v; break;
    case 8: r.fast_speed = (float)v; break;
    case 9: r.size = (float)v; break;
    case 10: r.grow = (float)v; break;
    case 11: r.drag = (float)v; break;
    case 12: r.vscale = (float)v; break;
    case 13: r.randomize = (float)v; break;
    // Colour values wrap rather than clamp: "r=300" stores 44 and "r=-1" stores 255.
    case 14: case 15: case 16: case 17: r.color[key - 14] = (uint8_t)low_byte(v); break;
    default: {
        // A rate per second stored as the change per step.
        const int b = low_byte(v / 128.0);
        r.fade[key - 18] = (int8_t)(b >= 128 ? b - 256 : b);
        break;
    }
    }
}

static void roost_parse(RoostParams &r, const char *args)
{
    // Sized like a line, so a token taken from one line fits; longer tokens are cut by the length
    // check below.
    char token[TILEINFO_LINE_SIZE];
    const char *p = args;
    for (;;) {
        while (*p && roost_separator(*p))
            p++;
        if (!*p)
            return;
        int len = 0;
        bool quoted = false;
        // A double quote toggles quoting, so blanks inside quotes stay in the token and the quote
        // marks themselves are dropped: texture="a b" becomes texture=a b. An unclosed quote runs
        // to the end of the line.
        while (*p && (quoted || !roost_separator(*p))) {
            if (*p == '"')
                quoted = !quoted;
            else if (len < (int)sizeof token - 1)
                token[len++] = *p;
            p++;
        }
        token[len] = 0;
        roost_apply_token(r, token);
    }
}

static const char *const ERODE_KEYS[ERODE_PARAMS] = {
    "erode_depth", "erode_lower", "erode_upper", "erode_displacement",
    "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed",
};

static void tileinfo_line(SurfaceBuild &b, char *line, SurfaceType *types, int &count)
{
    char *p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    if (!*p)
        return;
    char *keyword = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
        p++;
    // The character that ended the keyword is kept before it is overwritten, since only a blank or
    // tab means arguments may follow.
    const char end_of_keyword = *p;
    *p = 0;
    char *args = p;
    if (end_of_keyword == ' ' || end_of_keyword == '\t') {
        args = p + 1;
        while (*args == ' ' || *args == '\t')
            args++;
    }
    args[strcspn(args, "\r\n")] = 0;

    SurfaceType &s = b.s;
    // Commits the surface built so far; tileinfo_parse stops at MAX_SURFACE_TYPES, which keeps
    // this write in range. Lines after the last addtile are never committed.
    if (!strcmp(keyword, "addtile")) {
        build_finish(b);
        types[count++] = s;
        build_reset(b);
    } else if (!strcmp(keyword, "texture")) {
        surface_copy_name(s.texture, sizeof s.texture, args);
    } else if (!strcmp(keyword, "friction")) {
        float f, v;
        if (sscanf(args, "%f %f", &f, &v) != 2) {
            message("tileinfo warning: bad friction parameters\n");
        } else if (b.friction_points == SURFACE_CURVE_POINTS) {
            message("tileinfo warning: too many friction points\n");
        } else {
            // Negative friction becomes 0 and a speed below SURFACE_MIN_SPEED is raised to it.
            s.friction[b.friction_points][0] = f > 0.0f ? f : 0.0f;
            s.friction[b.friction_points][1] = v > SURFACE_MIN_SPEED ? v : SURFACE_MIN_SPEED;
            b.friction_points++;
        }
    } else if (!strcmp(keyword, "roll_resist")) {
        float r0, r1, v;
        if (sscanf(args, "%f %f %f", &r0, &r1, &v) != 3) {
            message("tileinfo warning: bad roll_resist parameters\n");
        } else if (b.roll_points == SURFACE_CURVE_POINTS) {
            message("tileinfo warning: too many roll_resist points\n");
        } else {
            s.roll[b.roll_points][0] = r0 > 0.0f ? r0 : 0.0f;
            s.roll[b.roll_points][1] = r1 > 0.0f ? r1 : 0.0f;
            s.roll[b.roll_points][2] = v > SURFACE_MIN_SPEED ? v : SURFACE_MIN_SPEED;
            b.roll_points++;
        }
    } else if (!strcmp(keyword, "roost")) {
        if (b.roost_slots == MAX_ROOST_SLOTS) {
            message("tileinfo warning: too many roost types\n");
        } else {
            RoostParams &r = s.roost[b.roost_slots++];
            // Each roost line starts from roost_defaults as a thrown roost; a nonzero splash= in
            // its arguments switches the kind.
            roost_defaults(r);
            r.kind = RoostThrown;
            roost_parse(r, args);
        }
    } else {
        // An erosion keyword stores into s.erosion at its index in ERODE_KEYS.
        for (int k = 0; k < ERODE_PARAMS; k++)
            if (!strcmp(keyword, ERODE_KEYS[k])) {
                float v;
                if (sscanf(args, "%f", &v) != 1)
                    message_printf("tileinfo warning: bad %s\n", ERODE_KEYS[k]);
                else
                    s.erosion[k] = v;
                return;
            }
        message_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
    }
}

void tileinfo_parse(const char *text, size_t size, SurfaceType *types, int &count)
{
    // Reading stops once MAX_SURFACE_TYPES surfaces are committed, so later lines are not looked
    // at.
    count = 0;
    SurfaceBuild b;
    build_reset(b);
    char line[TILEINFO_LINE_SIZE];
    size_t at = 0;
    while (count < MAX_SURFACE_TYPES && next_line(text, size, at, line))
        tileinfo_line(b, line, types, count);
}

// ---------------------------------------------------------------------------
// [SECTION] texturelist
// ---------------------------------------------------------------------------

void texturelist_parse(const char *text, size_t size, SurfaceType *types, int &count)
{
    count = 0;
    char line[TILEINFO_LINE_SIZE];
    size_t at = 0;
    while (count < MAX_SURFACE_TYPES && next_line(text, size, at, line)) {
        char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')
            p++;
        if (!*p)
            continue;
        float f = 1.0f, r0 = 5.0f, r1 = 15.0f;
        int used = 0;
        char *name = p;
        // The blank before %n lets the name start at its first non-blank character. A failed match
        // may already have written some numbers, hence the reset. Example: "0.8 4 12 dirt" gives
        // friction 0.8, roll 4 and 12, name "dirt"; "2 dirt" converts only one number, so the
        // defaults return and the name is "2 dirt".
        if (sscanf(p, "%f %f %f %n", &f, &r0, &r1, &used) == 3 && used > 0) {
            name = p + used;
        } else {
            f = 1.0f;
            r0 = 5.0f;
            r1 = 15.0f;
        }
        // The line end is not part of the name (a last line may have none).
        size_t len = strlen(name);
        while (len > 0 && (name[len - 1] == '\n' || name[len - 1] == '\r'))
            name[--len] = 0;
        SurfaceType &s = types[count++];
        surface_defaults(s);
        // The texture is stored as "@" followed by the name, the copy limited to the space after
        // the "@".
        s.texture[0] = '@';
        surface_copy_name(s.texture + 1, sizeof s.texture - 1, name);
        // Every row gets the same values; the speed column is 1 in the first row and 0 in all
        // others.
        for (int k = 0; k < SURFACE_CURVE_POINTS; k++) {
            s.friction[k][0] = f;
            s.friction[k][1] = k == 0 ? 1.0f : 0.0f;
            s.roll[k][0] = r0;
            s.roll[k][1] = r1;
            s.roll[k][2] = k == 0 ? 1.0f : 0.0f;
        }
        // Only the first roost slot is marked; its other fields stay as surface_defaults left
        // them.
        s.roost[0].kind = RoostThrown;
    }
}
