// Files in memory for the image and model loaders, and a watch on the
// message lines a piece of code adds.
#pragma once
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/log.h"
#include "render/image.h"

struct MemoryFiles {
    std::map<std::string, std::string> files;
    std::vector<std::string> reads; // names asked for, in order

    static bool read(void *context, const char *name, ImageBytes &out) {
        MemoryFiles *m = (MemoryFiles *)context;
        m->reads.push_back(name);
        auto it = m->files.find(name);
        if (it == m->files.end()) return false;
        out.size = it->second.size();
        out.data = (unsigned char *)mem_alloc(out.size);
        std::memcpy(out.data, it->second.data(), out.size);
        return true;
    }
    ImageReader reader() { return ImageReader{this, read}; }
};

struct MessageWatch {
    int start = message_ring().write_index;
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const MessageRing &r = message_ring();
        for (int k = start; k != r.write_index; k = (k + 1) % MESSAGE_RING) out.push_back(r.lines[k]);
        return out;
    }
    std::string all() const {
        std::string s;
        for (const std::string &l : lines()) s += l + "\n";
        return s;
    }
};

// Level 0 of an image as bytes, for comparisons.
inline std::string image_level0(const Image &img) {
    return std::string((const char *)img.pixels, (size_t)img.width * img.height * img.channels);
}
