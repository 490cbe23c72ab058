// Cost of the file layer's reading against the C library and zlib doing the
// same work in the same run:
// - token reading: file_scanf("%d") against fscanf over 100000 numbers;
// - compressed reading: file_read over a ".gz" against gzread;
// - opening by data name among 4000 indexed names (half of them archive
//   members) against fopen of the plain path.
// The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include "files/files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Each number is written as text, ten to a line, so fscanf and file_scanf both have to skip spaces
// and newlines between tokens.
constexpr int NUMBERS = 100000;
constexpr int NAMES = 2000; // plain files; as many again in one archive

struct Fixture {
    std::string dir, numbers, gz, plain_name;
    Fixture() {
        dir = fs::temp_directory_path() / ("quarrow-files-bench-" + std::to_string(getpid()));
        fs::create_directories(dir + "/data/names");
        numbers = dir + "/numbers.txt";
        std::string text;
        // Values run from -50000 to 50002, and i * 7919 stays below 2^31 for every i under
        // NUMBERS; for example i = 1 gives 7919 - 50000 = -42081.
        for (int i = 0; i < NUMBERS; i++) text += std::to_string(i * 7919 % 100003 - 50000) + (i % 10 == 9 ? "\n" : " ");
        FILE *f = fopen(numbers.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        gz = dir + "/numbers.gz";
        gzFile g = gzopen(gz.c_str(), "wb");
        // The gzip file holds the whole text eight times over, so each gzread or file_read pass
        // inflates eight copies.
        for (int k = 0; k < 8; k++) gzwrite(g, text.data(), (unsigned)text.size());
        gzclose(g);
        std::string head, body;
        for (int i = 0; i < NAMES; i++) {
            std::string n = "names/file" + std::to_string(i) + ".txt";
            FILE *p = fopen((dir + "/data/" + n).c_str(), "wb");
            fputs("x", p);
            fclose(p);
            // One header line and one body byte are added per member, so the archive ends with
            // NAMES members after the "-" line.
            head += "1 member/m" + std::to_string(i) + ".txt\n";
            body += "y";
        }
        FILE *a = fopen((dir + "/data/members.saf").c_str(), "wb");
        std::string saf = head + "-\n" + body;
        fwrite(saf.data(), 1, saf.size(), a);
        fclose(a);
        plain_name = dir + "/data/names/file77.txt";
        // The data home points at the folder just made, and the XDG folder is never created; both
        // are set before file_reset and file_index_count run.
        setenv("KZ_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
        file_reset();
        // Calling file_index_count here keeps whatever indexing it does inside the fixture, ahead
        // of every timed loop.
        file_index_count();
    }
    // Runs at program exit, when the static fixture is destroyed, removing every file made above.
    ~Fixture() { fs::remove_all(dir); }
};

// A function-local static: the files are written on the first call only, and later calls just
// return it.
Fixture &fixture() {
    static Fixture f;
    return f;
}

// Filled by the reporter with each benchmark's adjusted CPU time, keyed by benchmark name.
std::map<std::string, double> ns_per_iteration;

void BM_StdioScan(benchmark::State &state) {
    fixture(); // made before the clock runs
    for (auto _ : state) {
        FILE *f = fopen(fixture().numbers.c_str(), "rb");
        long sum = 0;
        int v;
        while (fscanf(f, "%d", &v) == 1) sum += v;
        fclose(f);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StdioScan)->Unit(benchmark::kMillisecond);

void BM_FileScan(benchmark::State &state) {
    for (auto _ : state) {
        FileHandle *f = file_open(fixture().numbers.c_str(), "rb");
        long sum = 0;
        int v;
        while (file_scanf(f, "%d", &v) == 1) sum += v;
        file_close(f);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FileScan)->Unit(benchmark::kMillisecond);

void BM_ZlibGzread(benchmark::State &state) {
    char buf[16384];
    for (auto _ : state) {
        gzFile g = gzopen(fixture().gz.c_str(), "rb");
        long total = 0;
        int n;
        while ((n = gzread(g, buf, sizeof buf)) > 0) total += n;
        gzclose(g);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ZlibGzread)->Unit(benchmark::kMillisecond);

void BM_FileGzipRead(benchmark::State &state) {
    char buf[16384];
    for (auto _ : state) {
        // The name handed over is the gz path less its last three characters, dir/numbers, which
        // carries no ".gz".
        FileHandle *f = file_open(fixture().gz.substr(0, fixture().gz.size() - 3).c_str(), "rb");
        long total = 0;
        int n;
        while ((n = file_read(f, buf, sizeof buf)) > 0) total += n;
        file_close(f);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_FileGzipRead)->Unit(benchmark::kMillisecond);

void BM_FopenPlain(benchmark::State &state) {
    for (auto _ : state) {
        FILE *f = fopen(fixture().plain_name.c_str(), "rb");
        // Reading one byte makes the open do real work, and DoNotOptimize keeps that read from
        // being dropped.
        benchmark::DoNotOptimize(getc(f));
        fclose(f);
    }
}
BENCHMARK(BM_FopenPlain);

void BM_OpenMemberByName(benchmark::State &state) {
    fixture();
    int i = 0;
    std::string names[16];
    // Member indices 0, 97, ..., 1455 all lie below NAMES, and they are spelt in capitals unlike
    // the stored lower-case names.
    for (int k = 0; k < 16; k++) names[k] = "@member/M" + std::to_string(k * 97) + ".TXT";
    for (auto _ : state) {
        // The & 15 mask cycles through the sixteen names in turn.
        FileHandle *f = file_open(names[i++ & 15].c_str(), "rb");
        benchmark::DoNotOptimize(file_getc(f));
        file_close(f);
    }
}
BENCHMARK(BM_OpenMemberByName);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // CPU time rather than wall time, so other programs on a shared machine weigh less on the
        // ratios.
        for (const Run &run : runs) ns_per_iteration[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ratio = [](const char *a, const char *b) {
            // operator[] yields 0 for a benchmark that did not run, so a missing or zero baseline
            // prints 0.00 rather than dividing by zero.
            double base = ns_per_iteration[b];
            return base > 0 ? ns_per_iteration[a] / base : 0.0;
        };
        std::printf("file_scanf / fscanf: %.2f\n", ratio("BM_FileScan", "BM_StdioScan"));
        std::printf("gzip file_read / gzread: %.2f\n", ratio("BM_FileGzipRead", "BM_ZlibGzread"));
        std::printf("open a member by data name / fopen a plain path: %.2f\n",
                    ratio("BM_OpenMemberByName", "BM_FopenPlain"));
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
