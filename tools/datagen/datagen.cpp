#include "tools/datagen/datagen.h"
#include "tools/datagen/art.h"
#include "tools/datagen/media.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

bool datagen_make_folders(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            std::string prefix = path.substr(0, i);
            if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
                fprintf(stderr, "quarrow-datagen: cannot create %s: %s\n", prefix.c_str(), strerror(errno));
                return false;
            }
        }
    }
    return true;
}

bool datagen_write_file(const std::string &path, const std::string &bytes) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && !datagen_make_folders(path.substr(0, slash))) return false;
    // Written beside and renamed, so an interrupted build never leaves a
    // half-written file that a later build would take as done.
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "quarrow-datagen: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "quarrow-datagen: cannot write %s\n", path.c_str());
        remove(tmp.c_str());
        return false;
    }
    return true;
}

bool datagen_write_saf(const std::string &path, const std::vector<SafMember> &members) {
    std::string out;
    for (const SafMember &m : members) {
        char line[64];
        snprintf(line, sizeof line, "%zu ", m.bytes.size());
        out += line;
        out += m.name;
        out += '\n';
    }
    out += "-\n";
    for (const SafMember &m : members) out += m.bytes;
    return datagen_write_file(path, out);
}

// The marker archive by which the game recognises its data folder: its
// digest is a constant of the program, so its contents never change.
static bool datagen_write_marker(const std::string &out) {
    std::vector<SafMember> members = {
        {"quarrow.txt", "Quarrow stock data, format 1.\n"},
    };
    return datagen_write_saf(out + "/zzzz.saf", members);
}

// Textures the game itself names: plain white, where link files point while
// they are resolved and where a loop of links ends.
static bool datagen_write_media(const std::string &out) {
    return datagen_write_file(out + "/colors/white.png", media_png(8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 255)));
}

bool datagen_write_art(const std::string &out) {
    ArtFiles files;
    art_bikes(files);
    art_riders(files);
    art_objects(files);
    for (const auto &f : files) {
        if (f.second.empty()) {
            fprintf(stderr, "quarrow-datagen: could not make %s\n", f.first.c_str());
            return false;
        }
        if (!datagen_write_file(out + "/" + f.first, f.second)) return false;
    }
    return true;
}

bool datagen_write_all(const std::string &out) {
    if (!datagen_make_folders(out)) return false;
    if (!datagen_write_tracks(out)) return false;
    if (!datagen_write_shapes(out)) return false;
    if (!datagen_write_series(out)) return false;
    if (!datagen_write_lines(out)) return false;
    if (!datagen_write_sounds(out)) return false;
    if (!datagen_write_media(out)) return false;
    if (!datagen_write_art(out)) return false;
    if (!datagen_write_fonts(out)) return false;
    if (!datagen_write_hud(out)) return false;
    // The marker last: the build takes the data as made once it is there, so
    // a run stopped part way is run again by the next build.
    return datagen_write_marker(out);
}
