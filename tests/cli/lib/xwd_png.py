#!/usr/bin/env python3
"""Converts an X window dump (xwd -root, 24/32-bit TrueColor, ZPixmap) to PNG
with nothing but zlib: xwd_png.py IN.xwd OUT.png."""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit("xwd_png: only 24/32-bit ZPixmap dumps are read")
    offset = header_size + ncolors * 12
    bpp = bits_per_pixel // 8
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    # The common dump: 32-bit pixels with 8-bit channels, moved by slicing.
    fast = bpp == 4 and {red_mask, green_mask, blue_mask} == {0xFF0000, 0xFF00, 0xFF}
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * bpp]
        out = bytearray(width * 3)
        if fast:
            for k, (mask, sh) in enumerate(((red_mask, rs), (green_mask, gs), (blue_mask, bs))):
                index = sh // 8 if order == "<" else 3 - sh // 8
                out[k::3] = line[index::4]
            rows.append(bytes(out))
            continue
        for x in range(width):
            chunk = line[x * bpp: x * bpp + bpp]
            if bpp == 4:
                v = struct.unpack(order + "I", chunk)[0]
            else:
                v = int.from_bytes(chunk, "little" if order == "<" else "big")
            out[x * 3] = (v & red_mask) >> rs
            out[x * 3 + 1] = (v & green_mask) >> gs
            out[x * 3 + 2] = (v & blue_mask) >> bs
        rows.append(bytes(out))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        c = struct.pack(">I", len(body)) + kind + body
        return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        w, h, rows = read_xwd(f.read())
    write_png(sys.argv[2], w, h, rows)
