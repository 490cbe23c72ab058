// The GLSL programs: built once at start-up, selected with as few
// program changes as possible, fed their few uniforms through locations
// looked up once.
//
// Sections:
//   [build]     compiling, linking, the driver's logs, cleaning up
//   [switching] program_use and the map bindings
//   [uniforms]  environment matrix and bones
#include "render/gl.h"

#include "files/log.h"

#include <cstdlib>

namespace {

// ---------------------------------------------------------------------------
// [build]
// ---------------------------------------------------------------------------
// Writes a non-empty info log as "<what> for <name>:\n<log>\n".
void log_info(bool program, GLuint object, const char *what, const char *name) {
    // Asks the driver for the log's length, which counts the terminating null, so a length below 1
    // means there is no log and nothing is allocated or written; one spare byte is allocated
    // beyond it.
    GLint length = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length < 1) return;
    char *text = (char *)mem_alloc((size_t)length + 1);
    GLsizei got = 0;
    if (program) glGetProgramInfoLog(object, length, &got, text);
    else glGetShaderInfoLog(object, length, &got, text);
    // Terminates at the count the driver reports, clamped to the buffer, so a short or missing
    // count still leaves a terminated string; a log that is only a null is not printed.
    text[got < length ? got : length] = '\0';
    if (text[0]) log_printf("%s for %s:\n%s\n", what, name, text);
    std::free(text);
}

// Returns the shader object, or 0 when the driver cannot create it or compilation fails; the
// failed object is deleted here. The log is written before the status is checked, so warnings from
// a successful compile are logged too.
GLuint compile(GLenum stage, const char *const parts[GLSL_MAX_PARTS], const char *what, const char *name) {
    GLuint shader = glCreateShader(stage);
    if (!shader) return 0;
    // The parts are handed over as separate strings with no length array, so GL reads each one up
    // to its null.
    glShaderSource(shader, glsl_part_count(parts), parts, nullptr);
    glCompileShader(shader);
    log_info(false, shader, what, name);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// One slot; false leaves whatever it made in the table for the clean-up.
bool build_one(ShaderTable &s, int slot, const GlslProgram &p) {
    // Each object is stored in the table as soon as it exists, so a failure at any later step
    // leaves it there for shaders_release to delete.
    s.vertex[slot] = compile(GL_VERTEX_SHADER, p.vertex, "vertex shader status", p.name);
    if (!s.vertex[slot]) return false;
    s.fragment[slot] = compile(GL_FRAGMENT_SHADER, p.fragment, "fragment shader status", p.name);
    if (!s.fragment[slot]) return false;
    s.program[slot] = glCreateProgram();
    if (!s.program[slot]) return false;
    glAttachShader(s.program[slot], s.vertex[slot]);
    glAttachShader(s.program[slot], s.fragment[slot]);
    glLinkProgram(s.program[slot]);
    // The link log is written whatever the link status turns out to be.
    log_info(true, s.program[slot], "link status", p.name);
    GLint ok = GL_FALSE;
    glGetProgramiv(s.program[slot], GL_LINK_STATUS, &ok);
    return ok == GL_TRUE;
}

// Makes the program current first, because glUniform1i sets the uniform of the current program; a
// name the program lacks gives location -1 and is skipped.
void sampler(ShaderTable &s, int slot, const char *name, int unit) {
    program_use(s, slot);
    GLint at = glGetUniformLocation(s.program[slot], name);
    if (at != -1) glUniform1i(at, unit);
}

// Clearing the known flags makes set_env_matrix and set_bones look their locations up again the
// next time each slot is used.
void forget_locations(ShaderTable &s) {
    for (int i = 0; i < PROGRAM_SLOTS; i++) {
        s.bones_known[i] = s.envmat_known[i] = false;
        s.loc_bone_c[i] = s.loc_bone_t[i] = s.loc_bone_r[i] = -1;
        s.loc_envmat[i] = -1;
    }
}

}  // namespace

// Unbinds the program in use before deleting it and detaches shaders before deleting them; each
// handle is zeroed afterwards, so a second call deletes nothing.
void shaders_release(ShaderTable &s) {
    if (s.current != 0 && s.program[s.current]) glUseProgram(0);
    for (int i = 0; i < PROGRAM_SLOTS; i++) {
        if (s.program[i]) {
            if (s.vertex[i]) glDetachShader(s.program[i], s.vertex[i]);
            if (s.fragment[i]) glDetachShader(s.program[i], s.fragment[i]);
        }
        if (s.vertex[i]) glDeleteShader(s.vertex[i]);
        if (s.fragment[i]) glDeleteShader(s.fragment[i]);
        if (s.program[i]) glDeleteProgram(s.program[i]);
        s.vertex[i] = s.fragment[i] = s.program[i] = 0;
    }
    s.in_use = false;
    s.current = 0;
    forget_locations(s);
}

// Slot 0 is never built, since the loop starts at 1. A false result leaves the table empty with
// in_use off, and binding then goes through the fixed pipeline alone.
bool shaders_build(ShaderTable &s, const GlCaps &caps, const GlslProgram *programs) {
    s = ShaderTable{};
    forget_locations(s);
    if (!caps.vertex_shader || !caps.fragment_shader) {
        log_printf("No vertex or fragment shader support: drawing without shader programs\n");
        return false;
    }
    if (caps.major < 2) {
        log_printf("Shader programs need OpenGL 2.0 (the driver offers %d.%d): drawing without them\n",
                   caps.major, caps.minor);
        return false;
    }
    for (int slot = 1; slot < PROGRAM_SLOTS; slot++) {
        if (!build_one(s, slot, programs[slot])) {
            log_printf("Shader program %s failed: drawing without shader programs\n", programs[slot].name);
            // One failed slot releases every program already built, so shader use is all or
            // nothing.
            shaders_release(s);
            return false;
        }
    }
    s.in_use = true;
    // Each lit program has a skinned twin PROGRAM_SKIN_OFFSET slots on, and both get the same
    // units: colour on 0, normal map on 1, specular map on 2, as bind_lit_maps binds them.
    const int skins[2] = {0, PROGRAM_SKIN_OFFSET};
    for (int skin : skins) {
        sampler(s, PROGRAM_NORM_LIT + skin, "nmap", 1);
        sampler(s, PROGRAM_NORM_ENV + skin, "nmap", 1);
        sampler(s, PROGRAM_NORM_SPEC_LIT + skin, "nmap", 1);
        sampler(s, PROGRAM_NORM_SPEC_LIT + skin, "smap", 2);
    }
    sampler(s, PROGRAM_TERRAIN_NORMALS, "base", 1);
    sampler(s, PROGRAM_TERRAIN, "nmap", 1);
    sampler(s, PROGRAM_TERRAIN, "smap", 2);
    // sampler has switched programs along the way, so the table ends on the fixed slot, and the
    // counter is reset so these set-up switches are not counted.
    program_use(s, PROGRAM_FIXED);
    s.program_changes = 0;
    return true;
}

// ---------------------------------------------------------------------------
// [switching]
// ---------------------------------------------------------------------------
void program_use(ShaderTable &s, int slot) {
    // A slot out of range, one already current, or a non-fixed slot with no program is ignored and
    // leaves the current program in place; only real switches are counted.
    if (slot < 0 || slot >= PROGRAM_SLOTS || slot == s.current) return;
    if (slot != PROGRAM_FIXED && !s.program[slot]) return;
    s.current = slot;
    glUseProgram(s.program[slot]);
    s.program_changes++;
}

namespace {

// Binds texture on the unit with 2D texturing on, or turns the unit off.
void unit_map(GLenum unit, GLuint texture) {
    // Leaves the given unit active; callers switch back to GL_TEXTURE0 afterwards.
    glActiveTexture(unit);
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

}  // namespace

void bind_lit_maps(ShaderTable &s, GLuint colour, GLuint normal_map, GLuint specular_map) {
    if (s.in_use) {
        // The specular map is used only together with a normal map. For example, a normal map with
        // specular 0 turns unit 2 off, binds unit 1 and selects PROGRAM_NORM_LIT.
        unit_map(GL_TEXTURE2, normal_map && specular_map ? specular_map : 0);
        unit_map(GL_TEXTURE1, normal_map);
        glActiveTexture(GL_TEXTURE0);
        program_use(s, normal_map && specular_map ? PROGRAM_NORM_SPEC_LIT
                       : normal_map               ? PROGRAM_NORM_LIT
                                                  : PROGRAM_LIT);
    }
    // Runs with or without shaders, and binds on unit 0 because the shader branch ends there.
    glBindTexture(GL_TEXTURE_2D, colour);
}

void bind_env_maps(ShaderTable &s, GLuint normal_map) {
    if (!s.in_use) return;
    unit_map(GL_TEXTURE1, normal_map);
    glActiveTexture(GL_TEXTURE0);
    program_use(s, normal_map ? PROGRAM_NORM_ENV : PROGRAM_ENV);
}

// ---------------------------------------------------------------------------
// [uniforms]
// ---------------------------------------------------------------------------
void set_env_matrix(ShaderTable &s, const float rotation[9]) {
    // A uniform belongs to one program, so each of the four environment programs is made current
    // in turn and gets the matrix, with its location looked up once per slot; the fixed slot is
    // current at the end.
    if (!s.in_use) return;
    // Row by row transposed, handed over column by column: GL sees the
    // rotation itself, eye axes into world axes.
    float t[9];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) t[c * 3 + r] = rotation[r * 3 + c];
    const int slots[4] = {PROGRAM_ENV, PROGRAM_NORM_ENV, PROGRAM_SKIN_ENV, PROGRAM_SKIN_NORM_ENV};
    for (int slot : slots) {
        program_use(s, slot);
        if (!s.envmat_known[slot]) {
            s.loc_envmat[slot] = glGetUniformLocation(s.program[slot], "envmat");
            s.envmat_known[slot] = true;
        }
        if (s.loc_envmat[slot] != -1) glUniformMatrix3fv(s.loc_envmat[slot], 1, GL_FALSE, t);
    }
    program_use(s, PROGRAM_FIXED);
}

void set_bones(ShaderTable &s, int n, const float *centres, const float *translations,
               const float *rotations) {
    if (!s.in_use) return;
    // Works only while a lit program, plain or skinned, is current, and maps a skinned slot back
    // to its plain twin. For example, the skinned normal-lit slot with n 0 switches to
    // PROGRAM_NORM_LIT and returns.
    int plain = s.current >= PROGRAM_SKIN_LIT ? s.current - PROGRAM_SKIN_OFFSET : s.current;
    if (plain < PROGRAM_LIT || plain > PROGRAM_NORM_SPEC_LIT) return;
    if (n < 0) n = 0;
    if (n > MAX_BONE) n = MAX_BONE;
    program_use(s, n > 0 ? plain + PROGRAM_SKIN_OFFSET : plain);
    if (n == 0) return;
    const int slot = s.current;
    if (!s.bones_known[slot]) {
        GLuint p = s.program[slot];
        s.loc_bone_c[slot] = glGetUniformLocation(p, "bone_c");
        s.loc_bone_t[slot] = glGetUniformLocation(p, "bone_t");
        s.loc_bone_r[slot] = glGetUniformLocation(p, "bone_r");
        s.bones_known[slot] = true;
    }
    // Reads three floats per bone from centres and translations and nine from rotations, for the
    // clamped count n.
    if (s.loc_bone_c[slot] != -1) glUniform3fv(s.loc_bone_c[slot], n, centres);
    if (s.loc_bone_t[slot] != -1) glUniform3fv(s.loc_bone_t[slot], n, translations);
    if (s.loc_bone_r[slot] != -1) glUniformMatrix3fv(s.loc_bone_r[slot], n, GL_FALSE, rotations);
}
