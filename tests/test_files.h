// Small file helpers the tests share: whole files in and out, and fresh
// temporary folders.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "files/files.h"

// The whole file by its path, bytes as on disk, or "" when it cannot be
// opened.
inline std::string read_file(const std::string &path) {
    FileBytes b;
    file_read_path(path.c_str(), FILE_READ_WHOLE, b);
    std::string out(b.data ? (const char *)b.data : "", b.size);
    file_bytes_free(b);
    return out;
}

// The whole data of a file-layer name (gzip inflated), or "" when it cannot
// be opened.
inline std::string read_data(const char *name) {
    FileBytes b;
    file_read_all(name, FILE_READ_WHOLE, b);
    std::string out(b.data ? (const char *)b.data : "", b.size);
    file_bytes_free(b);
    return out;
}

// Writes a fresh file (removed first: truncating in place makes the file
// system flush it). False when it cannot be written.
inline bool write_file(const std::string &path, const std::string &bytes) {
    remove(path.c_str());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// A new empty folder under /tmp, named after what it is for.
inline std::string temp_folder(const char *what) {
    std::string tmpl = std::string("/tmp/quarrow-") + what + "-XXXXXX";
    char *made = mkdtemp(&tmpl[0]);
    return made ? std::string(made) : std::string();
}

// Points the file layer at a fresh home under /tmp (XDG_DATA_HOME, returned)
// with its "quarrow/" folder made, and at `data` as the data folder (the
// build's stock data unless given); forgets the folders and index it had.
inline std::string test_home(const char *what, const std::string &data = std::string(QUARROW_BUILD_DIR) + "/data") {
    std::string root = temp_folder(what);
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    setenv("KZ_HOME", data.c_str(), 1);
    mkdir((root + "/quarrow").c_str(), 0755);
    file_reset();
    return root;
}
