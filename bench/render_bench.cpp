// Loading pictures and models against reading the same bytes, in the same
// run, rounds interleaved:
// - every picture and model of the stock data folder;
// - a folder of generated ones the size a bike and a track bring: large PNG
//   skins with and without alpha, a J7 picture, an animation, a link, a
//   plain mesh, a JM1 model of 16k vertices and a skinned JM2 model.
// "read" is the whole file through the file layer; "load" is the same read
// followed by decoding, the mip chain and the reductions (pictures) or the
// text reader with tangents (models). Medians of the rounds' thread CPU
// time are printed with their ratio.
#include "files/files.h"
#include "render/image.h"
#include "render/model.h"
#include "tools/datagen/media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 9;

struct FileSet {
    const char *what;
    std::vector<std::string> pictures, models;
    double bytes = 0;
};

bool write(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> pattern(int w, int h, int channels, int seed) {
    std::vector<uint8_t> px((size_t)w * h * channels);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                const double v = 127.5 + 60 * std::sin(x * 0.05 * (c + 1) + seed) + 60 * std::cos(y * 0.031 * (c + 2));
                px[((size_t)y * w + x) * channels + c] = (uint8_t)((int)v ^ ((x * 7 + y * 13 + seed) & 15));
            }
    return px;
}

// The generated folder; its names are plain paths.
FileSet generated(const std::string &dir) {
    FileSet s;
    s.what = "generated";
    fs::create_directories(dir);
    auto picture = [&](const char *name, const std::string &bytes) {
        write(dir + "/" + name, bytes);
        s.pictures.push_back(dir + "/" + name);
    };
    picture("skin_1024.png", media_png(1024, 1024, 3, pattern(1024, 1024, 3, 1)));
    picture("skin_alpha_512.png", media_png(512, 512, 4, pattern(512, 512, 4, 2), {{"o", "[mip_max_alpha]"}}));
    picture("sky_256.j7", media_j7(256, 256, pattern(256, 256, 4, 3)));
    MediaAnimation a;
    for (int k = 0; k < 8; k++) {
        a.sequence.push_back(k);
        a.frames.push_back(MediaFrame{"", 128, 128, pattern(128, 128, 4, 10 + k)});
    }
    picture("fire.seq", media_seq(a));
    picture("linked.png", media_link(dir + "/skin_alpha_512.png"));
    auto model = [&](const char *name, const std::string &bytes) {
        write(dir + "/" + name, bytes);
        s.models.push_back(dir + "/" + name);
    };
    model("cube.jm", media_jm_plain(media_cube(1)));
    model("frame.jm", media_jm1({media_tube(0.5f, 3, 127, 127, 0), media_cube(0.3f)}));
    model("rider.jm", media_jm2(9, "rider", {media_tube(0.6f, 5, 47, 95, 9)}));
    return s;
}

FileSet stock() {
    FileSet s;
    s.what = "stock";
    for (const char *const *f = file_list(); f && *f; f++) {
        const std::string name = *f;
        const std::string ext = name.substr(name.rfind('.') + 1);
        // Height, shading and shadow images of a track are the terrain's.
        if (name.find("terrain.png") != std::string::npos || name.find("shading") != std::string::npos ||
            name.find("shadows") != std::string::npos)
            continue;
        if (ext == "png" || ext == "ppm" || ext == "pgm" || ext == "seq") s.pictures.push_back("@" + name);
        if (ext == "jm") s.models.push_back("@" + name);
    }
    return s;
}

// Thread CPU time: the machine's other work does not count.
double seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

double read_all(FileSet &s, ImageReader reader) {
    const double t0 = seconds();
    double bytes = 0;
    for (const std::vector<std::string> *list : {&s.pictures, &s.models})
        for (const std::string &name : *list) {
            ImageBytes b;
            if (reader.read(reader.context, name.c_str(), b)) bytes += (double)b.size;
            image_bytes_free(b);
        }
    s.bytes = bytes;
    return seconds() - t0;
}

double load_all(const FileSet &s, ImageStore &store, int &failures) {
    const double t0 = seconds();
    for (const std::string &name : s.pictures) {
        ImageLoad l;
        failures += !image_load_file(store, name.c_str(), l);
        image_load_free(l);
    }
    for (const std::string &name : s.models) {
        Model *m = model_read(store.reader, name.c_str());
        failures += m == nullptr;
        model_free(m);
    }
    return seconds() - t0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main() {
    if (!file_locate_data()) std::printf("no stock data folder found; the stock set is empty\n");
    const std::string dir = (fs::temp_directory_path() / ("quarrow-render-bench-" + std::to_string(getpid()))).string();
    std::vector<FileSet> sets = {stock(), generated(dir)};
    ImageStore *store = new ImageStore;
    image_store_init(*store, image_reader_files());
    store->skip_levels = 0;
    std::printf("%-10s %5s %5s %9s %10s %10s %7s\n", "set", "pics", "models", "MB", "read ms", "load ms", "ratio");
    for (FileSet &s : sets) {
        std::vector<double> read, load;
        int failures = 0;
        read_all(s, store->reader); // warm the page cache
        for (int round = 0; round < ROUNDS; round++) {
            read.push_back(read_all(s, store->reader));
            load.push_back(load_all(s, *store, failures));
        }
        const double r = median(read), l = median(load);
        std::printf("%-10s %5zu %5zu %9.2f %10.3f %10.3f %7.1f\n", s.what, s.pictures.size(), s.models.size(),
                    s.bytes / 1048576.0, r * 1e3, l * 1e3, r > 0 ? l / r : 0.0);
        if (failures) std::printf("  %d loads failed\n", failures / ROUNDS);
    }
    std::printf("ratio: load time / time to read the same bytes (medians of %d interleaved rounds)\n", ROUNDS);
    image_store_free(*store);
    delete store;
    fs::remove_all(dir);
    return 0;
}
