// Scenery readers and writers.
//
// [SECTION] lists and helpers
// [SECTION] lighting
// [SECTION] billboards
// [SECTION] shapes, objects and statues
// [SECTION] the object grid
// [SECTION] flaggers
// [SECTION] cameras
#include "track/scenery.h"

#include "files/files.h"
#include "files/log.h"
#include "track/textscan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

//-----------------------------------------------------------------------------
// [SECTION] lists and helpers
//-----------------------------------------------------------------------------

float ground_height_at(const GroundHeight &g, float x, float z) {
    // Without a height callback the ground counts as flat at zero, so every y read as an offset is
    // used as an absolute height.
    return g.height ? g.height(g.context, x, z) : 0.0f;
}

// Makes room for one more element of a growable list.
template <typename T> static T *list_push(T *&items, int &count, int &capacity) {
    // Capacity doubles from 16 (16, 32, 64, ...), keeping pushes cheap on average; the copy moves
    // every element, so a pointer from an earlier push must not be kept across a later one.
    if (count == capacity) {
        int cap = capacity > 0 ? capacity * 2 : 16;
        T *grown = (T *)mem_alloc(sizeof(T) * (size_t)cap);
        if (count > 0) memcpy(grown, items, sizeof(T) * (size_t)count);
        free(items);
        items = grown;
        capacity = cap;
    }
    T *item = &items[count++];
    // The new element is zeroed, so callers only fill the fields they use.
    memset(item, 0, sizeof *item);
    return item;
}

void scenery_init(Scenery &s) {
    // Zeroing leaves every list null with zero count and capacity, which list_push and
    // scenery_free both rely on.
    memset(&s, 0, sizeof s);
    lighting_defaults(s.lighting);
    // -1 in gate_camera marks a gate with no track camera; cameras_parse fills entries and resets
    // those naming cameras that never came.
    for (int i = 0; i < GATE_CAMERA_TABLE; i++) s.gate_camera[i] = -1;
}

void scenery_free(Scenery &s) {
    free(s.billboards);
    free(s.objects);
    // Each loaded shape owns its sphere array, freed before the table is reset; the final
    // scenery_init leaves s ready to be filled again.
    for (int i = 0; i < s.shape_count; i++) free(s.shapes[i].spheres);
    free(s.grid_items);
    free(s.grid_reach);
    free(s.course_flaggers);
    scenery_init(s);
}

static bool is_blank(char c) {
    // Matches the whitespace characters of the C locale without depending on the current locale.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

//-----------------------------------------------------------------------------
// [SECTION] lighting
//-----------------------------------------------------------------------------

static const char *const SKY_DEFAULTS[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                      "@sky-u.ppm"};
// Key i selects sky face i, so SKY_KEYS and SKY_DEFAULTS must stay in the same face order.
static const char *const SKY_KEYS[SKY_FACES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};

static void vec3_set(float v[3], float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void lighting_defaults(Lighting &l) {
    // Zeroing first leaves sky names null and flares and fog off, so lighting_finish can tell
    // which sky faces the file never named.
    memset(&l, 0, sizeof l);
    const float c = 0.57735026f; // (1, 1, 1) normalised
    vec3_set(l.sun_vector, c, c, c);
    vec3_set(l.sun_color, 1, 1, 1);
    vec3_set(l.ambient, 0.5f, 0.5f, 0.5f);
    vec3_set(l.global_ambient, 0.2f, 0.2f, 0.2f);
    l.near_plane = 0.25f;
    l.far_plane = 5000.0f;
}

static bool lighting_vec3(const char *value, float out[3]) {
    float v[3];
    // Scanning into a temporary keeps out unchanged unless all three bracketed numbers are read:
    // "[1 0.5 0]" fills it, "[1 0.5]" leaves it as it was.
    if (sscanf(value, " [ %f %f %f ] ", &v[0], &v[1], &v[2]) != 3) return false;
    memcpy(out, v, sizeof v);
    return true;
}

// Applies one "key value" line; false for an unknown key.
static bool lighting_line(Lighting &l, const char *key, const char *value) {
    for (int i = 0; i < SKY_FACES; i++) {
        if (strcmp(key, SKY_KEYS[i]) == 0) {
            // An empty value keeps the sky face unchanged yet still counts as a known key, so
            // reading carries on.
            if (value[0]) l.sky[i] = intern(value);
            return true;
        }
    }
    if (strcmp(key, "sun_vector") == 0) {
        float v[3];
        if (lighting_vec3(value, v)) {
            // A zero or broken vector has no direction: the sun stays where it was.
            float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // Example: "[0 2 0]" has length 2 and becomes (0, 1, 0); "[0 0 0]" leaves the previous
            // direction.
            if (len > 0.0f && std::isfinite(len)) vec3_set(l.sun_vector, v[0] / len, v[1] / len, v[2] / len);
        }
    } else if (strcmp(key, "sun_color") == 0) {
        lighting_vec3(value, l.sun_color);
    } else if (strcmp(key, "ambient") == 0) {
        lighting_vec3(value, l.ambient);
    } else if (strcmp(key, "global_ambient") == 0) {
        lighting_vec3(value, l.global_ambient);
    } else if (strcmp(key, "sky_env") == 0) {
        if (value[0]) l.sky_env = intern(value);
    } else if (strcmp(key, "flare_element") == 0) {
        FlareElement e;
        char texture[SCENERY_NAME_SIZE];
        // Elements collect in l.building until a flare_point or flare_vector line places them;
        // elements beyond MAX_FLARE_ELEMENTS are dropped without a message.
        if (sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.a, &e.b, &e.color[0], &e.color[1], &e.color[2],
                   &e.size, texture) == 7 &&
            l.building.element_count < MAX_FLARE_ELEMENTS) {
            e.texture = intern(texture);
            l.building.elements[l.building.element_count++] = e;
        }
    } else if (strcmp(key, "flare_point") == 0 || strcmp(key, "flare_vector") == 0) {
        float v[3];
        if (lighting_vec3(value, v)) {
            if (l.flare_count < MAX_FLARES) {
                Flare &f = l.flares[l.flare_count++];
                // The flare takes every element gathered so far; its position and kind come from
                // this line.
                f = l.building;
                memcpy(f.where, v, sizeof v);
                f.is_point = strcmp(key, "flare_point") == 0;
            }
            // The gathered elements are cleared even when the flare table is full, so the next
            // flare starts empty rather than inheriting them.
            memset(&l.building, 0, sizeof l.building);
        }
    } else if (strcmp(key, "fog") == 0) {
        float c[3], d;
        if (sscanf(value, " [ %f %f %f ] %f ", &c[0], &c[1], &c[2], &d) == 4) {
            // Fog is switched on only by a complete line of colour and density; a malformed fog
            // line leaves it as it was.
            l.fog = true;
            memcpy(l.fog_color, c, sizeof c);
            l.fog_density = d;
        }
    } else if (strcmp(key, "dynamic_lighting") == 0) {
        int on;
        // Any positive number turns dynamic lighting on; zero or a negative number turns it off.
        if (sscanf(value, "%d", &on) == 1) l.dynamic_lighting = on > 0;
    } else if (strcmp(key, "near_plane") == 0) {
        float v;
        if (sscanf(value, "%f", &v) == 1) l.near_plane = v;
    } else if (strcmp(key, "far_plane") == 0) {
        float v;
        if (sscanf(value, "%f", &v) == 1) l.far_plane = v;
    } else {
        return false;
    }
    return true;
}

static void lighting_finish(Lighting &l) {
    // Clamps near to [1/1024, 0.875] and far to [near, 1048576]; e.g. near 0 becomes 1/1024, and
    // far 0.1 with near 0.25 becomes 0.25.
    if (!(l.near_plane >= 1.0f / 1024.0f)) l.near_plane = 1.0f / 1024.0f; // also catches NaN
    if (l.near_plane > 0.875f) l.near_plane = 0.875f;
    if (!(l.far_plane >= l.near_plane)) l.far_plane = l.near_plane;
    if (l.far_plane > 1048576.0f) l.far_plane = 1048576.0f;
    for (int i = 0; i < SKY_FACES; i++)
        if (!l.sky[i]) l.sky[i] = intern(SKY_DEFAULTS[i]);
    if (!l.sky_env) l.sky_env = intern("@sky-env.ppm");
}

void lighting_parse(Lighting &l, const char *text, size_t size) {
    TextScan s;
    text_scan_init(s, text, size);
    char line[SCENERY_NAME_SIZE];
    while (text_scan_line(s, line, sizeof line)) {
        char *p = line;
        while (is_blank(*p)) p++;
        if (!*p) continue;
        char *key = p;
        while (*p && !is_blank(*p)) p++;
        if (*p) *p++ = 0;
        while (is_blank(*p)) p++;
        char *value = p;
        size_t len = strlen(value);
        while (len > 0 && is_blank(value[len - 1])) value[--len] = 0;
        if (!lighting_line(l, key, value)) {
            // An unknown key ends reading: settings from earlier lines stay, later lines are not
            // read.
            message_printf("Error reading lighting: Unknown identifier '%.950s'\n", key);
            break;
        }
    }
    text_scan_close(s);
    // Runs even after an unknown key, so the clamps and sky defaults always apply to what was
    // read.
    lighting_finish(l);
}

void lighting_load(Lighting &l, const char *path) {
    // Defaults are restored first, so nothing from a previous load survives; a missing file still
    // goes through lighting_finish and so gets sky names.
    lighting_defaults(l);
    TextFile tf;
    if (!text_file_read(tf, path)) {
        lighting_finish(l);
        return;
    }
    lighting_parse(l, tf.data, tf.size);
    text_file_free(tf);
}

//-----------------------------------------------------------------------------
// [SECTION] billboards
//-----------------------------------------------------------------------------

// A texture name may start with a tint "#rrggbb#".
static void billboard_texture(Billboard &b, const char *name) {
    unsigned int rgb = 0;
    b.color[0] = b.color[1] = b.color[2] = b.color[3] = 255;
    // Needs '#' at index 0 and 7: "#ff8000#cone.ppm" gives colour (255, 128, 0), alpha 255 and
    // texture "cone.ppm"; without a tint every channel stays 255.
    if (name[0] == '#' && strlen(name) >= 8 && name[7] == '#' && sscanf(name, "#%x#", &rgb) == 1) {
        b.color[0] = (unsigned char)(rgb >> 16);
        b.color[1] = (unsigned char)(rgb >> 8);
        b.color[2] = (unsigned char)rgb;
        b.tinted = true;
        name += 8;
    }
    b.texture = intern(name);
}

void billboards_parse(Scenery &s, const char *text, size_t size, const GroundHeight &ground) {
    TextScan sc;
    text_scan_init(sc, text, size);
    for (;;) {
        float x, y, z, w, h;
        char name[SCENERY_NAME_SIZE];
        // Reading stops at the first entry that does not match, keeping those already read.
        if (text_scan_format(sc, 6, " [ %f %f %f ] %f %f %1023s ", &x, &y, &z, &w, &h, name) != 6) break;
        Billboard *b = list_push(s.billboards, s.billboard_count, s.billboard_capacity);
        b->position[0] = x;
        // y is an offset above the ground at (x, z); it is kept in y_offset so billboards_save
        // writes the offset, not the absolute height.
        b->position[1] = ground_height_at(ground, x, z) + y;
        b->position[2] = z;
        b->y_offset = y;
        b->width = w;
        b->height = h;
        billboard_texture(*b, name);
    }
    text_scan_close(sc);
}

int billboards_save(const Scenery &s, const char *path) {
    FileHandle *f = file_open(path, "wb");
    if (!f) {
        message("Can't open 'billboards'\n");
        return 0;
    }
    for (int i = 0; i < s.billboard_count; i++) {
        const Billboard &b = s.billboards[i];
        // Writing y_offset rather than position[1] means a reload adds the ground again and lands
        // at the same height; a tint goes back in the "#rrggbb#" form billboard_texture reads.
        file_printf(f, "[%f %f %f] %f %f ", b.position[0], b.y_offset, b.position[2], b.width, b.height);
        if (b.tinted)
            file_printf(f, "#%02x%02x%02x#%s\n", b.color[0], b.color[1], b.color[2], b.texture);
        else
            file_printf(f, "%s\n", b.texture);
    }
    file_close(f);
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] shapes, objects and statues
//-----------------------------------------------------------------------------

bool shape_parse(SceneryShape &sh, const char *text, size_t size) {
    TextScan s;
    text_scan_init(s, text, size);
    int n = 0;
    bool ok = text_scan_int(s, n) && n >= 0;
    // Each number needs at least one character and a separator: a count the
    // text cannot hold is refused before anything is allocated.
    if (ok && (size_t)n > size / 14 + 1) ok = false;
    ShapeSphere *spheres = nullptr;
    float bound = 0.0f;
    if (ok && n > 0) {
        spheres = (ShapeSphere *)mem_alloc(sizeof(ShapeSphere) * (size_t)n);
        for (int i = 0; i < n && ok; i++) {
            ShapeSphere &p = spheres[i];
            ok = text_scan_format(s, 7, "%f %f %f %f %f %f %f", &p.centre[0], &p.centre[1], &p.centre[2],
                                  &p.radius, &p.friction, &p.stiffness, &p.damping) == 7;
            if (!ok) break;
            // The bound is the farthest reach of any sphere from the shape's origin, centre
            // distance plus radius; with no spheres it stays 0.
            float r = sqrtf(p.centre[0] * p.centre[0] + p.centre[1] * p.centre[1] + p.centre[2] * p.centre[2]) +
                      p.radius;
            if (r > bound) bound = r;
        }
    }
    text_scan_close(s);
    if (!ok) {
        // On failure the partial array is freed and sh left untouched, so the caller never sees
        // half a shape.
        free(spheres);
        return false;
    }
    sh.spheres = spheres;
    sh.sphere_count = n;
    sh.bounding_radius = bound;
    return true;
}

// The index of the named shape, loading it on first use; -1 when the file
// yields no shape (the warning is shown for every object that asks for it).
static int scenery_shape(Scenery &s, const char *name) {
    const char *key = intern(name);
    // Interned names are compared by pointer, so each shape file loads once and is shared by every
    // object that names it.
    for (int i = 0; i < s.shape_count; i++)
        if (s.shapes[i].name == key) return i;
    SceneryShape sh;
    memset(&sh, 0, sizeof sh);
    TextFile tf;
    bool ok = text_file_read(tf, key);
    if (ok) {
        ok = shape_parse(sh, tf.data, tf.size);
        text_file_free(tf);
    }
    // A failed load is not recorded, so each later object naming the same file reads it again and
    // warns again.
    if (!ok) {
        message_printf("Warning: missing shape file %.900s", key);
        return -1;
    }
    // With the table full the parsed shape is released and the object gets no shape, without a
    // message.
    if (s.shape_count >= MAX_TRACK_SHAPES) {
        free(sh.spheres);
        return -1;
    }
    sh.name = key;
    s.shapes[s.shape_count] = sh;
    return s.shape_count++;
}

static bool name_opens(const char *name) {
    FileHandle *f = file_open(name, "rb");
    if (!f) return false;
    file_close(f);
    return true;
}

// Looks for a map (suffix "_norm" or "_spec") beside the texture, then
// beside the model: the name's extension (or a "-repeat" plus extension
// ending) replaced by the suffix and each image extension.
static const char *object_find_map(const char *texture, const char *model, const char *suffix) {
    static const char *const exts[3] = {".seq", ".png", ".ppm"};
    const char *bases[2] = {texture, model};
    for (int b = 0; b < 2; b++) {
        const char *name = bases[b];
        if (!name) continue;
        const char *dot = strrchr(name, '.');
        const char *slash = strrchr(name, '/');
        // A name without an extension, or whose last dot lies in a directory part, gives no
        // candidates for that base.
        if (!dot || (slash && dot < slash)) continue;
        size_t stem = (size_t)(dot - name);
        // "-repeat" is recognised only on the texture and is kept after the suffix: texture
        // "rock-repeat.png" with "_norm" tries "rock_norm-repeat.seq", ".png", ".ppm", then model
        // "rock.jm" tries "rock_norm.seq" and so on.
        bool repeat = b == 0 && stem >= 7 && strncmp(dot - 7, "-repeat", 7) == 0;
        if (repeat) stem -= 7;
        for (const char *ext : exts) {
            char candidate[FILE_PATH_MAX];
            // A candidate too long for the buffer is skipped rather than tried truncated.
            if (snprintf(candidate, sizeof candidate, "%.*s%s%s%s", (int)stem, name, suffix, repeat ? "-repeat" : "",
                         ext) >= (int)sizeof candidate)
                continue;
            // A map counts as found when the file opens; the first hit, texture before model and
            // .seq before .png before .ppm, wins.
            if (name_opens(candidate)) return intern(candidate);
        }
    }
    return nullptr;
}

int scenery_add_object(Scenery &s, const char *model, const char *texture, const char *shape, float x, float y,
                       float z, float heading, const GroundHeight &ground, bool from_statues,
                       const SceneryOptions &opt) {
    SceneryObject *o = list_push(s.objects, s.object_count, s.object_capacity);
    // The index is taken before the shape loads; it stays the object's index because objects are
    // only appended.
    int index = s.object_count - 1;
    o->model = model ? intern(model) : nullptr;
    o->texture = texture ? intern(texture) : nullptr;
    o->shape_name = shape ? intern(shape) : nullptr;
    o->position[0] = x;
    o->position[1] = ground_height_at(ground, x, z) + y;
    o->position[2] = z;
    o->y_offset = y;
    o->heading = heading;
    float c = cosf(heading), sn = sinf(heading);
    // A rotation about the vertical axis by heading; heading 0 gives the identity, and the heading
    // itself is kept for statues_save.
    const float rot[9] = {c, 0, sn, 0, 1, 0, -sn, 0, c};
    memcpy(o->rotation, rot, sizeof rot);
    o->from_statues = from_statues;
    // Maps are looked for only with normal mapping on; otherwise both stay null from the zeroed
    // element.
    if (opt.normal_mapping && (o->texture || o->model)) {
        o->normal_map = object_find_map(o->texture, o->model, "_norm");
        o->specular_map = object_find_map(o->texture, o->model, "_spec");
    }
    // Loading the shape may grow nothing but the shape table, so o stays valid.
    o->shape = o->shape_name ? scenery_shape(s, o->shape_name) : -1;
    return index;
}

static const char *statue_name(const char *name) {
    // The word "null" in a statue line means the object has no model, texture or shape in that
    // place.
    return strcmp(name, "null") == 0 ? nullptr : name;
}

void statues_parse(Scenery &s, const char *text, size_t size, const GroundHeight &ground,
                   const SceneryOptions &opt) {
    TextScan sc;
    text_scan_init(sc, text, size);
    for (;;) {
        float x, y, z, a;
        char model[SCENERY_NAME_SIZE], texture[SCENERY_NAME_SIZE], shape[SCENERY_NAME_SIZE];
        if (text_scan_format(sc, 7, " [ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &a, model, texture,
                             shape) != 7)
            break;
        scenery_add_object(s, statue_name(model), statue_name(texture), statue_name(shape), x, y, z, a, ground, true,
                           opt);
    }
    text_scan_close(sc);
}

int statues_save(const Scenery &s, const char *path) {
    FileHandle *f = file_open(path, "wb");
    if (!f) {
        message("Can't open 'statues'\n");
        return 0;
    }
    for (int i = 0; i < s.object_count; i++) {
        const SceneryObject &o = s.objects[i];
        // Only objects read from a statues file are written back; objects added by other callers
        // are left out.
        if (!o.from_statues) continue;
        // Writes y_offset and "null" for an absent name, the form statues_parse reads.
        file_printf(f, "[%f %f %f] %f %s %s %s\n", o.position[0], o.y_offset, o.position[2], o.heading,
                    o.model ? o.model : "null", o.texture ? o.texture : "null", o.shape_name ? o.shape_name : "null");
    }
    file_close(f);
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] the object grid
//-----------------------------------------------------------------------------

// The grid spans the central three quarters of the terrain; the outer cells
// also take everything beyond.
int object_grid_cell(float coord, float extent) {
    // The central three quarters map onto v from 0 to 8: coord 0.125·extent gives 0, 0.5·extent
    // gives 0.375·8·4/3 = 4, 0.875·extent gives 8.
    double v = 8.0 * ((double)coord / (double)extent - 0.125) * 4.0 / 3.0;
    v = floor(v);
    // A negated test so that NaN, which fails every comparison, also lands in cell 0.
    if (!(v >= 0.0)) return 0; // below the grid, or not a number
    if (v > OBJECT_GRID - 1) return OBJECT_GRID - 1;
    return (int)v;
}

struct GridSpan {
    int c0, c1, r0, r1;
};

static GridSpan object_grid_span(const Scenery &s, const SceneryObject &o, float extent) {
    // An object without a shape covers only the cell of its position; with one it covers every
    // cell its bounding square of half side r touches.
    float r = o.shape >= 0 ? s.shapes[o.shape].bounding_radius : 0.0f;
    GridSpan g;
    g.c0 = object_grid_cell(o.position[0] - r, extent);
    g.c1 = object_grid_cell(o.position[0] + r, extent);
    g.r0 = object_grid_cell(o.position[2] - r, extent);
    g.r1 = object_grid_cell(o.position[2] + r, extent);
    return g;
}

void object_grid_build(Scenery &s, float extent) {
    free(s.grid_items);
    free(s.grid_reach);
    s.grid_items = nullptr;
    s.grid_reach = nullptr;
    s.grid_item_count = 0;
    // A counting sort: this pass counts entries per cell, the prefix sum below gives each cell's
    // start, and a second pass fills grid_items, so cell k lists grid_items[grid_first[k]] up to
    // grid_first[k + 1].
    int counts[OBJECT_GRID * OBJECT_GRID] = {};
    for (int i = 0; i < s.object_count; i++) {
        GridSpan g = object_grid_span(s, s.objects[i], extent);
        for (int r = g.r0; r <= g.r1; r++)
            for (int c = g.c0; c <= g.c1; c++) counts[r * OBJECT_GRID + c]++;
    }
    s.grid_first[0] = 0;
    // grid_first therefore needs OBJECT_GRID * OBJECT_GRID + 1 entries, the last being the total.
    for (int k = 0; k < OBJECT_GRID * OBJECT_GRID; k++) s.grid_first[k + 1] = s.grid_first[k] + counts[k];
    s.grid_item_count = s.grid_first[OBJECT_GRID * OBJECT_GRID];
    // With no entries both lists stay null and every cell is empty.
    if (s.grid_item_count == 0) return;
    s.grid_items = (int *)mem_alloc(sizeof(int) * (size_t)s.grid_item_count);
    int fill[OBJECT_GRID * OBJECT_GRID];
    memcpy(fill, s.grid_first, sizeof fill);
    // This pass must give the same spans as the counting pass; it does because no position or
    // shape changes in between.
    for (int i = 0; i < s.object_count; i++) {
        GridSpan g = object_grid_span(s, s.objects[i], extent);
        for (int r = g.r0; r <= g.r1; r++)
            for (int c = g.c0; c <= g.c1; c++) s.grid_items[fill[r * OBJECT_GRID + c]++] = i;
    }
    // grid_reach runs parallel to grid_items, copying position and radius per entry so a cell can
    // be tested without reading the objects.
    s.grid_reach = (ObjectReach *)mem_alloc(sizeof(ObjectReach) * (size_t)s.grid_item_count);
    for (int k = 0; k < s.grid_item_count; k++) {
        const SceneryObject &o = s.objects[s.grid_items[k]];
        ObjectReach &q = s.grid_reach[k];
        memcpy(q.position, o.position, sizeof q.position);
        // Only an object with a valid shape index is solid; others get radius 0.
        q.solid = o.shape >= 0 && o.shape < s.shape_count;
        q.radius = q.solid ? s.shapes[o.shape].bounding_radius : 0.0f;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] flaggers
//-----------------------------------------------------------------------------

// Reads up to `count` texture names; returns how many were read.
static int flagger_textures(TextScan &sc, Flagger &f, int count) {
    for (int i = 0; i < count; i++) {
        char name[SCENERY_NAME_SIZE];
        // Stops at the first missing name; texture_count then tells how many were read.
        if (text_scan_format(sc, 1, " %1023s ", name) != 1) return i;
        f.textures[i] = intern(name);
        f.texture_count = i + 1;
    }
    return count;
}

static void flagger_ground(Flagger &f, const GroundHeight &ground, bool walk) {
    f.point[1] += ground_height_at(ground, f.point[0], f.point[2]);
    // Heights are offsets above the ground at each point's own (x, z); only the start flagger has
    // a second point to adjust.
    if (walk) f.point_b[1] += ground_height_at(ground, f.point_b[0], f.point_b[2]);
}

void flaggers_parse(Scenery &s, const char *text, size_t size, const GroundHeight &ground, int gate_count) {
    TextScan sc;
    text_scan_init(sc, text, size);
    Flagger f;
    memset(&f, 0, sizeof f);
    for (int i = 0; i < 4; i++) f.gates[i] = -1;
    // The start flagger comes first (two points, size, walk time, five textures), then the finish
    // flagger (one point, size, four textures), then course flaggers; each part is read only when
    // everything before it was complete.
    if (text_scan_format(sc, 9, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &f.point[0], &f.point[1], &f.point[2],
                         &f.point_b[0], &f.point_b[1], &f.point_b[2], &f.width, &f.height, &f.walk_time) != 9) {
        text_scan_close(sc);
        return;
    }
    flagger_ground(f, ground, true);
    // The start flagger is kept even when its textures fall short; only the rest of the file goes
    // unread.
    s.start_flagger = f;
    s.has_start_flagger = true;
    if (flagger_textures(sc, s.start_flagger, 5) < 5) {
        text_scan_close(sc);
        return;
    }

    memset(&f, 0, sizeof f);
    for (int i = 0; i < 4; i++) f.gates[i] = -1;
    if (text_scan_format(sc, 5, " [ %f %f %f ] %f %f ", &f.point[0], &f.point[1], &f.point[2], &f.width,
                         &f.height) != 5) {
        text_scan_close(sc);
        return;
    }
    flagger_ground(f, ground, false);
    s.finish_flagger = f;
    s.has_finish_flagger = true;
    if (flagger_textures(sc, s.finish_flagger, 4) < 4) {
        text_scan_close(sc);
        return;
    }

    for (;;) {
        memset(&f, 0, sizeof f);
        if (text_scan_format(sc, 9, " [ %f %f %f ] %f %f %d %d %d %d", &f.point[0], &f.point[1], &f.point[2], &f.width,
                             &f.height, &f.gates[0], &f.gates[1], &f.gates[2], &f.gates[3]) != 9)
            break;
        for (int i = 0; i < 4; i++) {
            // Gate indices are clamped to [-1, gate_count - 1]: with gate_count 10, 15 becomes 9
            // and -5 becomes -1; with no gates every index becomes -1.
            if (f.gates[i] > gate_count - 1) f.gates[i] = gate_count - 1;
            if (f.gates[i] < -1) f.gates[i] = -1;
        }
        flagger_ground(f, ground, false);
        // The flagger is stored before its two textures are read, so one with missing textures is
        // kept with fewer and ends the list.
        Flagger *c = list_push(s.course_flaggers, s.course_flagger_count, s.course_flagger_capacity);
        *c = f;
        if (flagger_textures(sc, *c, 2) < 2) break;
    }
    text_scan_close(sc);
}

//-----------------------------------------------------------------------------
// [SECTION] cameras
//-----------------------------------------------------------------------------

void cameras_parse(Scenery &s, const char *text, size_t size, const GroundHeight &ground, int debug_level) {
    TextScan sc;
    text_scan_init(sc, text, size);
    char line[SCENERY_NAME_SIZE];
    // fov and autofovsize set values for the next addcamera only; each added camera resets them to
    // 90 and 0.
    float fov = 90.0f, framing = 0.0f;
    bool overflow_said = false;
    while (text_scan_line(sc, line, sizeof line)) {
        char word[16];
        int used = 0;
        // A line is dispatched on its first word of at most 15 characters; a line without a word,
        // or with an unknown word, is ignored.
        if (sscanf(line, " %15s%n", word, &used) != 1) continue;
        const char *rest = line + used;
        float v[3];
        if (strcmp(word, "fov") == 0) {
            if (sscanf(rest, "%f", &v[0]) == 1) fov = fabsf(v[0]);
        } else if (strcmp(word, "autofovsize") == 0) {
            if (sscanf(rest, "%f", &v[0]) == 1) framing = fabsf(v[0]);
        } else if (strcmp(word, "gate") == 0) {
            int gate, n;
            // Each listed gate is mapped to the camera the next addcamera will add; reading stops
            // at the first non-number or a gate outside the table.
            while (sscanf(rest, "%d%n", &gate, &n) == 1 && gate >= 0 && gate < GATE_CAMERA_TABLE) {
                s.gate_camera[gate] = s.camera_count;
                rest += n;
            }
        } else if (strcmp(word, "addcamera") == 0) {
            if (sscanf(rest, "%f %f %f", &v[0], &v[1], &v[2]) != 3) continue;
            if (s.camera_count >= MAX_TRACK_CAMERAS) {
                // The overflow is logged once per call; later addcamera lines are dropped quietly.
                if (!overflow_said) log_printf("More than %d track cameras; the rest are ignored\n", MAX_TRACK_CAMERAS);
                overflow_said = true;
                continue;
            }
            TrackCamera &c = s.cameras[s.camera_count++];
            memset(&c, 0, sizeof c);
            c.position[0] = v[0];
            // The camera's y is an offset above the ground at its (x, z).
            c.position[1] = ground_height_at(ground, v[0], v[2]) + v[1];
            c.position[2] = v[2];
            c.fov = fov;
            c.framing = framing;
            fov = 90.0f;
            framing = 0.0f;
        }
    }
    text_scan_close(sc);
    // A gate may name a camera that never came: it has none.
    for (int i = 0; i < GATE_CAMERA_TABLE; i++)
        if (s.gate_camera[i] >= s.camera_count) s.gate_camera[i] = -1;
    if (debug_level >= 1) log_printf("%d cameras found\n", s.camera_count);
}

void cameras_load(Scenery &s, const char *path, const GroundHeight &ground, int debug_level) {
    TextFile tf;
    if (!text_file_read(tf, path)) {
        // A missing file leaves the cameras as they were and still reports their count at debug
        // level 1.
        if (debug_level >= 1) log_printf("%d cameras found\n", s.camera_count);
        return;
    }
    cameras_parse(s, tf.data, tf.size, ground, debug_level);
    text_file_free(tf);
}
