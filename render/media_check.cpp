// Listing what a track names and reading each file as the game would.
#include "render/media_check.h"

#include "files/log.h"
#include "render/model.h"
#include "track/track.h"

#include <cstdio>
#include <cstring>

namespace {

// Appends a reference unless the name is null or empty, the list is full, or the same name of the
// same kind is already listed. The label carries the index when it is not negative, e.g. "statue
// 12".
void add(MediaRef *out, int max, int &n, const char *what, int index, const char *name, bool model) {
    if (!name || !name[0] || n >= max) return;
    for (int k = 0; k < n; k++)
        if (out[k].model == model && std::strcmp(out[k].name, name) == 0) return;
    MediaRef &r = out[n++];
    if (index >= 0) std::snprintf(r.what, sizeof r.what, "%s %d", what, index);
    else std::snprintf(r.what, sizeof r.what, "%s", what);
    // Stores the pointer, not a copy, so the names must outlive the list.
    r.name = name;
    r.model = model;
}

// Messages the loaders show while a file is probed go to the reason instead
// of the player's message lines.
struct MessageMark {
    // Records the ring's write position when the mark is made; the line written at that position
    // afterwards becomes the reason.
    int start = message_ring().write_index;
    void reason(char *out, size_t size) const {
        const MessageRing &ring = message_ring();
        // With nothing written since the mark, or no room, reason keeps what the caller put there.
        if (start == ring.write_index || !size) return;
        std::snprintf(out, size, "%s", ring.lines[start]);
        size_t len = std::strlen(out);
        while (len > 0 && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = 0;
    }
};

} // namespace

// Walks the track in a fixed order. Because add drops duplicates and stops at max, a name shared
// by several users is labelled by its first one.
int track_media_refs(const Track &t, MediaRef *out, int max) {
    int n = 0;
    const Terrain &ter = t.terrain;
    for (int s = 0; s < ter.surface_count; s++) {
        add(out, max, n, "surface", s, ter.surfaces[s].texture, false);
        // Roost slots end at the first one of kind 0.
        for (int k = 0; k < MAX_ROOST_SLOTS && ter.surfaces[s].roost[k].kind != 0; k++)
            add(out, max, n, "roost of surface", s, ter.surfaces[s].roost[k].texture, false);
    }
    for (int k = 0; k < ter.decal_count; k++) add(out, max, n, "decal", k, ter.decals[k].texture, false);
    for (int k = 0; k < t.gates.slot_count; k++) {
        add(out, max, n, "start gate", k, t.gates.slots[k].model, true);
        add(out, max, n, "start gate", k, t.gates.slots[k].texture, false);
    }
    const Scenery &s = t.scenery;
    for (int k = 0; k < s.object_count; k++) {
        add(out, max, n, "statue", k, s.objects[k].model, true);
        add(out, max, n, "statue", k, s.objects[k].texture, false);
    }
    for (int k = 0; k < s.billboard_count; k++) add(out, max, n, "billboard", k, s.billboards[k].texture, false);
    const Flagger *named[2] = {s.has_start_flagger ? &s.start_flagger : nullptr,
                               s.has_finish_flagger ? &s.finish_flagger : nullptr};
    // Each present flagger, start then finish, lists all its textures without an index.
    for (int f = 0; f < 2; f++)
        for (int k = 0; named[f] && k < named[f]->texture_count; k++)
            add(out, max, n, f == 0 ? "start flagger" : "finish flagger", -1, named[f]->textures[k], false);
    for (int c = 0; c < s.course_flagger_count; c++)
        for (int k = 0; k < s.course_flaggers[c].texture_count; k++)
            add(out, max, n, "flagger", c, s.course_flaggers[c].textures[k], false);
    for (int k = 0; k < SKY_FACES; k++) add(out, max, n, "sky", -1, s.lighting.sky[k], false);
    add(out, max, n, "sky reflection", -1, s.lighting.sky_env, false);
    for (int f = 0; f < s.lighting.flare_count; f++)
        for (int k = 0; k < s.lighting.flares[f].element_count; k++)
            add(out, max, n, "flare", f, s.lighting.flares[f].elements[k].texture, false);
    return n;
}

bool media_ref_check(const ImageReader &reader, const MediaRef &r, char *reason, size_t size) {
    // reason starts empty, so a passing check leaves it empty.
    if (size) reason[0] = 0;
    MessageMark mark;
    // model_read shows its own failure message, and the mark turns that message into the reason.
    if (r.model) {
        Model *m = model_read(reader, r.name);
        if (m) {
            model_free(m);
            return true;
        }
        mark.reason(reason, size);
        if (size && !reason[0]) std::snprintf(reason, size, "no model");
        return false;
    }
    // Each picture check uses a fresh store, so no cache or link table carries over between
    // checks; verbosity 1 makes an unreadable file report itself.
    ImageStore *store = (ImageStore *)mem_alloc(sizeof(ImageStore));
    image_store_init(*store, reader);
    store->verbosity = 1;
    ImageLoad load;
    bool ok = image_load_file(*store, r.name, load);
    // The load's own error text is the reason, with "no picture" when it is empty.
    if (!ok && size) std::snprintf(reason, size, "%s", load.error[0] ? load.error : "no picture");
    image_load_free(load);
    image_store_free(*store);
    std::free(store);
    return ok;
}
