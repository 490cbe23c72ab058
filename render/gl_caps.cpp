// What the driver offers: its strings, the extensions the drawing uses and
// the number of texture units.
#include "render/gl.h"

#include "files/log.h"

#include <cstdio>
#include <cstring>

// Matches name only as a whole space-separated word of the list, so a name that is only a prefix
// of a longer listed word does not count; a null or empty list or name, or a name containing a
// space, gives false.
bool gl_extension_in(const char *extensions, const char *name) {
    if (!extensions || !name || !*name || std::strchr(name, ' ')) return false;
    size_t len = std::strlen(name);
    // A hit not bounded by spaces or the list's ends moves the search one character on, so later
    // occurrences are still tried.
    for (const char *p = extensions; (p = std::strstr(p, name)) != nullptr; p++) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[len] == '\0' || p[len] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

void gl_caps_parse(GlCaps &caps, const char *vendor, const char *renderer, const char *version,
                   const char *extensions) {
    // Every field is reset first; absent strings become "NULL" so logging and matching always get
    // text.
    caps = GlCaps{};
    caps.vendor = vendor ? vendor : "NULL";
    caps.renderer = renderer ? renderer : "NULL";
    caps.version = version ? version : "NULL";
    caps.extensions = extensions ? extensions : "NULL";
    // A version not starting with "major.minor", "NULL" included, gives 0.0, which gl_game_init
    // takes as no usable context.
    if (std::sscanf(caps.version, "%d.%d", &caps.major, &caps.minor) != 2) caps.major = caps.minor = 0;
    caps.generate_mipmap = gl_extension_in(caps.extensions, "GL_SGIS_generate_mipmap");
    caps.framebuffer_objects = gl_extension_in(caps.extensions, "GL_EXT_framebuffer_object");
    caps.multitexture = gl_extension_in(caps.extensions, "GL_ARB_multitexture");
    caps.fragment_shader = gl_extension_in(caps.extensions, "GL_ARB_fragment_shader");
    caps.vertex_shader = gl_extension_in(caps.extensions, "GL_ARB_vertex_shader");
    // Edge clamping counts as present from version 1.2 on, so "1.2.0" or "2.1" qualify without
    // either extension.
    caps.clamp_to_edge = caps.major > 1 || (caps.major == 1 && caps.minor >= 2) ||
                         gl_extension_in(caps.extensions, "GL_EXT_texture_edge_clamp") ||
                         gl_extension_in(caps.extensions, "GL_SGIS_texture_edge_clamp");
    // One unit until gl_detect asks the driver, which it does only when multitexture is listed.
    caps.texture_units = 1;
}

void gl_detect(GlCaps &caps) {
    gl_caps_parse(caps, (const char *)glGetString(GL_VENDOR), (const char *)glGetString(GL_RENDERER),
                  (const char *)glGetString(GL_VERSION), (const char *)glGetString(GL_EXTENSIONS));
    log_printf("GL_VENDOR: %s\n", caps.vendor);
    log_printf("GL_RENDERER: %s\n", caps.renderer);
    log_printf("GL_VERSION: %s\n", caps.version);
    log_printf("GL_EXTENSIONS: %s\n", caps.extensions);
    if (caps.multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        // A zero or negative answer from the driver is treated as one unit.
        caps.texture_units = units > 0 ? units : 1;
        log_printf("%d texture units\n", caps.texture_units);
    }
}

// Four units because the model drawer passes texture coordinates, tangents, bone weights and bone
// indices through units 0 to 3.
bool gl_shaders_usable(const GlCaps &caps) { return caps.fragment_shader && caps.texture_units >= 4; }

void render_stats_clear(RenderStats &stats, ShaderTable &shaders) {
    // The frame's counts are reset together with the program-change count, which is kept in the
    // shader table.
    stats = RenderStats{};
    shaders.program_changes = 0;
}
