// Model drawing: display lists where the mesh does not change from frame to
// frame (every mesh when the programs skin and reflect), vertex arrays or
// single triangles otherwise, the material modes, CPU skinning and the CPU
// environment map when the programs are not in use.
//
// Sections:
//   [arrays]     handing a sub-mesh's arrays to GL
//   [materials]  lit and glow sub-meshes
//   [passes]     opaque and environment passes
#include "render/gl_model.h"

#include "files/log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool is_skinned(const Model &s) { return s.bone_count > 0 && s.weights && s.bones; }

// ---------------------------------------------------------------------------
// [arrays]
// ---------------------------------------------------------------------------
// Draws a sub-mesh's triangles from its arrays: the rest-pose half of a
// skinned mesh when the program skins it, else the first half. With the
// programs, texture unit 1 carries the tangents, units 2 and 3 the bone
// weights and indices.
void draw_arrays(const ModelDrawer &d, const Model &s, const float *uv, bool rest_pose) {
    size_t off = rest_pose && is_skinned(s) ? 3 * (size_t)s.vertex_count : 0;
    const float *p = s.positions + off, *n = s.normals + off;
    const float *t = s.tangents ? s.tangents + off : nullptr;
    bool tangents = d.shaders->in_use && t;
    bool bones = d.shaders->in_use && is_skinned(s);
    if (!d.vertex_arrays) {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 3 * s.triangle_count; i++) {
            int v = s.triangles[i];
            if (tangents) glMultiTexCoord3fv(GL_TEXTURE1, t + 3 * v);
            if (bones) {
                const int *b = s.bones + 4 * v;
                glMultiTexCoord4fv(GL_TEXTURE2, s.weights + 4 * v);
                glMultiTexCoord4f(GL_TEXTURE3, (float)b[0], (float)b[1], (float)b[2], (float)b[3]);
            }
            glTexCoord2fv(uv + 2 * v);
            glNormal3fv(n + 3 * v);
            glVertex3fv(p + 3 * v);
        }
        glEnd();
        return;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, n);
    if (d.shaders->in_use) glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    if (tangents) {
        glClientActiveTexture(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, t);
    }
    if (bones) {
        glClientActiveTexture(GL_TEXTURE2);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, 0, s.weights);
        glClientActiveTexture(GL_TEXTURE3);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_INT, 0, s.bones);
    }
    glDrawElements(GL_TRIANGLES, 3 * s.triangle_count, GL_UNSIGNED_INT, s.triangles);
    if (d.shaders->in_use) {
        for (int unit = 3; unit >= 0; unit--) {
            glClientActiveTexture(GL_TEXTURE0 + unit);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// A compiled list serves a mesh that looks the same every frame: with the
// programs every mesh (they skin and reflect), without them a mesh that is
// neither skinned nor environment-mapped.
bool wants_list(const ModelDrawer &d, const Model &s) {
    return d.shaders->in_use || (!is_skinned(s) && s.material >= 0);
}

// Whether this draw skins the sub-mesh on the CPU: no skinning program, or
// more bones than a program holds.
bool cpu_skinned(const ModelDrawer &d, const Model &s, int bone_count) {
    return is_skinned(s) && (!d.shaders->in_use || bone_count > MAX_BONE);
}

void draw_sub_mesh(ModelDrawer &d, Model &s, const float *uv, bool cpu_skin) {
    if (!cpu_skin && wants_list(d, s)) {
        if (!s.display_list) {
            GLuint list = glGenLists(1);
            if (list) {
                glNewList(list, GL_COMPILE);
                draw_arrays(d, s, s.texcoords, d.shaders->in_use);
                glEndList();
                s.display_list = (int)list;
            }
        }
        if (s.display_list) glCallList((GLuint)s.display_list);
        else draw_arrays(d, s, uv, d.shaders->in_use);
    } else {
        draw_arrays(d, s, uv, false);
    }
    if (d.stats) {
        d.stats->model_triangles += s.triangle_count;
        d.stats->model_vertices += s.vertex_count;
    }
}

void release_lists(void *, Model &sub_mesh) {
    if (sub_mesh.display_list) glDeleteLists((GLuint)sub_mesh.display_list, 1);
    sub_mesh.display_list = 0;
}

// ---------------------------------------------------------------------------
// [materials]
// ---------------------------------------------------------------------------
const float BLACK[4] = {0, 0, 0, 1};
const float WHITE[4] = {1, 1, 1, 1};

// Fixed-function shininess takes 0..128.
float shininess(float s) { return s < 0 ? 0 : s > 128 ? 128 : s; }

void glow_begin(const ModelMaterial &m) {
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, BLACK);
    glLightfv(GL_LIGHT0, GL_AMBIENT, m.specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, BLACK);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, BLACK);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
}

void glow_end(const ModelDrawer &d) {
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, d.scene_ambient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, d.sun_ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, WHITE);
}

// ---------------------------------------------------------------------------
// [passes]
// ---------------------------------------------------------------------------
// The bones for the skinning program: every draw sets them, 0 for a mesh
// without bones or with more than a program holds.
void bind_bones(ShaderTable &s, const ModelBone *bones, int n) {
    if (!s.in_use) return;
    if (!bones || n > MAX_BONE) n = 0;
    float c[3 * MAX_BONE], t[3 * MAX_BONE], r[9 * MAX_BONE];
    for (int i = 0; i < n; i++) {
        std::memcpy(c + 3 * i, bones[i].centre, sizeof bones[i].centre);
        std::memcpy(t + 3 * i, bones[i].translation, sizeof bones[i].translation);
        std::memcpy(r + 9 * i, bones[i].rotation, sizeof bones[i].rotation);
    }
    set_bones(s, n, c, t, r);
}

Model &pick(const ModelDrawer &d, Model &m, const float pos[3], const float eye[3]) {
    if (d.lod_origin) pos = d.lod_origin;
    float dx = eye[0] - pos[0], dy = eye[1] - pos[1], dz = eye[2] - pos[2];
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    return *const_cast<Model *>(model_pick_lod(m, distance, d.lod_scale, d.lod_bias));
}

void push_object(const float pos[3], const float rot[9]) {
    const float m[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                         rot[6], rot[7], rot[8], 0, pos[0], pos[1], pos[2], 1};
    glPushMatrix();
    glMultMatrixf(m);
}

void skin(Model &s, const ModelBone *bones, int n) {
    if (bones && n == s.bone_count) model_skin(s, bones, n);
}

}  // namespace

void model_drawer_init(ModelDrawer &d, ShaderTable *shaders, RenderStats *stats) {
    std::memset(&d, 0, sizeof d);
    d.shaders = shaders;
    d.stats = stats;
    d.vertex_arrays = true;
    d.lod_scale = 1;
    d.lod_bias = 0;
    const float scene[4] = {0.2f, 0.2f, 0.2f, 1};
    std::memcpy(d.scene_ambient, scene, sizeof scene);
    std::memcpy(d.sun_ambient, BLACK, sizeof BLACK);
}

void model_drawer_free(ModelDrawer &d) {
    std::free(d.scratch);
    d.scratch = nullptr;
    d.scratch_vertices = 0;
}

void model_drawer_attach(ModelDrawer &d, ModelCache &cache) {
    cache.release_context = &d;
    cache.release = release_lists;
}

void model_draw(ModelDrawer &d, Model &m, const float pos[3], const float rot[9], const float eye[3],
                const ModelBone *bones, int bone_count) {
    Model &lod = pick(d, m, pos, eye);
    bind_bones(*d.shaders, bones, bone_count);
    push_object(pos, rot);
    for (Model *s = &lod; s; s = s->next) {
        ModelMaterial mat = model_material(*s);
        if (mat.kind == MATERIAL_ENVIRONMENT) break;
        if (mat.kind == MATERIAL_GLOW) {
            glow_begin(mat);
        } else {
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mat.specular);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess(mat.shininess));
        }
        bool cpu = cpu_skinned(d, *s, bone_count);
        if (cpu) skin(*s, bones, bone_count);
        draw_sub_mesh(d, *s, s->texcoords, cpu);
        if (mat.kind == MATERIAL_GLOW) glow_end(d);
    }
    glPopMatrix();
}

void model_draw_environment(ModelDrawer &d, Model &m, const float pos[3], const float rot[9], const float eye[3],
                            const ModelBone *bones, int bone_count) {
    Model &lod = pick(d, m, pos, eye);
    bind_bones(*d.shaders, bones, bone_count);
    // The eye in the object's frame: the rotation's transpose of eye - pos.
    float rel[3] = {eye[0] - pos[0], eye[1] - pos[1], eye[2] - pos[2]}, local[3];
    for (int j = 0; j < 3; j++) local[j] = rot[3 * j] * rel[0] + rot[3 * j + 1] * rel[1] + rot[3 * j + 2] * rel[2];
    push_object(pos, rot);
    for (Model *s = &lod; s; s = s->next) {
        ModelMaterial mat = model_material(*s);
        if (mat.kind != MATERIAL_ENVIRONMENT) continue;
        glColor4fv(mat.colour);
        bool cpu = cpu_skinned(d, *s, bone_count);
        if (cpu) skin(*s, bones, bone_count);
        const float *uv = s->texcoords;
        if (!d.shaders->in_use) {
            if (s->vertex_count > d.scratch_vertices) {
                std::free(d.scratch);
                d.scratch = (float *)mem_alloc(2 * sizeof(float) * (size_t)s->vertex_count);
                d.scratch_vertices = s->vertex_count;
            }
            model_environment_coords(*s, local, rot, d.scratch);
            uv = d.scratch;
        }
        draw_sub_mesh(d, *s, uv, cpu);
    }
    glPopMatrix();
}
