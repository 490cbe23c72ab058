// A PNG reader whose own allocations are capped for one decode. A chunk's
// length field is trusted by the library: a file of a few hundred bytes
// claiming a two-gigabyte text chunk would get the buffer before the short
// read fails. With the cap the allocation fails instead, and the library
// reports "out of memory" through the reader's error function.
#pragma once
#include <png.h>

#include <cstddef>
#include <cstdlib>

constexpr size_t PNG_MEMORY_SLACK = (size_t)1 << 20; // bytes beyond the file: rows, inflate state, tables

struct PngMemoryCap {
    size_t limit; // bytes one allocation may take
};

inline png_voidp png_capped_malloc(png_structp png, png_alloc_size_t size) {
    const PngMemoryCap *cap = (const PngMemoryCap *)png_get_mem_ptr(png);
    if (cap && size > cap->limit) return nullptr;
    return std::malloc(size);
}

inline void png_capped_free(png_structp, png_voidp p) { std::free(p); }

// A read struct for a file of file_size bytes: no single allocation of the
// library's may exceed the file plus PNG_MEMORY_SLACK (no chunk is longer
// than the file). cap must outlive the struct.
inline png_structp png_reader_create_capped(PngMemoryCap &cap, size_t file_size, png_voidp error_ptr,
                                            png_error_ptr error_fn, png_error_ptr warning_fn) {
    cap.limit = file_size + PNG_MEMORY_SLACK;
    return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, error_ptr, error_fn, warning_fn, &cap, png_capped_malloc,
                                    png_capped_free);
}
