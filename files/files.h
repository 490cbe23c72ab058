// The file layer: one name space over the data folders and ".saf" archives,
// transparent ".gz" variants, numbered backups of user files, and the reading
// and writing primitives every file format of the game is parsed with.
//
// A name starting with "@" is a data name: it is looked up in the data
// folders (the home folder first) and the archives. Any other name is a path.
#pragma once
#include <cstdarg>
#include <cstddef>

constexpr int FILE_PATH_MAX = 512;      // longest path after "@" resolution, with terminator
constexpr int FILE_NO_INT = -2147483647 - 1; // file_read_int's failure value

struct FileHandle; // opaque; made by file_open, freed by file_close

// --- data folders --------------------------------------------------------
// The list is built on first use: entry 0, the home folder, is
// "$XDG_DATA_HOME/quarrow/" (else "$HOME/.local/share/quarrow/"); entry 1 is
// "$KZ_HOME/" when set, else the "data/" folder beside the executable.
// Entry k of the data folder list (each ends in "/"), or nullptr.
const char *file_folder(int k);
// The per-user home folder: entry 0 of the list, or nullptr.
const char *file_home_folder();
// Finds the folder holding the stock data by the digest of its "zzzz.saf";
// points the log at the home folder's "lastlog.txt" first. False when no
// data folder was found.
bool file_locate_data();
// Shows the home folder in the desktop's file browser (xdg-open). False,
// with the reason in `why`, when there is no home folder or no xdg-open.
bool file_open_home(char *why, int why_size);
// Whether the home folder can be listed and written; false with the reason
// in `why` (the folder is made first when missing).
bool file_home_usable(char *why, int why_size);
// Forgets the folder list and the index so that the next call builds them
// again (tests, and tools that switch data folders).
void file_reset();

// --- opening and closing -------------------------------------------------
// mode is a stdio mode, optionally prefixed by "~" (keep a numbered backup
// "name.~N~" of an existing file). Returns nullptr on any failure.
FileHandle *file_open(const char *name, const char *mode);
void file_close(FileHandle *f);

// --- reading -------------------------------------------------------------
int file_getc(FileHandle *f);                        // -1 at the end
int file_peekc(FileHandle *f);                       // read and push back
char *file_gets(FileHandle *f, char *buf, int size); // keeps "\n"; nullptr when nothing read
int file_read(FileHandle *f, void *buf, int size);   // bytes read
int file_scanf(FileHandle *f, const char *format, ...);
int file_vscanf(FileHandle *f, const char *format, va_list args);
int file_read_int(FileHandle *f);                    // FILE_NO_INT on failure
void file_skip_comments(FileHandle *f);              // skips lines starting with "#"
bool file_seek(FileHandle *f, long offset);          // plain data below the limit only
long file_position(FileHandle *f);                   // bytes delivered so far

// --- whole files (files/whole.cpp) -----------------------------------------
constexpr size_t FILE_READ_WHOLE = (size_t)-1; // read a whole file however long

// A whole file in memory: size bytes and a terminating zero after them (so
// text can be scanned as a string). Free it with file_bytes_free.
struct FileBytes {
    unsigned char *data; // [size + 1]; nullptr when the file did not open
    size_t size;         // bytes read, at most the limit asked for
    bool truncated;      // the file holds more than the limit; the rest was not read
    bool read_error;     // a read failed part way (file_read_path only)
};
// The data of a name (a data name or a path) through the file layer, gzip
// inflated, at most limit bytes. False when it cannot be opened.
bool file_read_all(const char *name, size_t limit, FileBytes &out);
// The bytes of a plain file by its path, as they are on disk, at most limit
// bytes. False (errno telling why) when it cannot be opened.
bool file_read_path(const char *path, size_t limit, FileBytes &out);
void file_bytes_free(FileBytes &b);

// --- writing -------------------------------------------------------------
int file_putc(FileHandle *f, int c);
int file_puts(FileHandle *f, const char *text);
int file_write(FileHandle *f, const void *buf, int size);
int file_printf(FileHandle *f, const char *format, ...) __attribute__((format(printf, 2, 3)));
int file_flush(FileHandle *f);
// Flushes a file opened for writing and tells whether every write so far
// reached it; false after any failed write (a full disk, a closed pipe).
bool file_write_ok(FileHandle *f);

// --- the index -----------------------------------------------------------
// Null-terminated list of the distinct data names, in index order.
const char *const *file_list();
// Number of index entries; entry k described as "name -> container" into
// buf, truncated to fit.
int file_index_count();
void file_describe(int k, char *buf, int size);

// Renames a user file; "@" names mean the home folder. The target is removed
// first. Writers replace a file this way only after the new one is complete.
bool file_rename(const char *from, const char *to);
// The path of a user file: "@" names mean the home folder, other names are
// paths already. False when there is no home folder or it does not fit.
bool file_home_path(const char *name, char *out, int size);
