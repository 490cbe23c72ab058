// The stock riding lines: quarrow-autopilot makes them once per course
// design (tools/autopilot/make_lines.sh) and they are kept with the sources
// under data/lines/<track>/; the generator copies them into each stock
// track's folder, byte for byte.
#include <cstdio>
#include <string>

#include "files/files.h"
#include "tools/datagen/datagen.h"

namespace {
const char *const LINE_TRACKS[] = {"rabbithill", "stadium", "practice"};
const char *const LINE_FILES[] = {"lines_novice", "lines_amateur", "lines_expert"};

// The source tree's data/lines folder, found from where this file was
// compiled: the generator runs in the build folder.
std::string lines_source_folder() {
    std::string here = __FILE__;
    size_t cut = here.rfind("/tools/datagen/");
    return cut == std::string::npos ? std::string("data/lines") : here.substr(0, cut) + "/data/lines";
}

bool read_whole(const std::string &path, std::string &out) {
    FileBytes b;
    bool ok = file_read_path(path.c_str(), FILE_READ_WHOLE, b) && !b.read_error;
    out.assign(b.data ? (const char *)b.data : "", b.size);
    file_bytes_free(b);
    return ok;
}
} // namespace

bool datagen_write_lines(const std::string &out) {
    std::string src = lines_source_folder();
    for (const char *track : LINE_TRACKS)
        for (const char *file : LINE_FILES) {
            std::string bytes, from = src + "/" + track + "/" + file;
            // A track without shipped lines still loads: its robots wait at
            // the gate and say so.
            if (!read_whole(from, bytes)) {
                fprintf(stderr, "quarrow-datagen: no riding lines %s\n", from.c_str());
                continue;
            }
            std::string folder = out + "/tracks/" + track;
            if (!datagen_make_folders(folder)) return false;
            if (!datagen_write_file(folder + "/" + file, bytes)) return false;
        }
    return true;
}
