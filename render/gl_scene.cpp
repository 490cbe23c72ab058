// The scene: track set-up, riders' looks, and the frame in its passes.
//
// Sections:
//   [set-up]     scene_create, track loading and freeing
//   [riders]     looks by slot, fade factors, the passes
//   [sky]        sky box, lights, fog
//   [statues]
//   [sprites]    billboards, flaggers, particles
//   [flares]
//   [profiling]  pass times for benchmarks
//   [riding lines]  the robots' lines at debug level 2
//   [frame]      scene_frame
#include "render/gl_scene.h"

#include "files/log.h"
#include "files/toolkit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// ---------------------------------------------------------------------------
// [set-up]
// ---------------------------------------------------------------------------
void *zalloc(size_t bytes) {
    // Every block the scene allocates comes through here with its bytes set to zero, so the
    // counts, texture ids, flags and pointers of a new record start at 0, false or null until set.
    void *p = mem_alloc(bytes);
    std::memset(p, 0, bytes);
    return p;
}

// How far a model's vertices reach from its origin (its rest pose).
float model_reach(const Model &m) {
    // Keeps the largest squared length over every vertex of every sub-mesh in the next chain and
    // takes one square root at the end. For example, a vertex at (3, 4, 0) gives r2 = 25 and a
    // reach of 5.
    float r2 = 0;
    for (const Model *s = &m; s; s = s->next) {
        // A sub-mesh with bones and weights is read from the second block of positions, which
        // starts vertex_count points after the first; any other sub-mesh is read from the first
        // block.
        const float *p = s->bone_count > 0 && s->weights ? s->positions + 3 * (size_t)s->vertex_count : s->positions;
        for (int i = 0; i < s->vertex_count; i++) r2 = std::fmax(r2, dot3(p + 3 * i, p + 3 * i));
    }
    return std::sqrt(r2);
}

// A null or empty name gives texture id 0 without asking the texture cache. The callers below
// treat 0 as no map: a statue without a colour map is skipped, and a sprite with texture 0 is
// never added.
GLuint load_named(GlDrawing &gl, const char *name) { return name && *name ? texture_load(gl.textures, name) : 0; }

// Each batch owns one merged model chain per level, made by merge_level. The chain is freed even
// without a current context. In that case only the CPU side goes, and the display-list ids are
// left alone.
void batches_release(Scene &s, bool context_current) {
    for (int b = 0; b < s.batch_count; b++)
        for (int k = 0; k < s.batches[b].level_count; k++) {
            Model *m = s.batches[b].levels[k];
            // The loop condition includes context_current, so glDeleteLists is called only while a
            // GL context is current.
            for (Model *sub = m; sub && context_current; sub = sub->next)
                if (sub->display_list) glDeleteLists((GLuint)sub->display_list, 1);
            model_free(m);
        }
    // The pointer and the count are reset so that a second release frees nothing twice and draws
    // see no batches.
    std::free(s.batches);
    s.batches = nullptr;
    s.batch_count = 0;
}

// Undoes track_setup. GL objects are deleted only when context_current is true, but CPU memory is
// always freed. Setting track_ready to false makes same_track fail, so the next frame that has a
// track loads it again.
void track_release(Scene &s, bool context_current) {
    // Only the ground's contents are freed here. The Ground record itself stays until scene_free.
    if (s.ground_ready && context_current) ground_free(*s.ground);
    if (s.environment_far && context_current) glDeleteTextures(1, &s.environment_far);
    // Zeroed whether or not it was deleted, so that later checks of environment_far do not see an
    // old id.
    s.environment_far = 0;
    s.ground_ready = false;
    batches_release(s, context_current);
    std::free(s.statues);
    std::free(s.billboard_textures);
    std::free(s.billboard_opaque);
    std::free(s.course_flags);
    std::free(s.shown_course);
    std::free(s.sprites);
    std::free(s.order);
    std::free(s.scratch);
    // Nulled so that a later release or track_setup does not free these blocks twice.
    s.statues = nullptr, s.billboard_textures = nullptr, s.billboard_opaque = nullptr;
    s.course_flags = nullptr, s.shown_course = nullptr;
    s.sprites = nullptr, s.order = nullptr, s.scratch = nullptr;
    // With the capacities at 0, the loops bounded by them (statues, billboards, course flaggers,
    // sprites) do nothing.
    s.statue_capacity = s.billboard_capacity = s.course_capacity = s.sprite_capacity = 0;
    s.track_ready = false;
}

void looks_release(Scene &s) {
    // Each rider slot gives up its look and forgets the model name it showed, so look_for loads
    // that slot again before it is next drawn.
    for (int k = 0; k < RENDER_RIDERS; k++) {
        bike_look_release(s.looks[k]);
        s.look_model[k][0] = 0;
    }
}

// Whether a statue can be merged with others: a lit model without bones or
// a chrome part.
bool batchable(const SceneStatue &st) {
    // A statue without a model or colour map is never drawn, and one with environment sub-meshes
    // needs the chrome pass, so neither can join a batch.
    if (!st.model || !st.colour || st.model->has_environment) return false;
    // merge_level multiplies each sub-mesh's vertex and triangle counts by the member count, which
    // can reach STATUE_BATCH_MAX. A sub-mesh is batchable only if that many copies still fit the
    // model limits. For example, if STATUE_BATCH_MAX were 8, a sub-mesh of 5000 vertices would
    // need room for 40000. Only the base model's chain is checked here.
    for (const Model *m = st.model; m; m = m->next)
        if (m->bone_count > 0 || m->vertex_count * STATUE_BATCH_MAX > MODEL_MAX_VERTICES ||
            m->triangle_count * STATUE_BATCH_MAX > MODEL_MAX_TRIANGLES)
            return false;
    return true;
}

// One level of a batch: every sub-mesh of `level` once per member, turned
// and placed as the member stands, about the batch's centre.
Model *merge_level(const Model &level, const Scenery &sc, const int *members, int count, const float centre[3]) {
    // Builds a new chain with one merged sub-mesh per sub-mesh of level. The tail pointer appends
    // each new sub-mesh, so the merged chain keeps the source's sub-mesh order.
    Model *first = nullptr, **tail = &first;
    for (const Model *sub = &level; sub; sub = sub->next) {
        const int V = sub->vertex_count, T = sub->triangle_count;
        // Zeroed, so the fields not set below start empty: bones, weights, display list,
        // level-of-detail table, next and has_environment.
        Model *m = (Model *)zalloc(sizeof(Model));
        // The name and material are shared with the source sub-mesh. The specular colour is copied
        // by value.
        m->name = sub->name;
        m->vertex_count = V * count;
        m->triangle_count = T * count;
        std::memcpy(m->specular, sub->specular, sizeof m->specular);
        m->material = sub->material;
        m->positions = (float *)mem_alloc(sizeof(float) * 3 * (size_t)m->vertex_count);
        m->normals = (float *)mem_alloc(sizeof(float) * 3 * (size_t)m->vertex_count);
        m->tangents = sub->tangents ? (float *)mem_alloc(sizeof(float) * 3 * (size_t)m->vertex_count) : nullptr;
        m->texcoords = (float *)mem_alloc(sizeof(float) * 2 * (size_t)m->vertex_count);
        m->triangles = (int *)mem_alloc(sizeof(int) * 3 * (size_t)m->triangle_count);
        // Copy i of the sub-mesh takes vertices i*V to i*V+V-1 and triangles i*T to i*T+T-1 of the
        // merged arrays.
        for (int i = 0; i < count; i++) {
            const SceneryObject &o = sc.objects[members[i]];
            // Each position is turned by the member's row-by-row rotation, moved to the member's
            // position, and then expressed relative to the batch centre. Normals and tangents are
            // only turned. The merged mesh is therefore drawn with the identity rotation at the
            // centre.
            const float *R = o.rotation;  // row by row
            for (int v = 0; v < V; v++) {
                const size_t at = 3 * ((size_t)i * V + v);
                const float *p = sub->positions + 3 * v, *n = sub->normals + 3 * v;
                for (int r = 0; r < 3; r++) {
                    // For example, with the identity rotation, a member at (10, 0, 4), a centre at
                    // (8, 0, 4) and a vertex at (1, 2, 0), the merged vertex is (3, 2, 0).
                    m->positions[at + r] =
                        R[r * 3] * p[0] + R[r * 3 + 1] * p[1] + R[r * 3 + 2] * p[2] + o.position[r] - centre[r];
                    m->normals[at + r] = R[r * 3] * n[0] + R[r * 3 + 1] * n[1] + R[r * 3 + 2] * n[2];
                    if (m->tangents) {
                        const float *t = sub->tangents + 3 * v;
                        m->tangents[at + r] = R[r * 3] * t[0] + R[r * 3 + 1] * t[1] + R[r * 3 + 2] * t[2];
                    }
                }
            }
            // Texture coordinates are the same for every copy.
            std::memcpy(m->texcoords + 2 * (size_t)i * V, sub->texcoords, sizeof(float) * 2 * (size_t)V);
            // Indices are shifted by i*V so that copy i refers to its own vertices. For example,
            // with V = 4, index 1 of copy 2 becomes 9.
            for (int t = 0; t < 3 * T; t++) m->triangles[3 * (size_t)i * T + t] = sub->triangles[t] + i * V;
        }
        *tail = m;
        tail = &m->next;
    }
    return first;
}

// Groups the batchable statues by model, maps and square of the ground,
// and merges each group of two or more.
void batches_build(Scene &s, const Scenery &sc) {
    // Only objects that have a statue record are considered. Each block gets one spare entry, so
    // it is never empty when n is 0.
    const int n = s.statue_capacity < sc.object_count ? s.statue_capacity : sc.object_count;
    // s.batches first serves as the table of groups, indexed by group number. The second loop then
    // packs the kept batches into the same table. A batch is copied into b before it is written at
    // batch_count, and batch_count never exceeds g, so a write never lands on a group that is
    // still to be read.
    s.batches = (StatueBatch *)zalloc(sizeof(StatueBatch) * (size_t)(n + 1));
    int *group = (int *)zalloc(sizeof(int) * (size_t)(n + 1));
    int *members = (int *)zalloc(sizeof(int) * (size_t)(n + 1));
    int *sizes = (int *)zalloc(sizeof(int) * (size_t)(n + 1));
    int *cell = (int *)zalloc(sizeof(int) * 2 * (size_t)(n + 1));
    int groups = 0;
    for (int i = 0; i < n; i++) {
        const SceneStatue &st = s.statues[i];
        group[i] = -1;
        if (!batchable(st)) continue;
        // floor keeps negative coordinates in their own cell. For example, x = -1 with a cell of
        // 100 falls in cell -1, not cell 0.
        const int cx = (int)std::floor(sc.objects[i].position[0] / STATUE_BATCH_CELL);
        const int cz = (int)std::floor(sc.objects[i].position[2] / STATUE_BATCH_CELL);
        int g = 0;
        // A statue joins the first group with the same model, the same three maps and the same
        // cell that is not yet full. When every matching group is full, a new group opens, so no
        // group holds more than STATUE_BATCH_MAX statues.
        for (; g < groups; g++) {
            const StatueBatch &b = s.batches[g];
            if (b.model == st.model && b.colour == st.colour && b.normal == st.normal && b.specular == st.specular &&
                cell[2 * g] == cx && cell[2 * g + 1] == cz && sizes[g] < STATUE_BATCH_MAX)
                break;
        }
        if (g == groups) {
            StatueBatch &b = s.batches[groups++];
            b.model = st.model;
            b.colour = st.colour, b.normal = st.normal, b.specular = st.specular;
            // The members share the colour map, and a statue's opaque flag depends only on that
            // map, so the first member's value holds for the whole group.
            b.opaque = st.opaque;
            cell[2 * g] = cx, cell[2 * g + 1] = cz;
        }
        group[i] = g;
        sizes[g]++;
    }
    s.batch_count = 0;
    for (int g = 0; g < groups; g++) {
        // A group of one is not merged. Its statue keeps batched false and is drawn on its own.
        if (sizes[g] < 2) continue;
        int count = 0;
        for (int i = 0; i < n; i++)
            if (group[i] == g) members[count++] = i;
        StatueBatch b = s.batches[g];
        // The centre is the mean of the members' positions.
        float c[3] = {0, 0, 0};
        for (int i = 0; i < count; i++)
            for (int k = 0; k < 3; k++) c[k] += sc.objects[members[i]].position[k] / (float)count;
        std::memcpy(b.centre, c, sizeof c);
        // spread is the farthest member origin from the centre. radius adds each member's reach,
        // for culling. For example, members at (0,0,0) and (10,0,0) with a reach of 2 give a
        // centre at (5,0,0), a spread of 5 and a radius of 7.
        b.spread = b.radius = 0;
        for (int i = 0; i < count; i++) {
            const float *p = sc.objects[members[i]].position;
            const float d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
            b.spread = std::fmax(b.spread, length3(d));
            b.radius = std::fmax(b.radius, length3(d) + s.statues[members[i]].radius);
            // Marked so that the statue loop in statues_draw skips this statue.
            s.statues[members[i]].batched = true;
        }
        // levels[0] merges the base model and levels[k+1] merges lods[k]. stands_for records which
        // source model each merged level replaces, so the draw can map model_pick_lod's answer
        // back to a merged level.
        b.level_count = 0;
        b.stands_for[b.level_count] = b.model;
        b.levels[b.level_count++] = merge_level(*b.model, sc, members, count, c);
        for (int k = 0; k < b.model->lod_count; k++) {
            b.stands_for[b.level_count] = b.model->lods[k].model;
            b.levels[b.level_count++] = merge_level(*b.model->lods[k].model, sc, members, count, c);
        }
        s.batches[s.batch_count++] = b;
    }
    std::free(group);
    std::free(members);
    std::free(sizes);
    std::free(cell);
}

// A one-texel texture of the reflection map's mean colour over the disc the
// chrome pass samples (its polar map reaches the edge straight down); 0 when
// there is no map or it cannot be read back.
GLuint environment_mean(GlDrawing &gl, GLuint environment) {
    // Reads level 0 of the map back as RGBA bytes. It gives 0 when there is no map, when the size
    // is empty, or when the buffer cannot be allocated.
    if (!environment) return 0;
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, environment);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0) return 0;
    unsigned char *texels = (unsigned char *)std::malloc((size_t)w * (size_t)h * 4);
    if (!texels) return 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    double sum[3] = {0, 0, 0};
    long count = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Texel centres are mapped to -0.5 .. 0.5, and only those inside the inscribed disc
            // are kept. For example, in a 4 x 4 map the corner texel's centre at (-0.375, -0.375)
            // gives 0.28125 > 0.25 and is dropped, while texel (1,1) at (-0.125, -0.125) gives
            // 0.03125 and counts.
            const double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / h - 0.5;
            if (u * u + v * v > 0.25) continue;
            const unsigned char *t = texels + ((size_t)y * (size_t)w + (size_t)x) * 4;
            for (int k = 0; k < 3; k++) sum[k] += t[k];
            count++;
        }
    std::free(texels);
    Image mean{};
    mean.width = mean.height = mean.levels = 1;
    mean.channels = 3;
    mean.pixels = (unsigned char *)std::malloc(3);
    // When the one-pixel image cannot be allocated, or no texel was counted, the image is freed
    // and the answer is 0, the same as no map.
    if (!mean.pixels || count == 0) {
        image_free(mean);
        return 0;
    }
    // Adding 0.5 before the cast rounds to the nearest value. For example, a mean of 127.6 becomes
    // 128.
    for (int k = 0; k < 3; k++) mean.pixels[k] = (unsigned char)(sum[k] / (double)count + 0.5);
    GLuint id = texture_create(gl.textures, mean, TEXTURE_SINGLE_LEVEL, 0);
    image_free(mean);
    return id;
}

// Loads what the track shows: ground, sky, statues, billboards, flaggers,
// flares and the roost sprites. Allocation happens here, never per frame.
void track_setup(Scene &s, GlDrawing &gl, const RenderFrame &f, Terrain *terrain) {
    // Everything from the last track is released first. The digest and folder are then recorded so
    // that same_track skips this set-up on later frames of the same track.
    const Track &t = *f.track;
    const Scenery &sc = t.scenery;
    const Lighting &l = sc.lighting;
    track_release(s, true);
    std::memcpy(s.digest, t.digest, sizeof s.digest);
    std::memcpy(s.folder, t.folder, sizeof s.folder);
    // The ground is set up only when a terrain is passed in. ground_ready records whether that
    // worked, and the frame's ground steps run only when it is true.
    if (terrain) {
        GroundSettings g = ground_settings_from(f.settings, l.sun_vector, l.dynamic_lighting);
        s.ground_ready = ground_setup(*s.ground, gl, *terrain, g);
    }
    for (int k = 0; k < SKY_FACES; k++) s.sky[k] = load_named(gl, l.sky[k]);
    s.environment = load_named(gl, l.sky_env);
    // The one-texel mean colour of the reflection map, used for the chrome of distant riders. It
    // is 0 when the track has no reflection map.
    s.environment_far = environment_mean(gl, s.environment);

    // Statue i always belongs to scenery object i. Later loops rely on the same index into both
    // tables.
    s.statue_capacity = sc.object_count;
    s.statues = (SceneStatue *)zalloc(sizeof(SceneStatue) * (size_t)(s.statue_capacity + 1));
    for (int i = 0; i < sc.object_count; i++) {
        const SceneryObject &o = sc.objects[i];
        SceneStatue &st = s.statues[i];
        st.model = o.model ? model_load(gl.models, o.model) : nullptr;
        st.radius = st.model ? model_reach(*st.model) : 0.0f;
        st.colour = load_named(gl, o.texture);
        // A statue counts as opaque only when its colour map has no alpha.
        st.opaque = st.colour && !texture_has_alpha(st.colour);
        // Normal and specular maps are loaded only when the programs are in use, and a specular
        // map only with a normal map. On the fixed path both stay 0, so batches group by the
        // colour map alone.
        st.normal = gl.shaders.in_use ? load_named(gl, o.normal_map) : 0;
        st.specular = gl.shaders.in_use && st.normal ? load_named(gl, o.specular_map) : 0;
    }
    // Must come after the statue loop, because grouping reads each statue's model, maps and
    // radius.
    batches_build(s, sc);
    s.billboard_capacity = sc.billboard_count;
    s.billboard_textures = (GLuint *)zalloc(sizeof(GLuint) * (size_t)(s.billboard_capacity + 1));
    s.billboard_opaque = (bool *)zalloc(sizeof(bool) * (size_t)(s.billboard_capacity + 1));
    for (int i = 0; i < sc.billboard_count; i++) {
        // Billboards that share a texture id reuse the opaque answer of the first one with it,
        // found by searching the earlier entries. For example, textures [5, 7, 5] ask
        // texture_opaque twice, and the third copies the first.
        const GLuint id = s.billboard_textures[i] = load_named(gl, sc.billboards[i].texture);
        int same = 0;
        while (same < i && s.billboard_textures[same] != id) same++;
        s.billboard_opaque[i] = same < i ? s.billboard_opaque[same] : texture_opaque(gl.textures, id);
    }

    // Flag slots that the flagger does not fill stay 0. flaggers_add then falls back to slot 0.
    std::memset(s.start_flags, 0, sizeof s.start_flags);
    std::memset(s.finish_flags, 0, sizeof s.finish_flags);
    for (int k = 0; k < FLAGGER_TEXTURES; k++) {
        if (sc.has_start_flagger && k < sc.start_flagger.texture_count)
            s.start_flags[k] = load_named(gl, sc.start_flagger.textures[k]);
        if (sc.has_finish_flagger && k < sc.finish_flagger.texture_count)
            s.finish_flags[k] = load_named(gl, sc.finish_flagger.textures[k]);
    }
    s.course_capacity = sc.course_flagger_count;
    // Two slots per course flagger: 2i is shown while none of its gates is marked, and 2i+1 once
    // one is.
    s.course_flags = (GLuint *)zalloc(sizeof(GLuint) * (size_t)(2 * s.course_capacity + 1));
    s.shown_course = (GLuint *)zalloc(sizeof(GLuint) * (size_t)(s.course_capacity + 1));
    for (int i = 0; i < sc.course_flagger_count; i++)
        for (int k = 0; k < 2 && k < sc.course_flaggers[i].texture_count; k++)
            s.course_flags[2 * i + k] = load_named(gl, sc.course_flaggers[i].textures[k]);
    s.shown_start = s.shown_finish = 0;

    for (int i = 0; i < l.flare_count; i++)
        for (int k = 0; k < l.flares[i].element_count; k++)
            s.flare_textures[i][k] = load_named(gl, l.flares[i].elements[k].texture);

    std::memset(s.roost_textures, 0, sizeof s.roost_textures);
    const Terrain &ground = t.terrain;
    // Roost textures are kept flat at surface * MAX_ROOST_SLOTS + slot, the same index
    // particles_advance computes. Each surface's slots stop at the first RoostNone.
    for (int i = 0; i < ground.surface_count && i < MAX_SURFACE_TYPES; i++)
        for (int k = 0; k < MAX_ROOST_SLOTS; k++) {
            const RoostParams &r = ground.surfaces[i].roost[k];
            if (r.kind == RoostNone) break;
            s.roost_textures[i * MAX_ROOST_SLOTS + k] = load_named(gl, r.texture);
        }

    // Room for every sprite sprites_draw can add: each billboard, the start and finish flaggers,
    // each course flagger and the whole particle pool. order and scratch are the same size, for
    // sprites_order.
    s.sprite_capacity = sc.billboard_count + 2 + sc.course_flagger_count + PARTICLE_POOL_SIZE;
    s.sprites = (SceneSprite *)zalloc(sizeof(SceneSprite) * (size_t)s.sprite_capacity);
    s.order = (int *)zalloc(sizeof(int) * (size_t)s.sprite_capacity);
    s.scratch = (int *)zalloc(sizeof(int) * (size_t)s.sprite_capacity);
    // With last_tick at -1, the first frame of the track steps no particles.
    particles_reset(s.particles);
    s.last_tick = -1;
    s.track_ready = true;
}

// Whether a sphere can show in the frame's view (the projection slopes of
// this frame, the track's far plane).
bool in_view(const Scene &s, const RenderFrame &f, const float centre[3], float radius) {
    // Turns the centre's offset from the eye into camera axes with R's transpose. The camera looks
    // down -z, so ahead is -c[2]. A sphere wholly behind the eye or wholly beyond the far plane is
    // rejected. s.hw and s.hh must already hold this frame's slopes, which scene_frame sets before
    // any pass.
    const float *R = f.camera.rotation, *e = f.camera.position;
    float d[3] = {centre[0] - e[0], centre[1] - e[1], centre[2] - e[2]};
    float c[3];
    for (int k = 0; k < 3; k++) c[k] = d[0] * R[0 * 3 + k] + d[1] * R[1 * 3 + k] + d[2] * R[2 * 3 + k];
    float ahead = -c[2];
    if (ahead < -radius || ahead - radius > f.track->scenery.lighting.far_plane) return false;
    // The side planes lean out by the slopes: a sphere's reach across them
    // grows by sqrt(1 + slope^2).
    float wx = radius * std::sqrt(1 + s.hw * s.hw), wy = radius * std::sqrt(1 + s.hh * s.hh);
    return std::fabs(c[0]) <= ahead * s.hw + wx && std::fabs(c[1]) <= ahead * s.hh + wy;
}

bool same_track(const Scene &s, const Track &t) {
    // A track counts as the same only when one is loaded and both the digest and the folder match.
    // The folder comparison is bounded by the buffer's size.
    return s.track_ready && std::memcmp(s.digest, t.digest, sizeof s.digest) == 0 &&
           std::strncmp(s.folder, t.folder, sizeof s.folder) == 0;
}

// ---------------------------------------------------------------------------
// [riders]
// ---------------------------------------------------------------------------
BikeLook &look_for(Scene &s, GlDrawing &gl, const RenderRider &r) {
    // The slot's look is reused while it shows the same model and number. Otherwise it is released
    // and loaded again, and the model id is stored, cut to RENDER_MODEL_ID_SIZE.
    BikeLook &l = s.looks[r.slot];
    if (l.model && std::strcmp(s.look_model[r.slot], r.model) == 0 && std::strcmp(l.number, r.number) == 0) return l;
    bike_look_release(l);
    bike_look_load(l, gl, bike_model_lookup(r.model, nullptr), r.number, nullptr);
    std::snprintf(s.look_model[r.slot], RENDER_MODEL_ID_SIZE, "%s", r.model);
    return l;
}

// A demo rider or ghost fades out as it comes near the player's own bike
// (offline only); 1 for everyone else.
float fade_of(const RenderFrame &f, const RenderRider &r, const RenderRider *local) {
    // Only a rider of kind 1, offline, with a local rider present and a positive fade distance D,
    // is faded. Alpha rises linearly from 0 at D/2 to 1 at D. For example, with D = 20, a distance
    // of 15 gives (15 - 10) / 10 = 0.5, and a distance of 8 gives 0, which riders_draw skips.
    if (f.online || !local || r.kind != 1 || f.settings.ghost_fade_distance <= 0) return 1.0f;
    const float *a = r.pose.position[PoseFrame], *b = local->pose.position[PoseFrame];
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    float D = f.settings.ghost_fade_distance;
    return clamp01((length3(d) - D / 2) / (D - D / 2));
}

// Riders with fade 1 (first pass) or below 1 (second pass).
void riders_draw(Scene &s, GlDrawing &gl, const RenderFrame &f, bool faded) {
    // The local rider is the first rider of kind 0; with none, nobody fades.
    const RenderRider *local = nullptr;
    for (int i = 0; i < f.rider_count && !local; i++)
        if (f.riders[i].kind == 0) local = &f.riders[i];
    // Pixels that a foot covers one foot from the eye, and the factor that
    // turns distances into the ones the art's switches are made for.
    const float pixels = (float)(f.height > 0 ? f.height : 1) / (2 * s.hh);
    // The factor is at least 1. For example, when pixels is half of RIDER_FULL_DETAIL_PIXELS *
    // RIDER_FIRST_LOD_DISTANCE, the factor is 2; on screens with more pixels it stays 1.
    const float size_factor = std::fmax(1.0f, RIDER_FULL_DETAIL_PIXELS * RIDER_FIRST_LOD_DISTANCE / pixels);
    for (int i = 0; i < f.rider_count; i++) {
        const RenderRider &r = f.riders[i];
        float alpha = fade_of(f, r, local);
        // The first pass draws only riders at full alpha and the second only faded ones, so each
        // rider is drawn at most once. An alpha of 0 is never drawn.
        if (faded != (alpha < 1.0f) || alpha <= 0.0f) continue;
        if (!in_view(s, f, r.pose.position[PoseFrame], RIDER_RADIUS)) continue;
        RiderDraw d;
        // 0 for every rider but the one the eye is in. For that one, 1 or 2 depending on
        // hide_first_person_rider.
        d.view_mode = r.slot == f.eye_slot ? (f.settings.hide_first_person_rider ? 1 : 2) : 0;
        // A rider thrown off looks at the bike from outside it: all of it shows.
        d.whole_bike = r.pose.crashed;
        d.leave_out = s.leave_out / PartBikes;
        d.alpha = alpha;
        d.eye = f.camera.position;
        // The rider the view follows keeps its detail; the others step down sooner.
        d.lod_factor = size_factor * (r.slot == f.viewed_slot ? 1.0f : OTHER_RIDER_LOD_FACTOR);
        // Reflections on small riders are a few pixels: they show the sky's
        // mean colour, which a one-texel map gives without sampling the sky.
        const float *a = r.pose.position[PoseFrame], *e = f.camera.position;
        float gap[3] = {a[0] - e[0], a[1] - e[1], a[2] - e[2]};
        // For example, at 600 pixels per foot and a distance of 50, a rider is near while
        // CHROME_PIXELS is at most 12.
        const bool near = length3(gap) * CHROME_PIXELS <= pixels;
        // Reflections off give no map. A near rider, or a track without a mean texture, gets the
        // full reflection map; the rest get the one-texel mean.
        d.environment = !f.settings.reflections ? 0 : near || !s.environment_far ? s.environment : s.environment_far;
        bike_look_draw(gl, look_for(s, gl, r), r.pose, d);
        s.stats.riders++;
    }
    // The later passes start from white ambient and diffuse material, whatever the riders left
    // set.
    const float white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
}

// ---------------------------------------------------------------------------
// [sky]
// ---------------------------------------------------------------------------
// The sky box about the eye; the side faces reach down to `bottom` as
// sky_bottoms gives it.
void sky_draw(Scene &s, GlDrawing &gl, float far_plane, const float (*bottom)[SKY_COLUMNS + 1]) {
    // Faces: north, east, south, west, up; corners of the unit cube, the
    // side faces' from their top left seen from inside, down, across, up.
    static const float CORNERS[SKY_FACES][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
    };
    // Texture coordinates stop 1/128 short of each edge of the face's texture.
    static const float UV[4][2] = {{1 / 128.0f, 1 / 128.0f}, {1 / 128.0f, 127 / 128.0f},
                                   {127 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 1 / 128.0f}};
    // Guarantees that index SKY_SIDES is the top face, which the loop draws as one quad rather
    // than in columns.
    static_assert(SKY_SIDES + 1 == SKY_FACES, "four side faces and the top");
    // Inside the far plane whatever the track's clip planes.
    float half = std::fmin(SKY_HALF_SIZE, far_plane * 0.5f);
    // Without depth writes, the sky never hides what is drawn after it. Lighting and vertex colour
    // play no part (decal), and culling is off so the faces show from inside whichever way their
    // corners wind.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    for (int k = 0; k < SKY_FACES; k++) {
        if (!s.sky[k]) continue;
        glBindTexture(GL_TEXTURE_2D, s.sky[k]);
        gl.stats.texture_changes++;
        const float(*c)[3] = CORNERS[k];
        // The top face has no bottom to follow and is drawn as one quad.
        if (k == SKY_SIDES) {
            glBegin(GL_QUADS);
            for (int v = 0; v < 4; v++) {
                glTexCoord2fv(UV[v]);
                glVertex3f(c[v][0] * half, c[v][1] * half, c[v][2] * half);
            }
            glEnd();
            continue;
        }
        // A side face in columns, each down to its bottom: the point at
        // a across (-1 .. 1) and y up (-1 .. 1) of the face, and its texel,
        // lie between the corners in proportion.
        glBegin(GL_QUAD_STRIP);
        // Each of the SKY_COLUMNS + 1 column edges gives a top vertex at y = 1 and a bottom vertex
        // at that column's bottom value. down maps y = 1 to 0 and y = -1 to 1. For example, a
        // bottom of -0.2 gives down = 0.6: 60% of the way from the face's top edge to its lower
        // edge, and the same share between the texture's insets.
        for (int i = 0; i <= SKY_COLUMNS; i++) {
            const float across = (float)i / SKY_COLUMNS;
            for (int top = 1; top >= 0; top--) {
                const float y = top ? 1.0f : bottom[k][i], down = (1.0f - y) * 0.5f;
                float p[3];
                for (int m = 0; m < 3; m++)
                    p[m] = c[0][m] + (c[3][m] - c[0][m]) * across + (c[1][m] - c[0][m]) * down;
                glTexCoord2f(UV[0][0] + (UV[3][0] - UV[0][0]) * across, UV[0][1] + (UV[1][1] - UV[0][1]) * down);
                glVertex3f(p[0] * half, p[1] * half, p[2] * half);
            }
        }
        glEnd();
    }
    // Puts back the texture mode, culling and depth writes that the other passes expect.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
}

// The sky after the ground: at the back of the depth range, drawn only
// where nothing is yet, without fog, about the eye (view: the rotation
// alone). Below the ground's horizon the side faces are not drawn at all:
// with the view looking down on the track most of the frame is ground,
// and rasterising the sky under it only to fail the depth test costs as
// much as drawing the sky.
void sky_behind(Scene &s, GlDrawing &gl, const float view[16], float far_plane, const Terrain *ground,
                const float eye[3]) {
    // The fixed pipeline draws the sky. The fog state is read first so it can be restored after an
    // unfogged sky.
    program_use(gl.shaders, PROGRAM_FIXED);
    const bool fog = glIsEnabled(GL_FOG);
    glDisable(GL_FOG);
    glPushMatrix();
    // Loading the rotation-only view drops the eye translation, so the cube stays centred on the
    // eye. The push and pop give back the camera matrix.
    glLoadMatrixf(view);
    // Every sky fragment lands at depth 1. With the LEQUAL test that scene_frame sets, it passes
    // only where the depth buffer still holds the cleared 1, that is, where nothing was drawn.
    glDepthRange(1.0, 1.0);
    float bottom[SKY_SIDES][SKY_COLUMNS + 1];
    // sky_bottoms fills each side face's column bottoms from the ground and the eye; the ground
    // may be null.
    sky_bottoms(ground, eye, far_plane, bottom);
    sky_draw(s, gl, far_plane, bottom);
    glDepthRange(0.0, 1.0);
    glPopMatrix();
    if (fog) glEnable(GL_FOG);
}

void lights_set(GlDrawing &gl, const Lighting &l) {
    // The sun is a directional light (w = 0). GL turns its direction by the model-view matrix
    // current at this call, so scene_frame calls this after loading the view.
    float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    float sun[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    float colour[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
    // The drawer keeps both ambients so it can put them back after a glow sub-mesh changes them.
    std::memcpy(gl.drawer.scene_ambient, global, sizeof global);
    std::memcpy(gl.drawer.sun_ambient, ambient, sizeof ambient);
}

void fog_set(const Lighting &l) {
    // The programs fog by the density: 0 when the track has none.
    float density = l.fog && l.fog_density > 0 ? l.fog_density : 0.0f;
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    float colour[4] = {l.fog_color[0], l.fog_color[1], l.fog_color[2], 1};
    glFogfv(GL_FOG_COLOR, colour);
    if (density > 0) glEnable(GL_FOG);
    else glDisable(GL_FOG);
}

// ---------------------------------------------------------------------------
// [statues]
// ---------------------------------------------------------------------------
void statues_draw(Scene &s, GlDrawing &gl, const RenderFrame &f) {
    const Scenery &sc = f.track->scenery;
    const float white[4] = {1, 1, 1, 1};
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The maps bound last: a statue or batch with the same three binds nothing.
    // A statue whose colour map has no alpha covers what it covers: no
    // blending and no alpha test (the same pixels), so the driver can test
    // depth before shading and need not read the colour behind.
    const bool alpha_test = glIsEnabled(GL_ALPHA_TEST);
    // blending mirrors the GL state, which starts enabled just above, so bind_maps switches
    // blending only when a statue's opaque flag differs. The alpha test comes back only with
    // blending, and only if it was on when the pass began.
    bool blending = true;
    GLuint last[3] = {0, 0, 0};
    auto bind_maps = [&](GLuint colour, GLuint normal, GLuint specular, bool opaque) {
        if (opaque == blending) {
            blending = !opaque;
            if (blending) glEnable(GL_BLEND);
            else glDisable(GL_BLEND);
            if (blending && alpha_test) glEnable(GL_ALPHA_TEST);
            else glDisable(GL_ALPHA_TEST);
        }
        // Binding is skipped when all three maps match the last ones. The first call always binds,
        // since every drawn statue or batch has a nonzero colour map.
        if (colour == last[0] && normal == last[1] && specular == last[2]) return;
        bind_lit_maps(gl.shaders, colour, normal, specular);
        gl.stats.texture_changes++;
        last[0] = colour, last[1] = normal, last[2] = specular;
    };
    bool any_env = false;
    // Bounded by both counts, so a changed scenery never reads past the statue table.
    int n = sc.object_count < s.statue_capacity ? sc.object_count : s.statue_capacity;
    float rot[9];
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < s.batch_count; i++) {
        const StatueBatch &b = s.batches[i];
        // A batch is culled as a whole by its sphere about the centre.
        if (!in_view(s, f, b.centre, b.radius)) continue;
        bind_maps(b.colour, b.normal, b.specular, b.opaque);
        // The level the nearest member takes.
        const float *e = f.camera.position;
        const float d[3] = {b.centre[0] - e[0], b.centre[1] - e[1], b.centre[2] - e[2]};
        // The nearest member is taken to be the centre's distance less spread, and never below 0.
        // For example, a centre 100 feet away with a spread of 30 picks the level for 70 feet.
        const Model *pick = model_pick_lod(*b.model, std::fmax(0.0f, length3(d) - b.spread), gl.drawer.lod_scale,
                                           gl.drawer.lod_bias);
        int k = 0;
        while (k + 1 < b.level_count && b.stands_for[k] != pick) k++;
        // The identity rotation is used because merge_level already turned each member's vertices.
        model_draw(gl.drawer, *b.levels[k], b.centre, identity, e, nullptr, 0);
    }
    for (int i = 0; i < n; i++) {
        const SceneStatue &st = s.statues[i];
        if (!st.model || !st.colour || st.batched) continue;
        const SceneryObject &o = sc.objects[i];
        if (!in_view(s, f, o.position, st.radius)) continue;
        bind_maps(st.colour, st.normal, st.specular, st.opaque);
        // The scenery stores rotations row by row while model_draw takes them column by column, so
        // entry (r, c) goes to rot[c * 3 + r].
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) rot[c * 3 + r] = o.rotation[r * 3 + c];
        model_draw(gl.drawer, *st.model, o.position, rot, f.camera.position, nullptr, 0);
        // Only unbatched statues can have environment sub-meshes, since batchable refuses them, so
        // this flag covers every statue that needs the second pass.
        any_env = any_env || st.model->has_environment;
    }
    // bind_maps may have left blending or the alpha test off; both are put back before the chrome
    // pass.
    glEnable(GL_BLEND);
    if (alpha_test) glEnable(GL_ALPHA_TEST);
    // The chrome pass adds onto the opaque pass (ONE, ONE) without lighting. It runs only when
    // some drawn statue has environment sub-meshes, reflections are on, and the track has a
    // reflection map, which is bound here once for the whole pass.
    if (any_env && f.settings.reflections && s.environment) {
        glDisable(GL_LIGHTING);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, s.environment);
        gl.stats.texture_changes++;
        for (int i = 0; i < n; i++) {
            const SceneStatue &st = s.statues[i];
            if (!st.model || !st.colour || !st.model->has_environment) continue;
            const SceneryObject &o = sc.objects[i];
            if (!in_view(s, f, o.position, st.radius)) continue;
            bind_env_maps(gl.shaders, st.normal);
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) rot[c * 3 + r] = o.rotation[r * 3 + c];
            model_draw_environment(gl.drawer, *st.model, o.position, rot, f.camera.position, nullptr, 0);
        }
        glEnable(GL_LIGHTING);
    }
    // Restores the usual blend, the fixed program and, with programs in use, clears units 2 and 1,
    // leaving unit 0 active for the passes after.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    program_use(gl.shaders, PROGRAM_FIXED);
    if (gl.shaders.in_use) {
        for (int unit = 2; unit >= 1; unit--) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        glActiveTexture(GL_TEXTURE0);
    }
}

// ---------------------------------------------------------------------------
// [sprites]
// ---------------------------------------------------------------------------
// Shows `now` in place of `*shown`, restarting its animation.
void flag_show(GlDrawing &gl, GLuint *shown, GLuint now, int tick) {
    // Nothing happens when the same texture is still shown, so its animation keeps running. A
    // change stops the old animation and starts the new one at this tick.
    if (*shown == now) return;
    if (*shown) texture_animation_stop(gl.textures, *shown);
    if (now) texture_animation_start(gl.textures, now, tick);
    *shown = now;
}

int sprite_add(Scene &s, int n, const float p[3], float width, float height, const unsigned char rgba[4],
               GLuint texture, bool opaque = false) {
    // A sprite faded out altogether (dirt keeps flying after it has faded)
    // leaves every pixel as it was: not drawn.
    if (n >= s.sprite_capacity || !texture || rgba[3] == 0) return n;
    SceneSprite &o = s.sprites[n];
    std::memcpy(o.position, p, sizeof o.position);
    o.width = width, o.height = height;
    std::memcpy(o.rgba, rgba, sizeof o.rgba);
    o.texture = texture;
    o.opaque = opaque && rgba[3] == 255;
    return n + 1;
}

// The flaggers' flags for this frame (once per frame, before drawing).
int flaggers_add(Scene &s, GlDrawing &gl, const RenderFrame &f, int n) {
    const Track &t = *f.track;
    const Scenery &sc = t.scenery;
    static const unsigned char white[4] = {255, 255, 255, 255};
    if (sc.has_start_flagger) {
        const Flagger &fl = sc.start_flagger;
        float walked;
        // start_flag gives the flag slot and the fraction walked from point to point_b. The
        // flagger's height is taken as above the terrain at its x and z. For example, walked = 0.5
        // puts the flagger midway between the two points.
        int k = start_flag((float)f.tick * STEP_SECONDS_F, fl.walk_time, &walked);
        float p[3];
        for (int i = 0; i < 3; i++) p[i] = fl.point[i] + walked * (fl.point_b[i] - fl.point[i]);
        p[1] = terrain_height(t.terrain, p[0], p[2]) + p[1];
        // A slot with no texture falls back to slot 0.
        flag_show(gl, &s.shown_start, s.start_flags[k] ? s.start_flags[k] : s.start_flags[0], f.tick);
        n = sprite_add(s, n, p, fl.width, fl.height, white, s.shown_start);
    }
    const GateTables &g = t.gates;
    int first = g.first_lap_count, normal = g.normal_lap_count;
    if (sc.has_finish_flagger) {
        const Flagger &fl = sc.finish_flagger;
        // Counts the leader's laps from gates passed. For example, with a first lap of 5 gates and
        // 4 per normal lap, a leader_gates of 12 gives (13 - 5) / 4 + 1 = 3. Before that it gives
        // 0, and it is always 0 when a normal lap has no gates.
        int laps = normal > 0 && f.leader_gates + 1 >= first ? (f.leader_gates + 1 - first) / normal + 1 : 0;
        int k = finish_flag(laps, f.laps, f.half_way_lap);
        flag_show(gl, &s.shown_finish, s.finish_flags[k] ? s.finish_flags[k] : s.finish_flags[0], f.tick);
        n = sprite_add(s, n, fl.point, fl.width, fl.height, white, s.shown_finish);
    }
    if (sc.course_flagger_count > 0 && s.shown_course) {
        // The gates each rider has passed last, folded into one lap.
        bool marked[MAX_TIMING_GATES] = {false};
        for (int i = 0; i < f.rider_count; i++) {
            const RenderRider &r = f.riders[i];
            if (!r.present) continue;
            int gp = r.gates_passed;
            // Gates after the first lap are folded into one normal lap. For example, with first =
            // 5 and normal = 4, gp = 14 becomes 5 + 9 % 4 = 6, which reads normal_lap[1].
            if (gp >= first && normal > 0) gp = first + (gp - first) % normal;
            int ref = gp < first ? g.first_lap[gp] : gp - first < normal ? g.normal_lap[gp - first] : -1;
            if (ref < 0) continue;
            // The GATE_UNCOUNTED bit is cleared to leave the gate's number. Numbers at or beyond
            // MAX_TIMING_GATES are not marked.
            ref &= ~GATE_UNCOUNTED;
            if (ref < MAX_TIMING_GATES) marked[ref] = true;
        }
        for (int i = 0; i < sc.course_flagger_count && i < s.course_capacity; i++) {
            const Flagger &fl = sc.course_flaggers[i];
            bool waving = false;
            // The flagger waves when any of its four gates is marked. A missing waving texture
            // falls back to the standing one.
            for (int k = 0; k < 4; k++)
                if (fl.gates[k] >= 0 && fl.gates[k] < MAX_TIMING_GATES && marked[fl.gates[k]]) waving = true;
            GLuint now = s.course_flags[2 * i + (waving ? 1 : 0)];
            flag_show(gl, &s.shown_course[i], now ? now : s.course_flags[2 * i], f.tick);
            n = sprite_add(s, n, fl.point, fl.width, fl.height, white, s.shown_course[i]);
        }
    }
    return n;
}

// Billboards, flaggers and particles, far first, batched by texture.
void sprites_draw(Scene &s, GlDrawing &gl, const RenderFrame &f) {
    const Scenery &sc = f.track->scenery;
    const float *R = f.camera.rotation;
    // (R[2], R[5], R[8]) is the camera's z axis in world terms, which points away from the view.
    const float v[3] = {R[2], R[5], R[8]};
    int n = 0;
    for (int i = 0; i < sc.billboard_count && i < s.billboard_capacity; i++) {
        const Billboard &b = sc.billboards[i];
        n = sprite_add(s, n, b.position, b.width, b.height, b.color, s.billboard_textures[i], s.billboard_opaque[i]);
    }
    n = flaggers_add(s, gl, f, n);
    // Billboards and flaggers come first. The entries from statics onwards are particles, and only
    // they pass their width to sprite_key.
    int statics = n;
    for (int i = s.particles.live; i >= 0; i = s.particles.items[i].next) {
        const Particle &q = s.particles.items[i];
        unsigned char rgba[4] = {(unsigned char)q.rgba[0], (unsigned char)q.rgba[1], (unsigned char)q.rgba[2],
                                 (unsigned char)q.rgba[3]};
        // A particle with a texture index outside the table gets texture 0, so sprite_add leaves
        // it out.
        GLuint tex = q.texture >= 0 && q.texture < SCENE_ROOST_TEXTURES ? s.roost_textures[q.texture] : 0;
        n = sprite_add(s, n, q.position, q.size, q.size, rgba, tex);
    }
    // With the view straight up or down, the camera axis has no horizontal part and the sideways
    // vector below would be zero, so no sprites are drawn that frame.
    if (v[0] == 0 && v[2] == 0) return;
    for (int i = 0; i < n; i++) s.sprites[i].key = sprite_key(v, s.sprites[i].position, i >= statics ? s.sprites[i].width : 0);
    uint32_t eye_key = sprite_key(v, f.camera.position, 0);
    // count is the number of sprites to draw, with their indices in s.order and scratch used as
    // working space.
    int count = sprites_order(s.sprites, n, eye_key, s.order, s.scratch);
    sprites_regroup(s.sprites, s.order, count, f.settings.billboard_lookahead, f.camera.position, v);

    // A horizontal vector at right angles to the camera axis, so every sprite stands upright and
    // faces the camera's heading. For example, an axis of (0, 0, 1) gives (1, 0, 0).
    float r[3] = {v[2], 0, -v[0]};
    normalise3(r);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Sprites are depth-tested but do not write depth, so one sprite never hides another.
    glDepthMask(GL_FALSE);
    // A sprite whose texture and tint are fully opaque covers what it
    // covers: blending it would give the same pixels at the cost of reading
    // the ones behind.
    GLuint bound = 0;
    bool open = false, blending = true;
    for (int i = 0; i < count; i++) {
        const SceneSprite &o = s.sprites[s.order[i]];
        // A texture cannot be bound between glBegin and glEnd, so a change of texture or of
        // blending closes the open quads and starts a new run.
        if (o.texture != bound || o.opaque == blending) {
            if (open) glEnd();
            if (o.texture != bound) {
                glBindTexture(GL_TEXTURE_2D, o.texture);
                gl.stats.texture_changes++;
                bound = o.texture;
            }
            if (o.opaque == blending) {
                blending = !o.opaque;
                if (blending) glEnable(GL_BLEND);
                else glDisable(GL_BLEND);
            }
            glBegin(GL_QUADS);
            open = true;
        }
        float hw = o.width * 0.5f;
        const float *p = o.position;
        glColor4ubv(o.rgba);
        // The texture's v = 1 goes to the sprite's foot and v = 0 to its top, height above its
        // position.
        glTexCoord2f(0, 1);
        glVertex3f(p[0] - r[0] * hw, p[1], p[2] - r[2] * hw);
        glTexCoord2f(1, 1);
        glVertex3f(p[0] + r[0] * hw, p[1], p[2] + r[2] * hw);
        glTexCoord2f(1, 0);
        glVertex3f(p[0] + r[0] * hw, p[1] + o.height, p[2] + r[2] * hw);
        glTexCoord2f(0, 0);
        glVertex3f(p[0] - r[0] * hw, p[1] + o.height, p[2] - r[2] * hw);
    }
    if (open) glEnd();
    // Counts every sprite drawn, billboards, flags and particles alike.
    gl.stats.billboards += count;
    glColor4f(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
}

// The dirt thrown since the last frame joins the pool, and the pool runs
// the steps that passed (at most a second's worth).
void particles_advance(Scene &s, const RenderFrame &f) {
    const Terrain &t = f.track->terrain;
    // New particles must join the pool before the pool steps, so they move with the others this
    // frame.
    for (int i = 0; i < f.particle_count; i++) {
        const QueuedParticle &q = f.particles[i];
        if (!q.params) continue;
        int texture = -1;
        // The params point into the surface table: its surface and slot name the sprite.
        for (int k = 0; k < t.surface_count && texture < 0; k++) {
            // The params pointer is located within each surface's roost array; the first surface
            // whose slots contain it gives the texture index. If none does, the index stays -1.
            ptrdiff_t slot = q.params - t.surfaces[k].roost;
            if (slot >= 0 && slot < MAX_ROOST_SLOTS) texture = k * MAX_ROOST_SLOTS + (int)slot;
        }
        particle_spawn(s.particles, q.position, q.velocity, *q.params, texture);
    }
    // Steps equal the ticks since the last frame, and 0 on the first frame. For example, ticks 100
    // then 103 give 3 steps, capped at SCENE_STEP_CATCH_UP.
    int steps = s.last_tick < 0 ? 0 : f.tick - s.last_tick;
    if (steps > SCENE_STEP_CATCH_UP) steps = SCENE_STEP_CATCH_UP;
    for (int k = 0; k < steps; k++) particles_step(s.particles, t);
    s.last_tick = f.tick;
}

// ---------------------------------------------------------------------------
// [flares]
// ---------------------------------------------------------------------------
void flares_draw(Scene &s, GlDrawing &gl, const RenderFrame &f) {
    const Lighting &l = f.track->scenery.lighting;
    if (!f.settings.lens_flares || l.flare_count == 0) return;
    const float *R = f.camera.rotation;
    const float hw = s.hw, hh = s.hh, n = l.near_plane, fp = l.far_plane;
    bool any = false;
    for (int i = 0; i < l.flare_count; i++) {
        const Flare &fl = l.flares[i];
        s.flare_intensity[i] = 0;
        float w[3];
        // A point flare is placed relative to the eye; a directional flare uses its stored vector
        // as is.
        for (int k = 0; k < 3; k++) w[k] = fl.is_point ? fl.where[k] - f.camera.position[k] : fl.where[k];
        float u[3];
        for (int c = 0; c < 3; c++) u[c] = w[0] * R[0 * 3 + c] + w[1] * R[1 * 3 + c] + w[2] * R[2 * 3 + c];
        // The flare must lie within the view slopes, which also requires it to be in front of the
        // eye. sx and sy are its screen position in slope units.
        if (!(std::fabs(u[0]) <= -u[2] * hw && std::fabs(u[1]) <= -u[2] * hh)) continue;
        float sx = -u[0] / u[2], sy = -u[1] / u[2];
        int X = (int)(clamp01((sx + hw) / (2 * hw)) * (float)f.width);
        int Y = (int)(clamp01((sy + hh) / (2 * hh)) * (float)f.height);
        if (X < 0 || Y < 0 || X >= f.width || Y >= f.height) continue;
        unsigned char rgb[3];
        // Reads the frame already drawn at the flare's pixel. The flare goes on only when all
        // three channels there exceed 223.
        glReadPixels(X, Y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223) continue;
        float zw = 0;
        glReadPixels(X, Y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &zw);
        // Turns the window depth into a fraction from the near plane to the far plane. A window
        // depth of 0 gives 0, and 1 gives 1.
        float z = (n * (-fp) / ((fp - n) * zw - fp) - n) / (fp - n);
        // A directional flare needs the depth there to be at least 0.4. A point flare's need grows
        // with its distance ahead, clamped to 0 .. 1.
        float need = fl.is_point ? clamp01((-u[2] - 0.25f) * 0.00020001f) : 0.4f;
        if (z < need) continue;
        // The flare fades within 1/32 of the smaller slope from each screen edge. For example,
        // with hw = 1 and hh = 0.75, m is about 0.0234, and a flare at sx = 0.99 gets ex of about
        // 0.43.
        float m = std::fmin(hw, hh) / 32;
        float ex = clamp01(std::fmin(sx + hw, hw - sx) / m), ey = clamp01(std::fmin(sy + hh, hh - sy) / m);
        s.flare_intensity[i] = std::fmin(ex, ey);
        s.flare_screen[i][0] = sx, s.flare_screen[i][1] = sy;
        any = any || s.flare_intensity[i] > 0;
    }
    if (!any) return;
    // The flares are added on top with the depth test off. The model-view is the identity here
    // (scene_frame loads it), so a vertex at (x, y, -1) lands where the direction (x, y) does on
    // screen.
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < l.flare_count; i++) {
        float in = s.flare_intensity[i];
        if (in <= 0) continue;
        const Flare &fl = l.flares[i];
        float sx = s.flare_screen[i][0], sy = s.flare_screen[i][1];
        for (int k = 0; k < fl.element_count; k++) {
            const FlareElement &e = fl.elements[k];
            if (!s.flare_textures[i][k]) continue;
            glBindTexture(GL_TEXTURE_2D, s.flare_textures[i][k]);
            gl.stats.texture_changes++;
            // Each element sits at the flare's position scaled by b and turned by a. For example,
            // b = -1 and a = 0 mirror it through the screen's centre.
            float cx = e.b * sx + e.a * sy, cy = e.b * sy - e.a * sx, h = e.size;
            glColor4f(in * e.color[0], in * e.color[1], in * e.color[2], in);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1), glVertex3f(cx - h, cy - h, -1);
            glTexCoord2f(1, 1), glVertex3f(cx + h, cy - h, -1);
            glTexCoord2f(1, 0), glVertex3f(cx + h, cy + h, -1);
            glTexCoord2f(0, 0), glVertex3f(cx - h, cy + h, -1);
            glEnd();
        }
    }
    glColor4f(1, 1, 1, 1);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

// ---------------------------------------------------------------------------
// [profiling]
// ---------------------------------------------------------------------------
double wall_seconds() {
    // A monotonic clock, so pass times never run backwards when the wall clock is changed.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Ends a pass: with time_passes, waits for the driver and books the time
// since *mark to the pass.
void pass_end(Scene &s, int pass, double *mark) {
    // glFinish waits for the GPU, so each pass is charged for its own drawing rather than for work
    // queued before it.
    if (!s.time_passes) return;
    glFinish();
    double now = wall_seconds();
    s.pass_seconds[pass] += now - *mark;
    *mark = now;
}

}  // namespace

// The ground record is allocated here but set up only by track_setup. last_tick starts at -1 so
// the first frame steps no particles.
Scene *scene_create() {
    Scene *s = (Scene *)zalloc(sizeof(Scene));
    s->ground = (Ground *)zalloc(sizeof(Ground));
    s->last_tick = -1;
    particles_reset(s->particles);
    return s;
}

// A null scene is accepted. Looks hold GL objects and are released only with a current context;
// the rest is freed either way.
void scene_free(Scene *s, bool context_current) {
    if (!s) return;
    track_release(*s, context_current);
    if (context_current) looks_release(*s);
    std::free(s->ground);
    std::free(s);
}

// ---------------------------------------------------------------------------
// [riding lines]
// ---------------------------------------------------------------------------
void riding_lines_draw(const RenderLine *lines, int count, const float eye[3]) {
    // Points are read at l.stride bytes apart. Alpha falls with the squared distance from the eye:
    // 0.5 at a squared distance of 500, and a floor of 0.0625 beyond about 30.6 feet.
    if (!lines || count <= 0) return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (int i = 0; i < count; i++) {
        const RenderLine &l = lines[i];
        if (!l.points || l.count < 2) continue;
        const char *at = (const char *)l.points;
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k < l.count; k++, at += l.stride) {
            const float *p = (const float *)at;
            const float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
            const float a = clampf(1.0f - 0.001f * dot3(d, d), 0.0625f, 1.0f);
            glColor4f(1, 1, 1, a);
            glVertex3fv(p);
        }
        glEnd();
    }
    glColor4f(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_LIGHTING);
}

// ---------------------------------------------------------------------------
// [frame]
// ---------------------------------------------------------------------------
void scene_frame(Scene &s, GlDrawing &gl, const RenderFrame &f, Terrain *terrain) {
    // Timing starts here when time_passes is set. Without a track the frame is only cleared.
    double mark = s.time_passes ? wall_seconds() : 0;
    render_stats_clear(gl.stats, gl.shaders);
    std::memset(&s.stats, 0, sizeof s.stats);
    glViewport(0, 0, f.width, f.height);
    if (!f.track) {
        glClearColor(0.19607843f, 0.6f, 0.8f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    // A new track, or the first frame of one, sets everything up before drawing.
    if (!same_track(s, *f.track)) track_setup(s, gl, f, terrain);
    // A race set up again starts its ticks over: the dirt goes with it.
    if (f.tick < s.last_tick) particles_reset(s.particles), s.last_tick = -1;
    const Lighting &l = f.track->scenery.lighting;

    // Moving things first: the particles, the animated textures, the ground's changed textures.
    particles_advance(s, f);
    pass_end(s, PassParticles, &mark);
    texture_animation_update(gl.textures, f.tick);
    if (s.ground_ready) {
        for (int i = 0; i < f.terrain_update_count; i++) ground_mark_dirty(*s.ground, f.terrain_updates[i]);
        ground_update_textures(*s.ground, f.camera.position);
    }

    // Projection and the view's rotation.
    glViewport(0, 0, f.width, f.height);
    // Sets this frame's slopes before any pass uses them in in_view, riders_draw or flares_draw.
    // The frustum edges are the slopes scaled to the near plane. For example, hw = 1 and n = 0.5
    // give left -0.5 and right 0.5.
    projection_slopes(f.width, f.height, f.camera.fov, &s.hw, &s.hh);
    const float n = l.near_plane, far_plane = l.far_plane;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-s.hw * n, s.hw * n, -s.hh * n, s.hh * n, n, far_plane);
    glMatrixMode(GL_MODELVIEW);
    // GL reads this column by column, so the loaded matrix is R transposed: the same
    // world-to-camera turn in_view uses. sky_behind reuses it without the translation.
    float view[16] = {0};
    const float *R = f.camera.rotation;
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) view[c * 4 + r] = R[c * 3 + r];
    view[15] = 1;
    glLoadMatrixf(view);
    set_env_matrix(gl.shaders, R);

    // The ground's composing leaves culling off: every pass after it
    // culls back faces, the ground's own included.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0.19607843f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    fog_set(l);
    // The eye translation goes after the rotation, so the model-view maps world points to the
    // camera. lights_set must follow so the sun's direction is turned by this matrix.
    glTranslatef(-f.camera.position[0], -f.camera.position[1], -f.camera.position[2]);
    lights_set(gl, l);
    // LEQUAL lets the sky's fragments at depth 1 pass where the buffer still holds the cleared 1.
    glDepthFunc(GL_LEQUAL);
    pass_end(s, PassRest, &mark);
    if (s.ground_ready) {
        ground_draw(*s.ground, f.camera.position);
        s.stats.ground_triangles = s.ground->triangles;
    }
    pass_end(s, PassGround, &mark);

    // The sky (none with --fugly) behind the ground: only what the ground
    // leaves open is textured, before anything that blends over it.
    if (!f.settings.fugly && !(s.leave_out & PartSky))
        sky_behind(s, gl, view, far_plane, s.ground_ready ? terrain : nullptr, f.camera.position);
    pass_end(s, PassRest, &mark);

    if (!s.ground_only) {
        // Alpha-tested cut-outs at 0.75 for opaque riders and statues. The test is off again
        // before the sprites and faded riders, which blend.
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.75f);
        if (!(s.leave_out & PartRiders)) riders_draw(s, gl, f, false);
        pass_end(s, PassRiders, &mark);
        if (!(s.leave_out & PartStatues)) statues_draw(s, gl, f);
        glDisable(GL_ALPHA_TEST);
        pass_end(s, PassRest, &mark);
        if (!(s.leave_out & PartSprites)) sprites_draw(s, gl, f);
        pass_end(s, PassParticles, &mark);
        if (!(s.leave_out & PartRiders)) riders_draw(s, gl, f, true);
        pass_end(s, PassRiders, &mark);
    }
    // The fixed program for the debug lines and flares, whatever the last pass left in use.
    program_use(gl.shaders, PROGRAM_FIXED);
    if (f.settings.debug_level >= 2) riding_lines_draw(f.lines, f.line_count, f.camera.position);

    glDisable(GL_FOG);
    glLoadIdentity();
    // With the identity model-view and no depth test, flares are drawn in view space over
    // everything.
    glDepthFunc(GL_ALWAYS);
    if (!s.ground_only && !(s.leave_out & PartFlares)) flares_draw(s, gl, f);
    glDepthFunc(GL_LEQUAL);
    pass_end(s, PassRest, &mark);

    // Copies the drawing counts into the scene's stats for this frame.
    s.stats.model_triangles = gl.stats.model_triangles;
    s.stats.model_vertices = gl.stats.model_vertices;
    s.stats.billboards = gl.stats.billboards;
    s.stats.texture_changes = gl.stats.texture_changes;
    s.stats.program_changes = gl.shaders.program_changes;
    s.stats.particles = s.particles.live_count;
}
