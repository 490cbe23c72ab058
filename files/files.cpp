// The file layer's name space: the data folder list, the index over folders
// and ".saf" archives, opening names and paths (with ".gz" variants and
// numbered backups), writing, renaming, and finding the stock data.
//
// [SECTION] data folders
// [SECTION] the index
// [SECTION] opening
// [SECTION] writing
// [SECTION] listing and renaming
// [SECTION] locating the data, showing the home folder

#include "files/digest.h"
#include "files/files_internal.h"
#include "files/log.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr int FOLDER_MAX = 4;             // entries of the data folder list
constexpr int INDEX_DEPTH_MAX = 32;       // folder nesting followed while indexing
constexpr long BACKUP_PATH_MAX = 1000;    // longest path that gets a numbered backup
constexpr int BACKUP_BLOCK = 65536;       // bytes copied into a backup at a time
constexpr long DATA_DIGEST_BYTES = 1048576; // bytes of "zzzz.saf" digested

// RIPEMD-160 of the stock data's marker archive, as the stock-data generator
// writes it. A folder holding this "zzzz.saf" is the data folder.
static const char DATA_DIGEST_HEX[] = "5ba0a39e4a25a08c52c18dfe714406fc14ac14e1";

// ---------------------------------------------------------------------------
// [SECTION] data folders
// ---------------------------------------------------------------------------

struct FolderList {
    char *folders[FOLDER_MAX]; // each ends in "/", normalised
    int count;                 // 0..FOLDER_MAX
    bool built;
};
static FolderList g_folders;

// Backslashes become "/" and runs of "/" collapse into one.
static void path_normalise(char *p) {
    char *w = p;
    for (char *r = p; *r; r++) {
        char c = *r == '\\' ? '/' : *r;
        if (c == '/' && w > p && w[-1] == '/') continue;
        *w++ = c;
    }
    *w = 0;
}

static void folders_add(const char *a, const char *b) {
    char path[FILE_PATH_MAX];
    int n = snprintf(path, sizeof path, "%s%s", a, b);
    if (n < 0 || n >= FILE_PATH_MAX || g_folders.count >= FOLDER_MAX) return;
    path_normalise(path);
    size_t len = strlen(path) + 1;
    char *copy = (char *)mem_alloc(len);
    memcpy(copy, path, len);
    g_folders.folders[g_folders.count++] = copy;
}

#ifndef QUARROW_DATA_FROM_BIN
#define QUARROW_DATA_FROM_BIN "../share/quarrow/data/"  // bin/ to the installed data
#endif

static void folders_build() {
    if (g_folders.built) return;
    g_folders.built = true;
    // The per-user folder: XDG's data home, which must be an absolute path.
    const char *xdg = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (xdg && xdg[0] == '/') folders_add(xdg, "/quarrow/");
    else if (home && home[0] == '/') folders_add(home, "/.local/share/quarrow/");
    // The stock data: KZ_HOME, or "data/" beside the executable, or where
    // an installed executable's data lies ("../share/quarrow/data/").
    const char *kz = getenv("KZ_HOME");
    if (kz && kz[0]) {
        folders_add(kz, "/");
    } else {
        char exe[FILE_PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
        if (n > 0 && n < (ssize_t)sizeof exe) {
            exe[n] = 0;
            char *slash = strrchr(exe, '/');
            if (slash) {
                slash[1] = 0;
                char beside[FILE_PATH_MAX];
                struct stat st;
                int k = snprintf(beside, sizeof beside, "%sdata", exe);
                bool here = k > 0 && k < (int)sizeof beside && stat(beside, &st) == 0 && S_ISDIR(st.st_mode);
                folders_add(exe, here ? "data/" : QUARROW_DATA_FROM_BIN);
            }
        }
    }
}

const char *file_folder(int k) {
    folders_build();
    return k >= 0 && k < g_folders.count ? g_folders.folders[k] : nullptr;
}

const char *file_home_folder() {
    return file_folder(0);
}

// Creates every folder on the path: each prefix up to a "/".
static void path_make_folders(const char *path) {
    char prefix[FILE_LONG_PATH];
    size_t len = strlen(path);
    if (len >= sizeof prefix) return;
    for (size_t i = 1; i < len; i++) {
        if (path[i] != '/' || path[i - 1] == '/') continue;
        memcpy(prefix, path, i);
        prefix[i] = 0;
        mkdir(prefix, 0755);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] the index
// ---------------------------------------------------------------------------

struct IndexEntry {
    char *name;            // relative name with "/" separators
    const char *container; // the file itself, or the archive holding it
    bool owns_container;   // plain files own their path; members borrow the archive's
    bool member;           // data inside an archive: bounded by size
    long offset;           // bytes from the container's start
    long size;             // bytes of data
    int rank;              // folder position, or folder count + archive number
    int seq;               // order of adding, for a stable sort
};

struct FileIndex {
    IndexEntry *entries; // sorted by name (case-insensitive), then rank
    int count, capacity; // 0 <= count <= capacity
    const char **list;   // distinct names, null-terminated
    bool built;
};
static FileIndex g_index;

int file_name_compare(const char *a, const char *b) {
    for (;; a++, b++) {
        int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

static int index_order(const void *pa, const void *pb) {
    const IndexEntry *a = (const IndexEntry *)pa, *b = (const IndexEntry *)pb;
    int c = file_name_compare(a->name, b->name);
    if (c) return c;
    if (a->rank != b->rank) return a->rank < b->rank ? -1 : 1;
    return a->seq < b->seq ? -1 : a->seq > b->seq;
}

static void index_sort() {
    if (g_index.count > 1) qsort(g_index.entries, (size_t)g_index.count, sizeof(IndexEntry), index_order);
}

static char *text_copy(const char *text) {
    size_t len = strlen(text) + 1;
    char *copy = (char *)malloc(len);
    if (copy) memcpy(copy, text, len);
    return copy;
}

// Adds an entry; an allocation failure drops it.
static void index_add(const char *name, const char *container, bool owns, bool member, long offset, long size,
                      int rank) {
    if (g_index.count == g_index.capacity) {
        int cap = g_index.capacity ? g_index.capacity * 2 : 16;
        IndexEntry *grown = (IndexEntry *)realloc(g_index.entries, sizeof(IndexEntry) * (size_t)cap);
        if (!grown) return;
        g_index.entries = grown;
        g_index.capacity = cap;
    }
    char *n = text_copy(name);
    char *c = owns ? text_copy(container) : nullptr;
    if (!n || (owns && !c)) {
        free(n);
        free(c);
        return;
    }
    IndexEntry &e = g_index.entries[g_index.count];
    e.name = n;
    e.container = owns ? c : container;
    e.owns_container = owns;
    e.member = member;
    e.offset = offset;
    e.size = size;
    e.rank = rank;
    e.seq = g_index.count;
    g_index.count++;
}

static void index_drop_from(int count) {
    while (g_index.count > count) {
        IndexEntry &e = g_index.entries[--g_index.count];
        free(e.name);
        if (e.owns_container) free((void *)e.container);
    }
}

// The folders on the way down from a root, to notice links that loop.
struct FolderChain {
    dev_t dev[INDEX_DEPTH_MAX + 1];
    ino_t ino[INDEX_DEPTH_MAX + 1];
    int depth; // 0..INDEX_DEPTH_MAX
};

static bool chain_holds(const FolderChain &c, const struct stat &st) {
    for (int i = 0; i <= c.depth; i++)
        if (c.dev[i] == st.st_dev && c.ino[i] == st.st_ino) return true;
    return false;
}

// Lists root + rel recursively into the index.
static void index_list_folder(const char *root, const char *rel, int rank, FolderChain &chain) {
    char dir_path[FILE_LONG_PATH];
    if (snprintf(dir_path, sizeof dir_path, "%s%s", root, rel) >= (int)sizeof dir_path) return;
    DIR *dir = opendir(dir_path);
    if (!dir) return;
    while (struct dirent *d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        char full[FILE_LONG_PATH], name[FILE_LONG_PATH];
        if (snprintf(full, sizeof full, "%s%s", dir_path, d->d_name) >= (int)sizeof full) continue;
        if (snprintf(name, sizeof name, "%s%s", rel, d->d_name) >= (int)sizeof name) continue;
        struct stat st;
        if (stat(full, &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A link back to a folder above would make the listing endless.
            if (chain.depth < INDEX_DEPTH_MAX && !chain_holds(chain, st) && strlen(name) + 2 < sizeof name) {
                strcat(name, "/");
                chain.depth++;
                chain.dev[chain.depth] = st.st_dev;
                chain.ino[chain.depth] = st.st_ino;
                index_list_folder(root, name, rank, chain);
                chain.depth--;
            }
            continue;
        }
        long size = st.st_size > FILE_NO_LIMIT ? FILE_NO_LIMIT : (long)st.st_size;
        index_add(name, full, true, false, 0, size, rank);
    }
    closedir(dir);
}

struct SafAdd {
    const char *container;
    int rank;
};

static void index_add_member(void *ctx, const char *name, long offset, long size) {
    SafAdd *a = (SafAdd *)ctx;
    index_add(name, a->container, false, true, offset, size, a->rank);
}

static bool name_ends_with(const char *name, const char *tail) {
    size_t n = strlen(name), t = strlen(tail);
    return n >= t && file_name_compare(name + n - t, tail) == 0;
}

static void index_build() {
    if (g_index.built) return;
    g_index.built = true;
    folders_build();
    for (int k = 0; k < g_folders.count; k++) {
        FolderChain chain;
        struct stat st;
        if (stat(g_folders.folders[k], &st) != 0) continue;
        chain.depth = 0;
        chain.dev[0] = st.st_dev;
        chain.ino[0] = st.st_ino;
        index_list_folder(g_folders.folders[k], "", k, chain);
    }
    index_sort();
    int plain = g_index.count;
    int rank = g_folders.count;
    for (int i = 0; i < plain; i++) {
        if (strlen(g_index.entries[i].name) < 5 || !name_ends_with(g_index.entries[i].name, ".saf")) continue;
        SafAdd add = {g_index.entries[i].container, rank++};
        FILE *fp = fopen(add.container, "rb");
        if (!fp) continue;
        int before = g_index.count;
        long size = -1;
        if (fseek(fp, 0, SEEK_END) == 0) size = ftell(fp);
        if (size < 0 || !saf_read_header(fp, size, index_add_member, &add)) {
            index_drop_from(before);
            log_printf("Ignoring broken archive %s\n", add.container);
        }
        fclose(fp);
    }
    index_sort();
    for (int i = 0; i < g_index.count; i++) g_index.entries[i].seq = i;
    g_index.list = (const char **)malloc(sizeof(char *) * (size_t)(g_index.count + 1));
    if (g_index.list) {
        int n = 0;
        for (int i = 0; i < g_index.count; i++)
            if (n == 0 || file_name_compare(g_index.list[n - 1], g_index.entries[i].name) != 0)
                g_index.list[n++] = g_index.entries[i].name;
        g_index.list[n] = nullptr;
    }
}

// The first entry of that name (lowest rank), or -1.
static int index_find(const char *name) {
    int lo = 0, hi = g_index.count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (file_name_compare(g_index.entries[mid].name, name) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo < g_index.count && file_name_compare(g_index.entries[lo].name, name) == 0 ? lo : -1;
}

void file_reset() {
    index_drop_from(0);
    free(g_index.entries);
    free(g_index.list);
    g_index = FileIndex{};
    for (int k = 0; k < g_folders.count; k++) free(g_folders.folders[k]);
    g_folders = FolderList{};
}

// ---------------------------------------------------------------------------
// [SECTION] opening
// ---------------------------------------------------------------------------

static bool mode_reads(const char *mode) {
    return strchr(mode, 'r') && !strchr(mode, '+');
}

// Opens a stream that is not a folder (a folder opens for reading here but
// reads nothing, which would look like an empty file).
static FILE *open_stream(const char *path, const char *mode) {
    FILE *fp = fopen(path, mode);
    if (!fp) return nullptr;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(fp);
        return nullptr;
    }
    return fp;
}

// Copies the file into the first free "path.~N~". False, with the file left
// as it was, when no number is free or the copy fails.
static bool backup_make(const char *path) {
    FILE *old = open_stream(path, "rb");
    if (!old) return true; // nothing to keep
    char name[FILE_LONG_PATH + 16];
    FILE *probe = nullptr;
    int i = 1;
    for (; i <= FILE_BACKUP_MAX; i++) {
        snprintf(name, sizeof name, "%s.~%d~", path, i);
        probe = fopen(name, "rb");
        if (!probe) break;
        fclose(probe);
    }
    FILE *copy = i <= FILE_BACKUP_MAX ? fopen(name, "wb") : nullptr;
    bool ok = copy != nullptr;
    if (ok) {
        char *block = (char *)mem_alloc(BACKUP_BLOCK);
        size_t got;
        while (ok && (got = fread(block, 1, BACKUP_BLOCK, old)) > 0) ok = fwrite(block, 1, got, copy) == got;
        ok = ok && !ferror(old);
        free(block);
        ok = fclose(copy) == 0 && ok;
        if (!ok) remove(name); // a partial backup is no backup
    }
    fclose(old);
    if (!ok) log_printf("Can't make a backup of %s\n", path);
    return ok;
}

static FileHandle *handle_make(FILE *fp, bool writing, bool gzip, long base, long limit) {
    FileHandle *f = file_open_stream(fp, limit, gzip);
    if (!f) return nullptr;
    f->base = base;
    f->writing = writing;
    return f;
}

// Opens a path as it is, trying its ".gz" variant for reading.
static FileHandle *open_path(const char *path, const char *mode, bool backup) {
    size_t len = strlen(path);
    if (len == 0 || len >= (size_t)FILE_LONG_PATH) return nullptr;
    bool reading = mode_reads(mode);
    if (!reading) {
        path_make_folders(path);
        if (backup && (len > (size_t)BACKUP_PATH_MAX || !backup_make(path))) return nullptr;
        FILE *fp = open_stream(path, mode);
        FileHandle *f = fp ? handle_make(fp, true, false, 0, FILE_NO_LIMIT) : nullptr;
        if (f) f->readable = strchr(mode, '+') != nullptr;
        return f;
    }
    if (FILE *fp = open_stream(path, mode)) return handle_make(fp, false, false, 0, FILE_NO_LIMIT);
    char gz[FILE_LONG_PATH];
    if (snprintf(gz, sizeof gz, "%s.gz", path) >= (int)sizeof gz) return nullptr;
    if (FILE *fp = open_stream(gz, mode)) return handle_make(fp, false, true, 0, FILE_NO_LIMIT);
    return nullptr;
}

// A data name may not climb out of the data folders.
static bool name_is_safe(const char *name) {
    for (const char *p = name; *p;) {
        const char *end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

static FileHandle *open_entry(const IndexEntry &e, bool gzip) {
    FILE *fp = fopen(e.container, "rb");
    if (!fp) return nullptr;
    if (e.offset > 0 && fseek(fp, e.offset, SEEK_SET) != 0) {
        fclose(fp);
        return nullptr;
    }
    return handle_make(fp, false, gzip, e.offset, e.member ? e.size : FILE_NO_LIMIT);
}

FileHandle *file_open(const char *name, const char *mode) {
    if (!name || !mode) return nullptr;
    bool backup = mode[0] == '~';
    if (backup) mode++;
    if (!mode[0]) return nullptr;
    if (name[0] != '@') return open_path(name, mode, backup);

    const char *rel = name + 1;
    if (!rel[0] || !name_is_safe(rel)) return nullptr;
    index_build();
    for (int k = 0; k < g_folders.count; k++) {
        char path[FILE_PATH_MAX];
        if (snprintf(path, sizeof path, "%s%s", g_folders.folders[k], rel) >= (int)sizeof path) continue;
        if (FileHandle *f = open_path(path, mode, backup)) return f;
    }
    if (!mode_reads(mode)) return nullptr;

    // The index: the plain name, then its ".gz" variant; the lowest rank
    // wins, and the earlier variant on equal rank. Names in the index have
    // their runs of "/" collapsed, so the name looked up has too.
    char plain[FILE_LONG_PATH], gz[FILE_LONG_PATH + 4]; // member names may be longer than paths
    if (snprintf(plain, sizeof plain, "%s", rel) >= (int)sizeof plain) return nullptr;
    path_normalise(plain);
    rel = plain;
    if (snprintf(gz, sizeof gz, "%s.gz", rel) >= (int)sizeof gz) return nullptr;
    int best = -1;
    bool best_gz = false;
    for (int v = 0; v < 2; v++) {
        int i = index_find(v ? gz : rel);
        if (i >= 0 && (best < 0 || g_index.entries[i].rank < g_index.entries[best].rank)) {
            best = i;
            best_gz = v == 1;
        }
    }
    return best >= 0 ? open_entry(g_index.entries[best], best_gz) : nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] writing
// ---------------------------------------------------------------------------

int file_putc(FileHandle *f, int c) {
    if (!f || !f->writing) return -1;
    return fputc(c, f->fp) == EOF ? -1 : (c & 255);
}

int file_puts(FileHandle *f, const char *text) {
    if (!f || !f->writing || !text) return -1;
    return fputs(text, f->fp) < 0 ? -1 : 0;
}

int file_write(FileHandle *f, const void *buf, int size) {
    if (!f || !f->writing || !buf || size <= 0) return 0;
    return (int)fwrite(buf, 1, (size_t)size, f->fp);
}

int file_printf(FileHandle *f, const char *format, ...) {
    if (!f || !f->writing || !format) return -1;
    va_list args;
    va_start(args, format);
    int r = vfprintf(f->fp, format, args);
    va_end(args);
    return r;
}

int file_flush(FileHandle *f) {
    if (!f) return -1;
    return fflush(f->fp) == 0 ? 0 : -1;
}

bool file_write_ok(FileHandle *f) {
    if (!f || !f->writing) return false;
    return fflush(f->fp) == 0 && !ferror(f->fp);
}

// ---------------------------------------------------------------------------
// [SECTION] listing and renaming
// ---------------------------------------------------------------------------

const char *const *file_list() {
    index_build();
    static const char *const empty[1] = {nullptr};
    return g_index.list ? g_index.list : empty;
}

int file_index_count() {
    index_build();
    return g_index.count;
}

void file_describe(int k, char *buf, int size) {
    if (!buf || size <= 0) return;
    index_build();
    if (k < 0 || k >= g_index.count) {
        buf[0] = 0;
        return;
    }
    snprintf(buf, (size_t)size, "%s -> %s", g_index.entries[k].name, g_index.entries[k].container);
}

// "@" names mean the home folder; false when the path does not fit.
static bool path_resolve_home(const char *name, char *out, int size) {
    if (name[0] != '@') return snprintf(out, (size_t)size, "%s", name) < size;
    const char *home = file_home_folder();
    if (!home || !name_is_safe(name + 1)) return false;
    return snprintf(out, (size_t)size, "%s%s", home, name + 1) < size;
}

bool file_home_path(const char *name, char *out, int size) {
    return name && out && size > 0 && path_resolve_home(name, out, size);
}

bool file_rename(const char *from, const char *to) {
    if (!from || !to) return false;
    char a[FILE_PATH_MAX], b[FILE_PATH_MAX];
    if (!path_resolve_home(from, a, sizeof a) || !path_resolve_home(to, b, sizeof b)) return false;
    // rename() replaces the target in one step, so the target is never
    // removed while the source might still fail to move.
    return rename(a, b) == 0;
}

// ---------------------------------------------------------------------------
// [SECTION] locating the data, showing the home folder
// ---------------------------------------------------------------------------

static bool data_digest_matches(const char *path) {
    FileHandle *f = open_path(path, "rb", false);
    if (!f) return false;
    unsigned char expected[DIGEST_SIZE], got[DIGEST_SIZE], block[16384];
    digest_from_hex(DATA_DIGEST_HEX, expected);
    Digest d;
    digest_init(d);
    long total = 0;
    while (total < DATA_DIGEST_BYTES) {
        long want = DATA_DIGEST_BYTES - total < (long)sizeof block ? DATA_DIGEST_BYTES - total : (long)sizeof block;
        int n = file_read(f, block, (int)want);
        if (n <= 0) break;
        digest_update(d, block, (size_t)n);
        total += n;
    }
    file_close(f);
    digest_final(d, got);
    return memcmp(got, expected, DIGEST_SIZE) == 0;
}

bool file_locate_data() {
    folders_build();
    const char *home = file_home_folder();
    if (home) {
        path_make_folders(home);
        log_printf("WUFL_LOGFILE=%slastlog.txt", home);
    }
    for (int k = 0; k < g_folders.count; k++) {
        char path[FILE_PATH_MAX];
        if (snprintf(path, sizeof path, "%szzzz.saf", g_folders.folders[k]) >= (int)sizeof path) continue;
        if (data_digest_matches(path)) {
            log_printf("Data folder %s\n", g_folders.folders[k]);
            return true;
        }
    }
    return false;
}

// Whether a program of that name is on the PATH.
static bool program_on_path(const char *name) {
    const char *path = getenv("PATH");
    if (!path || !path[0]) path = "/usr/local/bin:/usr/bin:/bin";
    for (const char *p = path; *p;) {
        const char *end = strchr(p, ':');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        char candidate[FILE_PATH_MAX];
        if (len > 0 && snprintf(candidate, sizeof candidate, "%.*s/%s", (int)len, p, name) < (int)sizeof candidate &&
            access(candidate, X_OK) == 0)
            return true;
        p = end ? end + 1 : p + len;
    }
    return false;
}

bool file_home_usable(char *why, int why_size) {
    const char *home = file_home_folder();
    if (!home) {
        snprintf(why, (size_t)why_size, "neither XDG_DATA_HOME nor HOME names an absolute folder");
        return false;
    }
    path_make_folders(home);
    if (access(home, R_OK | W_OK | X_OK) != 0) {
        snprintf(why, (size_t)why_size, "%s", strerror(errno));
        return false;
    }
    return true;
}

bool file_open_home(char *why, int why_size) {
    if (!file_home_usable(why, why_size)) return false;
    const char *home = file_home_folder();
    char path[FILE_PATH_MAX];
    snprintf(path, sizeof path, "%s", home);
    size_t len = strlen(path);
    if (len > 1 && path[len - 1] == '/') path[len - 1] = 0;
    if (!program_on_path("xdg-open")) {
        snprintf(why, (size_t)why_size, "xdg-open is not installed (the folder is %s)", path);
        return false;
    }
    // The browser runs on its own: a grandchild, so no zombie is left behind
    // and the game never waits for it.
    pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", path, (char *)nullptr);
            _exit(127);
        }
        _exit(0);
    }
    if (child < 0) {
        snprintf(why, (size_t)why_size, "can't start xdg-open: %s", strerror(errno));
        return false;
    }
    waitpid(child, nullptr, 0);
    return true;
}
