// Bikes and riders: loading a catalogue bike's look and drawing it posed.
//
// Sections:
//   [loading]   models, maps, the plate
//   [drawing]   placement, opaque pass, chrome pass
#include "render/gl_bike.h"

#include "render/image.h"

#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// [loading]
// ---------------------------------------------------------------------------
struct PartFile {
    int file;   // BikeFile
    int group;  // BikeGroup
    int body;   // PoseBody it is drawn at (the head: PoseRider, placed by the neck)
};
// Indexed by BikePart.
constexpr PartFile PART_FILES[BIKE_PARTS] = {
    {FileFrameModel, GroupBike, PoseFrame},          {FileForkUpperModel, GroupBike, PoseForkUpper},
    {FileForkLowerModel, GroupBike, PoseForkLower},  {FileSwingarmModel, GroupBike, PoseSwingarm},
    {FileFrontWheelModel, GroupWheels, PoseFrontWheel}, {FileRearWheelModel, GroupWheels, PoseRearWheel},
    {FileRiderBodyModel, GroupBody, PoseRider},      {FileRiderBodyFpModel, GroupBody, PoseRider},
    {FileRiderHeadModel, GroupHead, PoseRider},      {FileFrontPlateModel, GroupPlate, PoseForkUpper},
    {FileSidePlatesModel, GroupPlate, PoseFrame},    {FileRiderPlateModel, GroupPlate, PoseRider},
};

// A plate colour from a graphics texture's option text, e.g.
// "[numberbackground:1,1,1]"; `colour` keeps its value when absent.
void plate_colour(const char *options, const char *key, float colour[3]) {
    const char *at = options ? std::strstr(options, key) : nullptr;
    float c[3];
    if (at && std::sscanf(at + std::strlen(key), "%f,%f,%f", &c[0], &c[1], &c[2]) == 3)
        for (int k = 0; k < 3; k++) colour[k] = c[k] < 0 ? 0 : c[k] > 1 ? 1 : c[k];
}

}  // namespace

void bike_look_load(BikeLook &l, GlDrawing &gl, const BikeModel &m, const char *number, const char *bike_texture) {
    std::memset(&l, 0, sizeof l);
    l.model = &m;
    l.textures[GroupBike] = bike_texture ? bike_texture : m.files[FileBikeTexture];
    l.textures[GroupWheels] = m.files[FileWheelTexture];
    l.textures[GroupHead] = m.files[FileRiderHeadTexture];
    l.textures[GroupBody] = m.files[FileRiderBodyTexture];
    for (int g = 0; g < GroupPlate; g++) {
        const char *t = l.textures[g];
        if (!t || !*t) continue;
        l.colour[g] = texture_load(gl.textures, t);
        l.opaque[g] = l.colour[g] && !texture_has_alpha(l.colour[g]);
        l.normal[g] = texture_companion(gl.textures, gl.shaders, t, nullptr, "_norm");
        l.specular[g] = texture_companion(gl.textures, gl.shaders, t, nullptr, "_spec");
    }
    for (int k = 0; k < BIKE_PARTS; k++) {
        l.names[k] = m.files[PART_FILES[k].file];
        l.models[k] = *l.names[k] ? model_load(gl.models, l.names[k]) : nullptr;
    }
    std::snprintf(l.number, sizeof l.number, "%s", number ? number : "");
    float background[3] = {1, 1, 1}, foreground[3] = {0, 0, 0};
    const char *options = l.colour[GroupBike] ? texture_options(gl.textures, l.colour[GroupBike]) : nullptr;
    plate_colour(options, "[numberbackground:", background);
    plate_colour(options, "[numberforeground:", foreground);
    Image plate{};
    image_number_plate(l.number, background, foreground, glyph_source_builtin(), plate);
    l.plate = texture_create(gl.textures, plate, 0, 0);
    image_free(plate);
    // The stock rider is modelled around the first catalogue bike.
    rider_rest_skeleton(bike_catalogue()[0], l.rest);
}

void bike_look_release(BikeLook &l) {
    if (l.plate) glDeleteTextures(1, &l.plate);
    l.plate = 0;
    l.model = nullptr;
}

namespace {

// ---------------------------------------------------------------------------
// [drawing]
// ---------------------------------------------------------------------------
// Row-by-row rotation into the column-by-column one the drawer takes.
void columns_of(const float rows[9], float cols[9]) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) cols[c * 3 + r] = rows[r * 3 + c];
}

// Where each part goes this frame: position and rotation (column by column).
struct PartPlace {
    float pos[BIKE_PARTS][3];
    float rot[BIKE_PARTS][9];
};

void place_parts(const BikePose &p, PartPlace &out) {
    for (int k = 0; k < BIKE_PARTS; k++) {
        int body = PART_FILES[k].body;
        std::memcpy(out.pos[k], p.position[body], sizeof out.pos[k]);
        columns_of(p.rotation[body], out.rot[k]);
    }
    float head[9];
    rider_head_rotation(p, head);
    columns_of(head, out.rot[LookHead]);
    std::memcpy(out.pos[LookHead], p.points[PoseHead], sizeof out.pos[LookHead]);
}

bool skinned(int part) { return part == LookRiderBody || part == LookRiderBodyFirstPerson || part == LookRiderPlate; }

}  // namespace

bool bike_part_drawn(int part, int body_part, int view_mode, bool chrome, bool whole_bike) {
    const bool reduced = view_mode != 0 && !whole_bike;
    switch (part) {
    case LookRiderBody:
    case LookRiderBodyFirstPerson: return part == body_part && view_mode != 1;
    case LookHead:
    case LookRiderPlate: return view_mode == 0;
    case LookSwingarm:
    case LookRearWheel: return !reduced;
    case LookForkLower:
    case LookFrontWheel: return !(reduced && chrome);
    default: return true;
    }
}

void bike_look_draw(GlDrawing &gl, const BikeLook &l, const BikePose &pose, const RiderDraw &d) {
    if (!l.model) return;
    // A rider crouched onto the bars is drawn leaning back off them.
    BikePose p = pose;
    rider_bar_tilt(*l.model, p);
    PartPlace place;
    place_parts(p, place);
    static ModelBone bones[RIDER_BONE_COUNT];
    rider_bones(l.rest, p, bones);
    // The first-person body stands in for the body only where the bike has one.
    int body_part = d.view_mode == 2 && l.models[LookRiderBodyFirstPerson] ? LookRiderBodyFirstPerson : LookRiderBody;

    const float lod_scale = gl.drawer.lod_scale;
    gl.drawer.lod_scale = lod_scale * (d.lod_factor > 1 ? d.lod_factor : 1.0f);
    // Every part takes the level of the bike as a whole: parts choosing by
    // their own distance would mix levels on one bike near a switch.
    gl.drawer.lod_origin = pose.position[PoseFrame];
    const float material[4] = {1, 1, 1, d.alpha};
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
    glColor4fv(material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // Opaque pass, one map binding per group. An opaque rider's groups
    // whose maps have no alpha draw with blending and the alpha test off:
    // the same pixels, and the driver can test depth before shading.
    const bool alpha_test = glIsEnabled(GL_ALPHA_TEST);
    bool blending = true;
    int bound = -1;
    for (int k = 0; k < BIKE_PARTS; k++) {
        Model *m = l.models[k];
        if (!m) continue;
        if (!bike_part_drawn(k, body_part, d.view_mode, false, d.whole_bike)) continue;
        int g = PART_FILES[k].group;
        if (d.leave_out & (1 << g)) continue;
        if (g != bound) {
            if (g == GroupPlate) bind_lit_maps(gl.shaders, l.plate, 0, 0);
            else bind_lit_maps(gl.shaders, l.colour[g] ? l.colour[g] : texture_missing(gl.textures), l.normal[g],
                               l.specular[g]);
            gl.stats.texture_changes++;
            bound = g;
            const bool blend = !(d.alpha >= 1.0f && g != GroupPlate && l.opaque[g]);
            if (blend != blending) {
                blending = blend;
                if (blend) glEnable(GL_BLEND);
                else glDisable(GL_BLEND);
                if (alpha_test && blend) glEnable(GL_ALPHA_TEST);
                else glDisable(GL_ALPHA_TEST);
            }
        }
        bool bent = skinned(k);
        model_draw(gl.drawer, *m, place.pos[k], place.rot[k], d.eye, bent ? bones : nullptr,
                   bent ? RIDER_BONE_COUNT : 0);
    }

    glEnable(GL_BLEND);
    if (alpha_test) glEnable(GL_ALPHA_TEST);

    // Chrome pass: light added from the sky's reflection.
    if (d.environment && !(d.leave_out & RIDER_NO_CHROME)) {
        bool any = false;
        for (int k = 0; k < BIKE_PARTS && !any; k++) any = l.models[k] && l.models[k]->has_environment;
        if (any) {
            glDisable(GL_LIGHTING);
            glBlendFunc(GL_ONE, GL_ONE);
            if (gl.shaders.in_use) {
                glActiveTexture(GL_TEXTURE2);
                glDisable(GL_TEXTURE_2D);
                glActiveTexture(GL_TEXTURE0);
            }
            glBindTexture(GL_TEXTURE_2D, d.environment);
            gl.stats.texture_changes++;
            for (int k = 0; k < BIKE_PARTS; k++) {
                Model *m = l.models[k];
                if (!m || !m->has_environment) continue;
                if (!bike_part_drawn(k, body_part, d.view_mode, true, d.whole_bike)) continue;
                int g = PART_FILES[k].group;
                if (d.leave_out & (1 << g)) continue;
                bind_env_maps(gl.shaders, g == GroupPlate ? 0 : l.normal[g]);
                bool bent = skinned(k);
                model_draw_environment(gl.drawer, *m, place.pos[k], place.rot[k], d.eye, bent ? bones : nullptr,
                                       bent ? RIDER_BONE_COUNT : 0);
            }
            glEnable(GL_LIGHTING);
        }
    }

    // Units 1 and 2 cleared, the fixed-function program.
    program_use(gl.shaders, PROGRAM_FIXED);
    if (gl.caps.multitexture && gl.shaders.in_use) {
        for (int unit = 2; unit >= 1; unit--) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    gl.drawer.lod_scale = lod_scale;
    gl.drawer.lod_origin = nullptr;
}
