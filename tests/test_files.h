// Small file helpers the tests share: whole files in and out, and fresh
// temporary folders.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

// The whole file, or "" when it cannot be opened.
inline std::string read_file(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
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
