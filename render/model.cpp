// Models: the ".jm" readers, tangents, level-of-detail files, the model cache
// and the CPU work of drawing (variant choice, materials, skinning, the
// environment map).
//
// Index
//   [tokens]    numbers of the text format
//   [reading]   plain meshes, JM1, JM2 and bone weights
//   [tangents]  tangent vectors for normal mapping
//   [lod]       level-of-detail file names
//   [cache]     loading by name, generations, purge
//   [drawing]   variant choice, materials, skinning, environment map
#include "render/model.h"

#include "files/log.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// ---------------------------------------------------------------------------
// [tokens]
// ---------------------------------------------------------------------------

namespace {

// The half-open range [at, end) of the text left; the text need not be zero-terminated.
struct Cursor {
    const char *at;
    const char *end;
};

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline void skip_blanks(Cursor &c) {
    while (c.at < c.end && is_blank(*c.at)) c.at++;
}

// A finite number; "+" allowed in front like scanf's "%f".
bool next_float(Cursor &c, float &out) {
    // from_chars does not accept a leading '+', so it is skipped here. Infinities and NaN are
    // refused, and on failure the cursor does not move.
    skip_blanks(c);
    const char *p = c.at;
    if (p < c.end && *p == '+') p++;
    const std::from_chars_result r = std::from_chars(p, c.end, out);
    if (r.ec != std::errc() || !std::isfinite(out)) return false;
    c.at = r.ptr;
    return true;
}

bool next_int(Cursor &c, int &out) {
    skip_blanks(c);
    const char *p = c.at;
    if (p < c.end && *p == '+') p++;
    const std::from_chars_result r = std::from_chars(p, c.end, out);
    // Out-of-range values fail here too, since from_chars reports them as an error.
    if (r.ec != std::errc()) return false;
    c.at = r.ptr;
    return true;
}

// What went wrong where a number was expected.
const char *number_fault(Cursor c) {
    // Takes the cursor by value, so the caller's position is not moved.
    skip_blanks(c);
    return c.at >= c.end ? "is cut short" : "has a bad number";
}

// The numbers left can hold `count` more: each takes a character and a
// separator (the last one none).
bool room_for(const Cursor &c, unsigned long long count) {
    // A cheap bound before allocating: n numbers need at least 2n - 1 characters. For 3 numbers, 5
    // characters ("1 2 3") are enough and 4 fail.
    return count == 0 || (unsigned long long)(c.end - c.at) + 1 >= 2 * count;
}

} // namespace

// ---------------------------------------------------------------------------
// [reading]
// ---------------------------------------------------------------------------

static float *floats(size_t n) { return (float *)mem_alloc(sizeof(float) * (n ? n : 1)); }

// Frees the whole list of sub-meshes linked by next, each one's level-of-detail models before its
// own arrays.
void model_free(Model *m) {
    while (m) {
        Model *next = m->next;
        for (int k = 0; k < m->lod_count; k++) model_free(m->lods[k].model);
        std::free(m->positions);
        std::free(m->normals);
        std::free(m->tangents);
        std::free(m->texcoords);
        std::free(m->weights);
        std::free(m->bones);
        std::free(m->triangles);
        std::free(m);
        m = next;
    }
}

// With bones, the positions, normals and tangents hold two halves of V*3 floats: the first for the
// posed mesh and the second for the rest pose. The index arrays get one extra byte, so a zero
// count still asks for a non-zero size.
static Model *sub_mesh_new(const char *name, int vertices, int triangles, int bones) {
    Model *m = (Model *)mem_alloc(sizeof(Model));
    std::memset(m, 0, sizeof *m);
    m->name = name;
    m->vertex_count = vertices;
    m->triangle_count = triangles;
    m->bone_count = bones;
    const size_t v3 = (size_t)vertices * 3 * (bones > 0 ? 2 : 1);
    m->positions = floats(v3);
    m->normals = floats(v3);
    m->tangents = floats(v3);
    m->texcoords = floats((size_t)vertices * 2);
    if (bones > 0) {
        m->weights = floats((size_t)vertices * MODEL_BONE_SLOTS);
        m->bones = (int *)mem_alloc(sizeof(int) * (size_t)vertices * MODEL_BONE_SLOTS + 1);
    }
    m->triangles = (int *)mem_alloc(sizeof(int) * (size_t)triangles * 3 + 1);
    return m;
}

// Keeps a positive weight in the slot of the smallest of the four (the first
// smallest on ties). True when that slot held a weight already.
static bool bone_slot_take(float w[MODEL_BONE_SLOTS], int b[MODEL_BONE_SLOTS], float weight, int bone) {
    // Replaces whatever is smallest, even a larger weight. For example, with w = {0.5, 0, 0.2, 0},
    // a new weight goes to slot 1, the first zero, and false is returned.
    int slot = 0;
    for (int k = 1; k < MODEL_BONE_SLOTS; k++)
        if (w[k] < w[slot]) slot = k;
    const bool displaced = w[slot] != 0.0f;
    w[slot] = weight;
    b[slot] = bone;
    return displaced;
}

// The vertices and triangles of one sub-mesh whose counts were read. False
// with the reason in error.
static bool read_sub_mesh_data(Cursor &c, Model &m, int file_bones, char error[MODEL_ERROR_SIZE]) {
    // Each vertex holds a position (3), a normal (3) and a texture coordinate (2), the second
    // flipped to 1 - v, then one weight per file bone. Three indices per triangle follow, each
    // below V.
    const int V = m.vertex_count;
    bool warned = false;
    for (int v = 0; v < V; v++) {
        float value[8];
        for (int k = 0; k < 8; k++)
            if (!next_float(c, value[k])) {
                std::snprintf(error, MODEL_ERROR_SIZE, "vertex %d of %d %s", v, V, number_fault(c));
                return false;
            }
        std::memcpy(m.positions + 3 * v, value, sizeof(float) * 3);
        std::memcpy(m.normals + 3 * v, value + 3, sizeof(float) * 3);
        m.texcoords[2 * v] = value[6];
        m.texcoords[2 * v + 1] = 1.0f - value[7];
        if (file_bones == 0) continue;
        float *w = m.weights + MODEL_BONE_SLOTS * v;
        int *b = m.bones + MODEL_BONE_SLOTS * v;
        for (int k = 0; k < MODEL_BONE_SLOTS; k++) {
            w[k] = 0.0f;
            b[k] = 0;
        }
        for (int bone = 0; bone < file_bones; bone++) {
            float weight;
            if (!next_float(c, weight)) {
                std::snprintf(error, MODEL_ERROR_SIZE, "vertex %d of %d %s", v, V, number_fault(c));
                return false;
            }
            // Only positive weights take a slot. The warning appears once per sub-mesh when a
            // weight pushes out a non-zero one.
            if (weight > 0.0f && bone_slot_take(w, b, weight, bone) && !warned) {
                message_printf("Warning: vertex with more than 4 bone influences in '%.900s'", m.name);
                warned = true;
            }
        }
        // The kept weights are scaled to sum to 1, so 3, 1, 0, 0 become 0.75, 0.25, 0, 0. A vertex
        // with no positive weight gets 0.25 on bone 0 in all four slots.
        const float sum = w[0] + w[1] + w[2] + w[3];
        for (int k = 0; k < MODEL_BONE_SLOTS; k++) {
            if (sum > 0.0f) {
                w[k] /= sum;
            } else {
                w[k] = 0.25f;
                b[k] = 0;
            }
        }
    }
    for (int t = 0; t < m.triangle_count; t++)
        for (int k = 0; k < 3; k++) {
            int index;
            if (!next_int(c, index)) {
                std::snprintf(error, MODEL_ERROR_SIZE, "triangle %d of %d %s", t, m.triangle_count, number_fault(c));
                return false;
            }
            if (index < 0 || index >= V) {
                std::snprintf(error, MODEL_ERROR_SIZE, "triangle %d uses vertex %d of %d", t, index, V);
                return false;
            }
            m.triangles[3 * t + k] = index;
        }
    if (m.bone_count > 0) {
        // The second halves keep the rest pose; the first start as it.
        const size_t v3 = (size_t)V * 3;
        std::memcpy(m.positions + v3, m.positions, sizeof(float) * v3);
        std::memcpy(m.normals + v3, m.normals, sizeof(float) * v3);
    }
    // Tangents need the final triangles and, for skinned meshes, the rest-pose half copied just
    // above.
    model_compute_tangents(m);
    return true;
}

// Counts of a sub-mesh checked against the limits and the text left.
static bool counts_fit(const Cursor &c, int V, int T, int bones, char error[MODEL_ERROR_SIZE]) {
    if (V < 0 || T < 0 || V > MODEL_MAX_VERTICES || T > MODEL_MAX_TRIANGLES) {
        std::snprintf(error, MODEL_ERROR_SIZE, "bad vertex or triangle count (%d, %d)", V, T);
        return false;
    }
    // The numbers the counts promise: 8 plus one weight per bone for each vertex, and 3 per
    // triangle, in 64 bits so limit-sized counts cannot overflow. For example, 100 vertices, 50
    // triangles and 2 bones need 1150 numbers, so at least 2299 characters.
    const unsigned long long numbers = (unsigned long long)V * (8ull + (unsigned)bones) + 3ull * (unsigned)T;
    if (!room_for(c, numbers)) {
        std::snprintf(error, MODEL_ERROR_SIZE, "counts (%d vertices, %d triangles) overrun the file", V, T);
        return false;
    }
    return true;
}

// A plain mesh is two counts and then data, read as one sub-mesh with every specular value 1 and
// material 32.
static Model *decode_plain(Cursor &c, const char *name, char error[MODEL_ERROR_SIZE]) {
    int V, T;
    if (!next_int(c, V) || !next_int(c, T)) {
        std::snprintf(error, MODEL_ERROR_SIZE, "no vertex and triangle counts");
        return nullptr;
    }
    if (!counts_fit(c, V, T, 0, error)) return nullptr;
    Model *m = sub_mesh_new(name, V, T, 0);
    for (int k = 0; k < 4; k++) m->specular[k] = 1.0f;
    m->material = 32.0f;
    if (!read_sub_mesh_data(c, *m, 0, error)) {
        model_free(m);
        return nullptr;
    }
    return m;
}

static Model *decode_jm(Cursor &c, const char *name, char error[MODEL_ERROR_SIZE]) {
    // model_decode already checked these two letters.
    c.at += 2; // "JM"
    int version;
    if (!next_int(c, version) || (version != 1 && version != 2)) {
        std::snprintf(error, MODEL_ERROR_SIZE, "unknown JM version");
        return nullptr;
    }
    int bones = 0;
    if (version == 2) {
        if (!next_int(c, bones) || bones < 0 || bones > MODEL_MAX_BONES) {
            std::snprintf(error, MODEL_ERROR_SIZE, "bad bone count");
            return nullptr;
        }
        // The skeleton's name: read and not used.
        skip_blanks(c);
        while (c.at < c.end && !is_blank(*c.at)) c.at++;
    }
    Model *first = nullptr, *last = nullptr;
    // Sub-meshes follow until a header cannot be read. A header is five floats (material, an alpha
    // value and three specular values) and then the vertex and triangle counts.
    for (int index = 0;; index++) {
        float head[5];
        int V = 0, T = 0;
        bool header = true;
        for (int k = 0; k < 5 && header; k++) header = next_float(c, head[k]);
        header = header && next_int(c, V) && next_int(c, T);
        if (!header) {
            if (!first) std::snprintf(error, MODEL_ERROR_SIZE, "no sub-mesh");
            break;
        }
        char why[MODEL_ERROR_SIZE];
        Model *m = nullptr;
        if (counts_fit(c, V, T, bones, why)) {
            m = sub_mesh_new(name, V, T, bones);
            m->material = head[0];
            m->specular[0] = head[2];
            m->specular[1] = head[3];
            m->specular[2] = head[4];
            // The fourth specular value is 1 unless the material is negative, in which case the
            // header's second number is used.
            m->specular[3] = head[0] >= 0.0f ? 1.0f : head[1];
            if (!read_sub_mesh_data(c, *m, bones, why)) {
                model_free(m);
                m = nullptr;
            }
        }
        // A failure in the first sub-mesh fails the whole model. A later failure keeps the
        // sub-meshes already read and shows a warning.
        if (!m) {
            if (!first) {
                std::snprintf(error, MODEL_ERROR_SIZE, "%s", why);
                return nullptr;
            }
            // What was read before stays usable.
            message_printf("Warning: '%.600s' sub-mesh %d: %s", name, index, why);
            break;
        }
        // Only the first sub-mesh carries has_environment, set when any sub-mesh uses the
        // environment mode.
        if (m->material == MODEL_MODE_ENVIRONMENT) (first ? first : m)->has_environment = true;
        if (last) last->next = m;
        else first = m;
        last = m;
    }
    return first;
}

// Leading blanks are skipped. Text starting with "JM" is read as the versioned format and anything
// else as the plain one; all sub-meshes share the interned name.
Model *model_decode(const char *text, size_t size, const char *name, char error[MODEL_ERROR_SIZE]) {
    error[0] = 0;
    Cursor c = {text, text + size};
    skip_blanks(c);
    const char *interned = intern(name);
    if (c.end - c.at >= 2 && c.at[0] == 'J' && c.at[1] == 'M') return decode_jm(c, interned, error);
    return decode_plain(c, interned, error);
}

// ---------------------------------------------------------------------------
// [tangents]
// ---------------------------------------------------------------------------

void model_compute_tangents(Model &m) {
    // Adds each triangle's tangent onto its three corners, then normalises per vertex. Skinned
    // meshes work from the rest-pose half and copy the result into that half at the end.
    const int V = m.vertex_count;
    float *tan = m.tangents;
    std::memset(tan, 0, sizeof(float) * 3 * V);
    const float tiny = 1.0f / 1048576.0f; // 2^-20
    const float *p = m.bone_count > 0 ? m.positions + 3 * V : m.positions;
    for (int t = 0; t < m.triangle_count; t++) {
        const int *tri = m.triangles + 3 * t;
        const float *P = p + 3 * tri[0], *Q = p + 3 * tri[1], *R = p + 3 * tri[2];
        const float *sP = m.texcoords + 2 * tri[0], *sQ = m.texcoords + 2 * tri[1], *sR = m.texcoords + 2 * tri[2];
        float e1[3], e2[3], T[3];
        for (int k = 0; k < 3; k++) {
            e1[k] = Q[k] - P[k];
            e2[k] = R[k] - P[k];
        }
        const float a1 = sQ[0] - sP[0], b1 = sQ[1] - sP[1], a2 = sR[0] - sP[0], b2 = sR[1] - sP[1];
        // The determinant of the texture-coordinate edges; below 2^-20 the mapping is treated as
        // degenerate.
        const float det = a1 * b2 - a2 * b1;
        if (std::fabs(det) >= tiny) {
            float B[3];
            for (int k = 0; k < 3; k++) {
                // Solves e1 = a1 T + b1 B and e2 = a2 T + b2 B for the tangent T and bitangent B.
                T[k] = (e1[k] * b2 - e2[k] * b1) / det;
                B[k] = (e2[k] * a1 - e1[k] * a2) / det;
            }
            const float TxB[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
            const float N[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            // T is negated when T x B does not point the same way as the face normal e1 x e2, as
            // happens where the texture is mirrored.
            if (TxB[0] * N[0] + TxB[1] * N[1] + TxB[2] * N[2] <= 0.0f)
                for (float &x : T) x = -x;
        } else {
            // With a degenerate mapping, a tiny tangent along the longer edge is used, so it
            // barely moves the neighbours' sums. A triangle with two zero-length edges falls back
            // to a tiny x axis.
            const float l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
            const float l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
            const float *e = l1 > l2 ? e1 : e2;
            const float l = l1 > l2 ? l1 : l2;
            for (int k = 0; k < 3; k++) T[k] = l > 0.0f ? tiny * e[k] / l : (k == 0 ? tiny : 0.0f);
        }
        for (int corner = 0; corner < 3; corner++)
            for (int k = 0; k < 3; k++) tan[3 * tri[corner] + k] += T[k];
    }
    for (int v = 0; v < V; v++) {
        float *t = tan + 3 * v;
        const float l = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (l > 0.0f && std::isfinite(l)) {
            t[0] /= l;
            t[1] /= l;
            t[2] /= l;
        } else {
            // A vertex no triangle uses (or one of a degenerate fan): any
            // unit vector at right angles to nothing in particular.
            t[0] = 1.0f;
            t[1] = t[2] = 0.0f;
        }
    }
    if (m.bone_count > 0) std::memcpy(tan + 3 * V, tan, sizeof(float) * 3 * V);
}

// ---------------------------------------------------------------------------
// [lod]
// ---------------------------------------------------------------------------

int model_lod_names(const char *name, const char *const *files, ModelLodName out[MODEL_MAX_LODS]) {
    // Only "@" names have level-of-detail files. "@cars/bike.jm" matches files starting
    // "cars/bike" (case-insensitive), then "_lod" and digits. For example, "cars/bike_lod5.jm.gz"
    // gives "@cars/bike_lod5.jm" at distance 2^5 = 32.
    if (name[0] != '@') return 0;
    const char *stem = name + 1;
    const char *slash = std::strrchr(stem, '/');
    const char *dot = std::strrchr(stem, '.');
    const size_t stem_len = dot && (!slash || dot > slash) ? (size_t)(dot - stem) : std::strlen(stem);
    int count = 0;
    for (const char *const *f = files; f && *f; f++) {
        const char *file = *f;
        if (strncasecmp(file, stem, stem_len) != 0 || std::strncmp(file + stem_len, "_lod", 4) != 0) continue;
        const char *digits = file + stem_len + 4;
        int number = 0, n = 0;
        while (digits[n] >= '0' && digits[n] <= '9' && number < 100) number = number * 10 + (digits[n++] - '0');
        // Digits stop once the number reaches 100, and numbers over 60 are skipped, so 2^number
        // stays within float range.
        if (n == 0 || number > 60) continue;
        ModelLodName entry;
        size_t len = std::strlen(file);
        if (len >= 3 && !std::strcmp(file + len - 3, ".gz")) len -= 3;
        if (std::snprintf(entry.name, sizeof entry.name, "@%.*s", (int)len, file) >= (int)sizeof entry.name) continue;
        entry.distance = std::ldexp(1.0f, number);
        bool listed = false;
        for (int k = 0; k < count && !listed; k++) listed = !std::strcmp(out[k].name, entry.name);
        if (listed) continue;
        // Extra files are skipped, not the loop, so each one left out is logged.
        if (count == MODEL_MAX_LODS) {
            log_printf("More than %d level-of-detail files for %s; %s is left out\n", MODEL_MAX_LODS, name, file);
            continue;
        }
        // Insertion by rising distance, the file list's order among equals.
        int at = count++;
        while (at > 0 && out[at - 1].distance > entry.distance) {
            out[at] = out[at - 1];
            at--;
        }
        out[at] = entry;
    }
    return count;
}

// ---------------------------------------------------------------------------
// [cache]
// ---------------------------------------------------------------------------

Model *model_read(const ImageReader &reader, const char *name) {
    // Reads and decodes one model; each failure shows a message and returns null.
    ImageBytes bytes = {nullptr, 0};
    if (!reader.read || !reader.read(reader.context, name, bytes)) {
        message_printf("Can't open model '%.900s'", name);
        return nullptr;
    }
    char error[MODEL_ERROR_SIZE];
    Model *m = model_decode((const char *)bytes.data, bytes.size, name, error);
    image_bytes_free(bytes);
    if (!m) message_printf("Can't load model '%.600s': %s", name, error);
    return m;
}

// The cache keeps the files pointer and uses it on every later load to find level-of-detail files.
void model_cache_init(ModelCache &c, ImageReader reader, const char *const *files) {
    std::memset(&c, 0, sizeof c);
    c.reader = reader;
    c.files = files;
}

// Tells the drawing side about every sub-mesh of m and of its variants.
static void model_release_each(ModelCache &c, Model *m) {
    // Depth first: each sub-mesh's level-of-detail models are handed to release before the
    // sub-mesh itself.
    for (Model *sub = m; sub; sub = sub->next) {
        for (int k = 0; k < sub->lod_count; k++) model_release_each(c, sub->lods[k].model);
        c.release(c.release_context, *sub);
    }
}

static void model_release(ModelCache &c, Model *m) {
    // The release callback is optional, and the memory is freed either way.
    if (c.release) model_release_each(c, m);
    model_free(m);
}

void model_cache_free(ModelCache &c) {
    for (int k = 0; k < c.count; k++) model_release(c, c.models[k]);
    c.count = 0;
}

// Looks up by exact name first, then case-insensitively with a warning; a hit refreshes its
// generation unless that is 0. A miss reads the model and then each level-of-detail file in rising
// distance, skipping unreadable ones.
Model *model_load(ModelCache &c, const char *name) {
    Model *found = nullptr;
    for (int k = 0; k < c.count && !found; k++)
        if (!std::strcmp(c.models[k]->name, name)) found = c.models[k];
    for (int k = 0; k < c.count && !found; k++)
        if (!strcasecmp(c.models[k]->name, name)) {
            message_printf("Warning: case mismatch on '%.900s'", name);
            found = c.models[k];
        }
    if (found) {
        if (found->generation != 0) found->generation = c.generation;
        return found;
    }
    // A full cache refuses before any file is read.
    if (c.count == MODEL_CACHE_MAX) {
        message_printf("Model cache is full; '%.900s' is not loaded", name);
        return nullptr;
    }
    Model *m = model_read(c.reader, name);
    if (!m) return nullptr;
    ModelLodName names[MODEL_MAX_LODS];
    const int n = model_lod_names(name, c.files, names);
    for (int k = 0; k < n; k++) {
        Model *lod = model_read(c.reader, names[k].name);
        if (!lod) continue;
        m->lods[m->lod_count].distance = names[k].distance;
        m->lods[m->lod_count++].model = lod;
    }
    m->generation = c.generation;
    c.models[c.count++] = m;
    return m;
}

void model_cache_next_generation(ModelCache &c) { c.generation++; }

void model_cache_purge(ModelCache &c) {
    int kept = 0;
    for (int k = 0; k < c.count; k++) {
        Model *m = c.models[k];
        // Same rule as image_store_purge: generation 0 stays forever, and other models stay only
        // when loaded in the current generation.
        if (m->generation != 0 && m->generation != c.generation) {
            if (c.verbosity >= 1) message_printf("deleting model %.900s", m->name);
            model_release(c, m);
            continue;
        }
        c.models[kept++] = m;
    }
    for (int k = kept; k < c.count; k++) c.models[k] = nullptr;
    c.count = kept;
}

// ---------------------------------------------------------------------------
// [drawing]
// ---------------------------------------------------------------------------

const Model *model_pick_lod(const Model &m, float distance, float scale, float bias) {
    // Walks the levels in rising distance and keeps the last whose threshold, lowered by bias, is
    // reached by scale * distance. For example, with distances 4 and 16, scale 1, bias 0 and
    // distance 10, lods[0] is drawn.
    const Model *chosen = &m;
    for (int k = 0; k < m.lod_count; k++) {
        const float s = m.lods[k].distance - bias;
        // A threshold at or below zero always counts. A NaN in the comparison stops the walk.
        if (!(s <= 0.0f || scale * distance >= s)) break;
        chosen = m.lods[k].model;
    }
    return chosen;
}

ModelMaterial model_material(const Model &sub) {
    ModelMaterial out;
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.specular, sub.specular, sizeof out.specular);
    if (sub.material == MODEL_MODE_ENVIRONMENT) {
        out.kind = MATERIAL_ENVIRONMENT;
        // The environment colour is the specular RGB scaled by the fourth specular value, with
        // alpha 1.
        for (int k = 0; k < 3; k++) out.colour[k] = sub.specular[3] * sub.specular[k];
        out.colour[3] = 1.0f;
    } else if (sub.material == MODEL_MODE_GLOW) {
        out.kind = MATERIAL_GLOW;
    } else {
        out.kind = MATERIAL_LIT;
        // Lit shininess is held at 0.125 or more.
        out.shininess = sub.material > 0.125f ? sub.material : 0.125f;
    }
    return out;
}

// Multiplies by a column-major 3x3 matrix: column k is M[3k..3k+2].
static inline void rotate(const float M[9], const float v[3], float out[3]) {
    out[0] = M[0] * v[0] + M[3] * v[1] + M[6] * v[2];
    out[1] = M[1] * v[0] + M[4] * v[1] + M[7] * v[2];
    out[2] = M[2] * v[0] + M[5] * v[1] + M[8] * v[2];
}

// Rebuilds the first half from the rest-pose half. For each slot, the offset from the bone centre
// is rotated, moved by the translation and weighted; normals and tangents are only rotated and
// weighted. Requires exactly bone_count bones.
bool model_skin(Model &m, const ModelBone *bones, int count) {
    if (m.bone_count == 0 || count != m.bone_count || !bones) return false;
    const int V = m.vertex_count;
    const size_t rest = (size_t)V * 3;
    for (int v = 0; v < V; v++) {
        const float *w = m.weights + MODEL_BONE_SLOTS * v;
        const int *b = m.bones + MODEL_BONE_SLOTS * v;
        const float *p0 = m.positions + rest + 3 * v, *n0 = m.normals + rest + 3 * v, *t0 = m.tangents + rest + 3 * v;
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        for (int k = 0; k < MODEL_BONE_SLOTS; k++) {
            if (w[k] == 0.0f) continue;
            const ModelBone &bone = bones[b[k]];
            const float local[3] = {p0[0] - bone.centre[0], p0[1] - bone.centre[1], p0[2] - bone.centre[2]};
            float r[3];
            rotate(bone.rotation, local, r);
            for (int i = 0; i < 3; i++) p[i] += w[k] * (r[i] + bone.translation[i]);
            rotate(bone.rotation, n0, r);
            for (int i = 0; i < 3; i++) n[i] += w[k] * r[i];
            rotate(bone.rotation, t0, r);
            for (int i = 0; i < 3; i++) t[i] += w[k] * r[i];
        }
        std::memcpy(m.positions + 3 * v, p, sizeof p);
        std::memcpy(m.normals + 3 * v, n, sizeof n);
        std::memcpy(m.tangents + 3 * v, t, sizeof t);
    }
    return true;
}

// For each vertex, reflects the eye-to-vertex direction about the normal, rotates it into the
// map's frame and turns its direction into uv. The angle from +y over 2π is the radius from (0.5,
// 0.5), in the direction of x and z, so a level direction lands at radius 0.25.
void model_environment_coords(const Model &m, const float eye[3], const float rotation[9], float *uv) {
    const double two_pi = 6.283185307179586;
    for (int v = 0; v < m.vertex_count; v++) {
        const float *p = m.positions + 3 * v, *n = m.normals + 3 * v;
        const float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
        const float dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        const float r[3] = {d[0] - 2 * dn * n[0], d[1] - 2 * dn * n[1], d[2] - 2 * dn * n[2]};
        float w[3];
        rotate(rotation, r, w);
        const float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        float u = 0.5f, vv = 0.5f;
        if (len > 0.0f) {
            const float x = w[0] / len, y = w[1] / len, z = w[2] / len;
            // y is clamped because rounding can push it just past ±1, where acos gives NaN.
            const float q = (float)(std::acos(y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y)) / two_pi);
            const float flat = std::sqrt(x * x + z * z);
            // Straight up or down has no horizontal part, so the centre is kept.
            if (flat > 0.0f) {
                u = q * x / flat + 0.5f;
                vv = q * z / flat + 0.5f;
            }
        }
        uv[2 * v] = u;
        uv[2 * v + 1] = vv;
    }
}
