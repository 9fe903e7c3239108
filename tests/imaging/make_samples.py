"""Writes small images in every format and variant the image kit decodes,
and expected.txt with what each must decode to.

usage: make_samples.py OUTDIR

Formats Pillow can write are written by Pillow; the variants it cannot write
(run-length and bit-field BMPs, core and version 5 headers, 2-, 4- and 16-bit
PNGs, interlaced PNGs, GIFs with exact table sizes, tiled and min-is-white
TIFFs) are written by the small encoders below. Every file Pillow can read is
read back by Pillow and must show the intended colours, so the expectations
do not rest on these encoders alone.

expected.txt holds one block per sample:
    sample NAME BPP WIDTH HEIGHT
    palette RRGGBB...     (palette images whose entries are known exactly)
    indices I...          (same; top row first)
    colors RRGGBB...      (every sample; top row first, transparency
                           flattened onto white)
    alpha A...            (samples with transparency: the alpha a load
                           that keeps it gives, top row first)
    kept RRGGBB...        (the colours of such a load where they differ
                           from `colors`)
    tolerance N           (largest difference allowed per channel)
    end
"""
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

W, H = 13, 7


def flatten(value, alpha):
    return (value * alpha + 255 * (255 - alpha) + 127) // 255


def rgb_pattern(width=W, height=H):
    """Colours that differ in every channel, top row first."""
    return [[((x * 19 + y * 7) % 256, (x * 5 + y * 31 + 40) % 256, (x * 11 + y * 3 + 200) % 256)
             for x in range(width)] for y in range(height)]


def alpha_pattern(width=W, height=H):
    """Alphas from 0 to 255, top row first."""
    return [[(x * 40 + y * 9) % 256 for x in range(width)] for y in range(height)]


def flattened_rows(colors, alpha):
    return [[tuple(flatten(v, a) for v in c) for c, a in zip(row, arow)] for row, arow in zip(colors, alpha)]


def keyed_alpha(rows, key):
    """Alpha 0 where a row's value is the key, 255 elsewhere."""
    return [[0 if v == key else 255 for v in row] for row in rows]


def index_pattern(count, width=W, height=H):
    return [[(x + 3 * y) % count for x in range(width)] for y in range(height)]


def make_palette(count, seed=0):
    return [((i * 37 + seed) % 256, (i * 91 + 50 + seed) % 256, (255 - i * 13) % 256) for i in range(count)]


class Manifest:
    def __init__(self, folder):
        self.folder = folder
        self.lines = []

    def add(self, name, bpp, colors, palette=None, indices=None, tolerance=0, alpha=None, kept=None):
        height, width = len(colors), len(colors[0])
        self.lines.append(f"sample {name} {bpp} {width} {height}")
        if palette is not None:
            padded = list(palette) + [(0, 0, 0)] * ((1 << bpp) - len(palette))
            self.lines.append("palette " + " ".join("%02x%02x%02x" % c for c in padded))
            self.lines.append("indices " + " ".join(str(i) for row in indices for i in row))
        self.lines.append("colors " + " ".join("%02x%02x%02x" % tuple(c) for row in colors for c in row))
        if alpha is not None:
            self.lines.append("alpha " + " ".join(str(a) for row in alpha for a in row))
        if kept is not None:
            self.lines.append("kept " + " ".join("%02x%02x%02x" % tuple(c) for row in kept for c in row))
        self.lines.append(f"tolerance {tolerance}")
        self.lines.append("end")

    def write(self):
        with open(os.path.join(self.folder, "expected.txt"), "w") as out:
            out.write("\n".join(self.lines) + "\n")


def pillow_colors(path):
    """What Pillow shows for a file, flattened onto white."""
    image = Image.open(path)
    image.load()
    rgba = np.array(image.convert("RGBA"), dtype=np.int64)
    out = (rgba[:, :, :3] * rgba[:, :, 3:] + 255 * (255 - rgba[:, :, 3:]) + 127) // 255
    return [[tuple(int(v) for v in px) for px in row] for row in out]


def cross_check(path, colors, tolerance=0):
    difference = np.abs(np.array(pillow_colors(path)) - np.array(colors))
    if difference.max() > tolerance:
        raise SystemExit(f"Pillow reads {path} differently from what was meant")


def through_palette(indices, palette, alphas=None):
    def colour(i):
        c = palette[i] if i < len(palette) else (0, 0, 0)
        a = alphas[i] if alphas is not None and i < len(alphas) else 255
        return tuple(flatten(v, a) for v in c)
    return [[colour(i) for i in row] for row in indices]


# ---------------------------------------------------------------- BMP

def pack_row(values, bpp):
    if bpp >= 8:
        return bytes(values) if bpp == 8 else b"".join(values)
    out = bytearray()
    per_byte = 8 // bpp
    for start in range(0, len(values), per_byte):
        byte = 0
        for k, v in enumerate(values[start:start + per_byte]):
            byte |= v << (8 - bpp * (k + 1))
        out.append(byte)
    return bytes(out)


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def bmp(width, height, bpp, pixel_data, palette=(), header="info", compression=0, masks=None, top_down=False,
        colors_used=None, alpha_mask=0):
    """A BMP file. `palette` holds (r, g, b); `pixel_data` is already coded."""
    core = header == "core"
    entry = (lambda c: bytes((c[2], c[1], c[0]))) if core else (lambda c: bytes((c[2], c[1], c[0], 0)))
    pal = b"".join(entry(c) for c in palette)
    used = len(palette) if colors_used is None else colors_used
    if core:
        info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
    else:
        size = {"info": 40, "v4": 108, "v5": 124}[header]
        info = struct.pack("<IiiHHIIiiII", size, width, -height if top_down else height, 1, bpp, compression,
                           len(pixel_data), 2835, 2835, used, 0)
        if header == "info" and compression == 3:
            info += struct.pack("<III", *masks)
        elif header != "info":
            red, green, blue = masks if masks else (0, 0, 0)
            info += struct.pack("<IIII", red, green, blue, alpha_mask) + b"\0" * (size - 56)
    offset = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", offset + len(pixel_data), 0, 0, offset) + info + pal + pixel_data


def bmp_rows(rows_top_first, bpp, top_down=False):
    rows = rows_top_first if top_down else rows_top_first[::-1]
    return b"".join(pad4(pack_row(r, bpp)) for r in rows)


def rle8(rows_top_first, delta_at=None):
    """Runs of equal pixels as encoded runs, the rest as literal runs; an
    optional jump (row, x, dx) leaves pixels at index 0."""
    out = bytearray()
    for r, row in enumerate(rows_top_first[::-1]):
        x = 0
        while x < len(row):
            if delta_at and delta_at[0] == r and delta_at[1] == x:
                out += bytes((0, 2, delta_at[2], 0))
                x += delta_at[2]
                continue
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            if run >= 2 or len(row) - x < 3:
                out += bytes((run, row[x]))
                x += run
                continue
            count = min(3, len(row) - x)
            literal = row[x:x + count]
            out += bytes((0, count)) + bytes(literal) + (b"\0" if count % 2 else b"")
            x += count
        out += b"\0\0"
    return bytes(out[:-2]) + b"\0\1"


def rle4(rows_top_first):
    """Encoded runs of two alternating indices, and literal runs of 5."""
    out = bytearray()
    for row in rows_top_first[::-1]:
        x = 0
        while x < len(row):
            if len(row) - x >= 5 and x % 2 == 0:
                lit = row[x:x + 5]
                data = bytes(((lit[0] << 4) | lit[1], (lit[2] << 4) | lit[3], lit[4] << 4))
                out += bytes((0, 5)) + data + b"\0"
                x += 5
            else:
                pair = row[x:x + 2]
                byte = (pair[0] << 4) | (pair[1] if len(pair) > 1 else 0)
                out += bytes((len(pair), byte))
                x += len(pair)
        out += b"\0\0"
    return bytes(out) + b"\0\1"


def write_bmps(folder, manifest):
    def save(name, data, bpp, colors, palette=None, indices=None, pillow=True, pillow_tolerance=0, alpha=None,
             kept=None):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        if pillow:
            cross_check(path, colors, pillow_tolerance)
        manifest.add(name, bpp, colors, palette, indices, alpha=alpha, kept=kept)

    for bpp, count, used in ((1, 2, 2), (4, 16, 12), (8, 256, 40)):
        palette = make_palette(used, seed=bpp)
        indices = index_pattern(used)
        colors = through_palette(indices, palette)
        save(f"bmp-{bpp}bit.bmp", bmp(W, H, bpp, bmp_rows(indices, bpp), palette), bpp, colors, palette, indices)
    palette = make_palette(40, seed=3)
    indices = index_pattern(40)
    colors = through_palette(indices, palette)
    save("bmp-8bit-top-down.bmp", bmp(W, H, 8, bmp_rows(indices, 8, top_down=True), palette, top_down=True), 8,
         colors, palette, indices)
    save("bmp-8bit-core-header.bmp", bmp(W, H, 8, bmp_rows(indices, 8), palette, header="core"), 8, colors, palette,
         indices)
    runs = [[(x // 4 + y) % 40 for x in range(W)] for y in range(H)]
    skipped = [row[:] for row in runs]
    skipped[H - 1 - 2][4:9] = [0] * 5
    save("bmp-rle8.bmp", bmp(W, H, 8, rle8(runs), palette, compression=1), 8, through_palette(runs, palette), palette,
         runs)
    # Pillow reads jumps wrongly, so this one rests on the encoder alone.
    save("bmp-rle8-delta.bmp", bmp(W, H, 8, rle8(runs, delta_at=(2, 4, 5)), palette, compression=1), 8,
         through_palette(skipped, palette), palette, skipped, pillow=False)
    palette16 = make_palette(16, seed=4)
    indices16 = index_pattern(16)
    # Pillow misreads 4-bit literal runs.
    save("bmp-rle4.bmp", bmp(W, H, 4, rle4(indices16), palette16, compression=2), 4,
         through_palette(indices16, palette16), palette16, indices16, pillow=False)

    rgb = rgb_pattern()
    save("bmp-24bit.bmp", bmp(W, H, 24, bmp_rows([[bytes(c[::-1]) for c in row] for row in rgb], 24)), 24, rgb)
    save("bmp-24bit-v4-header.bmp",
         bmp(W, H, 24, bmp_rows([[bytes(c[::-1]) for c in row] for row in rgb], 24), header="v4"), 24, rgb)
    save("bmp-32bit.bmp",
         bmp(W, H, 32, bmp_rows([[bytes(c[::-1]) + b"\x7f" for c in row] for row in rgb], 32)), 24, rgb)

    def coded(value, bits):
        return round(value * 255 / ((1 << bits) - 1))

    # Channels narrower than 8 bits are scaled to the nearest level; Pillow
    # repeats their high bits instead, which can differ by one.
    five = [[tuple(v >> 3 for v in c) for c in row] for row in rgb]
    save("bmp-16bit.bmp",
         bmp(W, H, 16, bmp_rows([[struct.pack("<H", (r << 10) | (g << 5) | b) for r, g, b in row] for row in five], 16)),
         24, [[tuple(coded(v, 5) for v in c) for c in row] for row in five], pillow_tolerance=1)
    wide = [[(r >> 3, g >> 2, b >> 3) for r, g, b in row] for row in rgb]
    save("bmp-16bit-565-bitfields.bmp",
         bmp(W, H, 16, bmp_rows([[struct.pack("<H", (r << 11) | (g << 5) | b) for r, g, b in row] for row in wide], 16),
             compression=3, masks=(0xf800, 0x07e0, 0x001f)),
         24, [[(coded(r, 5), coded(g, 6), coded(b, 5)) for r, g, b in row] for row in wide], pillow_tolerance=1)
    # Channels in an unusual order, in a version 5 header, top row first.
    save("bmp-32bit-bitfields-v5-top-down.bmp",
         bmp(W, H, 32, bmp_rows([[struct.pack("<I", (r << 8) | (g << 24) | (b << 16)) for r, g, b in row]
                                 for row in rgb], 32, top_down=True),
             header="v5", compression=3, masks=(0x0000ff00, 0xff000000, 0x00ff0000), top_down=True),
         24, rgb, pillow=False)
    # An alpha mask in a version 5 header is read only by a load that keeps
    # the alpha (Pillow always reads it); one whose alpha is 0 everywhere
    # leaves the image opaque even then.
    alpha = alpha_pattern()
    save("bmp-32bit-alpha-v5.bmp",
         bmp(W, H, 32, bmp_rows([[bytes(c[::-1]) + bytes((a,)) for c, a in zip(row, arow)] for row, arow in zip(rgb, alpha)],
                                32), header="v5", compression=3, masks=(0xff0000, 0xff00, 0xff), alpha_mask=0xff000000),
         24, rgb, pillow=False, alpha=alpha, kept=flattened_rows(rgb, alpha))
    save("bmp-32bit-zero-alpha-v5.bmp",
         bmp(W, H, 32, bmp_rows([[bytes(c[::-1]) + b"\0" for c in row] for row in rgb], 32), header="v5",
             compression=3, masks=(0xff0000, 0xff00, 0xff), alpha_mask=0xff000000),
         24, rgb, pillow=False)


# ---------------------------------------------------------------- PNG

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def png(width, height, depth, color_type, rows, palette=None, trns=None, interlace=False):
    """`rows` holds per pixel a tuple of samples, top row first."""
    def pack(row):
        if depth >= 8:
            fmt = ">" + ("B" if depth == 8 else "H") * len(row[0])
            return b"".join(struct.pack(fmt, *px) for px in row)
        return pack_row([px[0] for px in row], depth)

    raw = bytearray()
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            sub = [row[x0::dx] for row in rows[y0::dy]]
            if sub and sub[0]:
                for row in sub:
                    raw += b"\0" + pack(row)
    else:
        for row in rows:
            raw += b"\0" + pack(row)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0,
                                                                    1 if interlace else 0))
    if palette is not None:
        out += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += png_chunk(b"tRNS", trns)
    return out + png_chunk(b"IDAT", zlib.compress(bytes(raw))) + png_chunk(b"IEND", b"")


def write_pngs(folder, manifest):
    def save(name, data, bpp, colors, palette=None, indices=None, pillow=True, alpha=None):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        if pillow:
            cross_check(path, colors)
        manifest.add(name, bpp, colors, palette, indices, alpha=alpha)

    grey_palette = [(i, i, i) for i in range(256)]
    for depth, bpp in ((1, 1), (2, 4), (4, 4), (8, 8)):
        count = min(1 << depth, 11)
        palette = make_palette(count, seed=depth)
        indices = index_pattern(count)
        rows = [[(i,) for i in row] for row in indices]
        save(f"png-palette-{depth}bit.png", png(W, H, depth, 3, rows, palette), bpp,
             through_palette(indices, palette), palette, indices)
    palette = make_palette(11, seed=9)
    indices = index_pattern(11)
    alphas = [0, 255, 128, 1, 254, 64]
    flat = [tuple(flatten(v, alphas[i] if i < len(alphas) else 255) for v in c) for i, c in enumerate(palette)]
    save("png-palette-trns.png", png(W, H, 8, 3, [[(i,) for i in row] for row in indices], palette, bytes(alphas)), 8,
         through_palette(indices, flat), flat, indices,
         alpha=[[alphas[i] if i < len(alphas) else 255 for i in row] for row in indices])
    interlaced = index_pattern(11, 21, 19)
    save("png-palette-4bit-interlaced.png",
         png(21, 19, 4, 3, [[(i,) for i in row] for row in interlaced], palette, interlace=True), 4,
         through_palette(interlaced, palette), palette, interlaced)

    bits = [[(x + y) % 2 for x in range(W)] for y in range(H)]
    save("png-grey-1bit.png", png(W, H, 1, 0, [[(b,) for b in row] for row in bits]), 1,
         through_palette(bits, [(0, 0, 0), (255, 255, 255)]), [(0, 0, 0), (255, 255, 255)], bits)
    save("png-grey-1bit-key-black.png", png(W, H, 1, 0, [[(b,) for b in row] for row in bits], trns=b"\0\0"), 1,
         through_palette(bits, [(255, 255, 255), (255, 255, 255)]), [(255, 255, 255), (255, 255, 255)], bits,
         alpha=keyed_alpha(bits, 0))
    for depth in (2, 4, 8):
        levels = [[(x * 5 + y) % (1 << depth) for x in range(W)] for y in range(H)]
        grey = [[v * 255 // ((1 << depth) - 1) for v in row] for row in levels]
        save(f"png-grey-{depth}bit.png", png(W, H, depth, 0, [[(v,) for v in row] for row in levels]), 8,
             through_palette(grey, grey_palette), grey_palette, grey)
    levels = [[(x * 5 + y) % 4 for x in range(W)] for y in range(H)]
    keyed = [[255 if v == 2 else v * 85 for v in row] for row in levels]
    # Pillow compares the key with the scaled levels, and so misses it.
    save("png-grey-2bit-key.png", png(W, H, 2, 0, [[(v,) for v in row] for row in levels], trns=b"\0\2"), 8,
         through_palette(keyed, grey_palette), grey_palette, keyed, pillow=False, alpha=keyed_alpha(levels, 2))
    # 16-bit samples keep their high byte; the key matches all 16 bits, so
    # 0x4000 turns white and 0x40ff, with the same high byte, does not.
    samples = [[(0x4000, 0x40ff, 0x12ab, 0xff00, 0x0001)[(x + y) % 5] for x in range(W)] for y in range(H)]
    high = [[v >> 8 for v in row] for row in samples]
    save("png-grey-16bit.png", png(W, H, 16, 0, [[(v,) for v in row] for row in samples]), 8,
         through_palette(high, grey_palette), grey_palette, high, pillow=False)
    high_keyed = [[255 if v == 0x4000 else v >> 8 for v in row] for row in samples]
    save("png-grey-16bit-key.png", png(W, H, 16, 0, [[(v,) for v in row] for row in samples], trns=b"\x40\x00"), 8,
         through_palette(high_keyed, grey_palette), grey_palette, high_keyed, pillow=False,
         alpha=keyed_alpha(samples, 0x4000))

    rgb = rgb_pattern()
    save("png-rgb.png", png(W, H, 8, 2, rgb), 24, rgb)
    key = rgb[2][3]
    save("png-rgb-key.png", png(W, H, 8, 2, rgb, trns=struct.pack(">HHH", *key)), 24,
         [[(255, 255, 255) if c == key else c for c in row] for row in rgb], alpha=keyed_alpha(rgb, key))
    rgb16 = [[tuple(v * 256 + (x % 2) for v in c) for x, c in enumerate(row)] for row in rgb]
    key16 = rgb16[1][1]
    save("png-rgb-16bit-key.png", png(W, H, 16, 2, rgb16, trns=struct.pack(">HHH", *key16)), 24,
         [[(255, 255, 255) if c16 == key16 else c for c16, c in zip(r16, row)] for r16, row in zip(rgb16, rgb)],
         pillow=False, alpha=keyed_alpha(rgb16, key16))
    rgb_big = rgb_pattern(21, 19)
    save("png-rgb-interlaced.png", png(21, 19, 8, 2, rgb_big, interlace=True), 24, rgb_big)
    alpha = alpha_pattern()
    save("png-rgba.png", png(W, H, 8, 6, [[c + (a,) for c, a in zip(row, arow)] for row, arow in zip(rgb, alpha)]),
         24, flattened_rows(rgb, alpha), alpha=alpha)
    save("png-rgba-16bit.png",
         png(W, H, 16, 6, [[tuple(v * 257 for v in c + (a,)) for c, a in zip(row, arow)]
                           for row, arow in zip(rgb, alpha)]),
         24, flattened_rows(rgb, alpha), pillow=False, alpha=alpha)
    grey = [[c[0] for c in row] for row in rgb]
    flat_grey = [[flatten(g, a) for g, a in zip(row, arow)] for row, arow in zip(grey, alpha)]
    save("png-grey-alpha.png", png(W, H, 8, 4, [[(g, a) for g, a in zip(row, arow)] for row, arow in zip(grey, alpha)]),
         8, through_palette(flat_grey, grey_palette), grey_palette, flat_grey, alpha=alpha)


# ---------------------------------------------------------------- GIF

def lzw(indices, min_size):
    """Literal codes only, with a clear code before the table would widen
    them, packed least significant bit first into sub-blocks."""
    clear = 1 << min_size
    width = min_size + 1
    codes = [clear]
    for k, v in enumerate(indices):
        if k and k % (clear - 2) == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(clear + 1)
    acc = nbits = 0
    data = bytearray()
    for code in codes:
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(acc & 255)
            acc >>= 8
            nbits -= 8
    if nbits:
        data.append(acc & 255)
    blocks = bytearray((min_size,))
    for start in range(0, len(data), 255):
        part = data[start:start + 255]
        blocks += bytes((len(part),)) + part
    return bytes(blocks + b"\0")


def gif(width, height, indices, table, local_table=None, transparent=None, interlace=False):
    def table_bits(t):
        return max(1, (len(t) - 1).bit_length())

    def table_bytes(t):
        return b"".join(bytes(c) for c in t) + b"\0" * (3 * ((1 << table_bits(t)) - len(t)))

    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | (table_bits(table) - 1), 0, 0) + table_bytes(table)
    if transparent is not None:
        out += b"\x21\xf9\x04" + bytes((1,)) + struct.pack("<H", 0) + bytes((transparent, 0))
    flags = (0x40 if interlace else 0)
    if local_table:
        flags |= 0x80 | (table_bits(local_table) - 1)
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, flags)
    if local_table:
        out += table_bytes(local_table)
    rows = indices
    if interlace:
        order = [r for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for r in range(start, height, step)]
        rows = [indices[r] for r in order]
    pixels = [i for row in rows for i in row]
    code_size = max(2, table_bits(local_table or table), max(pixels).bit_length())
    return out + lzw(pixels, code_size) + b"\x3b"


def write_gifs(folder, manifest):
    def save(name, data, bpp, colors, palette, indices, pillow=True, alpha=None):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        if pillow:
            cross_check(path, colors)
        manifest.add(name, bpp, colors, palette, indices, alpha=alpha)

    for count, bpp in ((2, 1), (8, 4), (16, 4), (256, 8)):
        palette = make_palette(count, seed=count)
        indices = index_pattern(count)
        save(f"gif-{count}-colors.gif", gif(W, H, indices, palette), bpp, through_palette(indices, palette), palette,
             indices)
    palette = make_palette(16, seed=5)
    indices = index_pattern(16)
    white = list(palette)
    white[6] = (255, 255, 255)
    save("gif-transparent.gif", gif(W, H, indices, palette, transparent=6), 4, through_palette(indices, white), white,
         indices, alpha=keyed_alpha(indices, 6))
    big = index_pattern(16, 21, 19)
    save("gif-interlaced.gif", gif(21, 19, big, palette, interlace=True), 4, through_palette(big, palette), palette,
         big)
    local = make_palette(4, seed=77)
    small = index_pattern(4)
    save("gif-local-table.gif", gif(W, H, small, make_palette(256), local_table=local), 4,
         through_palette(small, local), local, small)
    # A 2-entry table whose pixels use indices up to 5: the image deepens to
    # 4 bits and the missing entries are black.
    beyond = index_pattern(6)
    two = make_palette(2, seed=8)
    save("gif-index-beyond-table.gif", gif(W, H, beyond, two), 4, through_palette(beyond, two), two, beyond,
         pillow=False)


# ---------------------------------------------------------------- JPEG

def write_jpegs(folder, manifest):
    rgb = np.array(rgb_pattern(32, 24), dtype=np.uint8)
    cases = (
        ("jpeg-rgb.jpg", Image.fromarray(rgb, "RGB"), {}),
        ("jpeg-rgb-progressive.jpg", Image.fromarray(rgb, "RGB"), {"progressive": True}),
        ("jpeg-grey.jpg", Image.fromarray(rgb[:, :, 1], "L"), {}),
        ("jpeg-cmyk-adobe.jpg", Image.fromarray(np.dstack([rgb, rgb[:, :, :1] // 2]), "CMYK"), {}),
    )
    for name, image, options in cases:
        path = os.path.join(folder, name)
        image.save(path, "JPEG", quality=90, **options)
        decoded = Image.open(path)
        decoded.load()
        if decoded.mode == "L":
            grey = np.array(decoded).tolist()
            pal = [(i, i, i) for i in range(256)]
            manifest.add(name, 8, through_palette(grey, pal), pal, grey)
            continue
        if decoded.mode == "CMYK":
            # Pillow hands back the inks (0 = none) whatever the storage.
            c, m, y, k = (np.array(decoded, dtype=np.int64)[:, :, i] for i in range(4))
            shown = [((255 - ink) * (255 - k) + 127) // 255 for ink in (c, m, y)]
            colors = np.dstack(shown).tolist()
            manifest.add(name, 24, [[tuple(px) for px in row] for row in colors])
            continue
        manifest.add(name, 24, [[tuple(px) for px in row] for row in np.array(decoded).tolist()])


# ---------------------------------------------------------------- TIFF

def tiff(width, height, bits, samples, photometric, data, tile=None, colormap=None, orientation=1, extra=None):
    """An uncompressed little-endian TIFF; `data` is the list of strips (one)
    or tiles, already packed."""
    entries = []

    def tag(number, kind, values):
        entries.append((number, kind, values))

    tag(256, 4, [width])
    tag(257, 4, [height])
    tag(258, 3, [bits] * samples)
    tag(259, 3, [1])
    tag(262, 3, [photometric])
    tag(274, 3, [orientation])
    tag(277, 3, [samples])
    if extra is not None:
        tag(338, 3, [extra])
    if colormap is not None:
        tag(320, 3, colormap)
    if tile:
        tag(322, 4, [tile])
        tag(323, 4, [tile])
    else:
        tag(278, 4, [height])
    entries.sort()
    count_with_offsets = len(entries) + 2
    ifd_size = 2 + 12 * count_with_offsets + 4
    header = 8
    blob = bytearray()
    layout = []
    offsets_tag, counts_tag = (324, 325) if tile else (273, 279)
    data_start = header + ifd_size
    # Out-of-line values, then the pixel data.
    values_area = bytearray()
    ext = {}
    all_entries = entries + [(offsets_tag, 4, None), (counts_tag, 4, [len(d) for d in data])]
    for number, kind, values in all_entries:
        if values is None:
            continue
        packed = struct.pack("<" + ("H" if kind == 3 else "I") * len(values), *values)
        if len(packed) > 4:
            ext[number] = data_start + len(values_area)
            values_area += packed
            values_area += b"\0" * (len(values_area) % 2)
    strip_offsets = []
    pixel_start = data_start + len(values_area)
    for d in data:
        strip_offsets.append(pixel_start + len(blob))
        blob += d
    offsets_packed = struct.pack("<" + "I" * len(data), *strip_offsets)
    if len(offsets_packed) > 4:
        ext[offsets_tag] = pixel_start + len(blob)
        blob += offsets_packed
    ifd = struct.pack("<H", count_with_offsets)
    for number, kind, values in sorted(all_entries, key=lambda e: e[0]):
        if values is None:
            values = strip_offsets
        count = len(values)
        if number in ext:
            ifd += struct.pack("<HHII", number, kind, count, ext[number])
        else:
            packed = struct.pack("<" + ("H" if kind == 3 else "I") * count, *values)
            ifd += struct.pack("<HHI", number, kind, count) + packed.ljust(4, b"\0")
    ifd += b"\0\0\0\0"
    return b"II*\0" + struct.pack("<I", header) + ifd + bytes(values_area) + bytes(blob)


def write_tiffs(folder, manifest):
    def save_pillow(name, image, bpp, with_palette, tolerance=0, alpha=None, **options):
        path = os.path.join(folder, name)
        image.save(path, "TIFF", **options)
        colors = pillow_colors(path)
        if with_palette:
            indices = np.array(image).tolist()
            if image.mode == "1":
                indices = [[1 if v else 0 for v in row] for row in indices]
            palette = image.getpalette()[:3 * 256] if image.mode == "P" else None
            pal = [tuple(palette[i:i + 3]) for i in range(0, len(palette), 3)] if palette else None
            if image.mode == "L":
                pal = [(i, i, i) for i in range(256)]
            if image.mode == "1":
                pal = [(0, 0, 0), (255, 255, 255)]
            manifest.add(name, bpp, colors, pal, indices)
        else:
            manifest.add(name, bpp, colors, tolerance=tolerance, alpha=alpha)

    def save(name, data, bpp, colors, palette=None, indices=None, pillow=True, alpha=None):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        if pillow:
            cross_check(path, colors)
        manifest.add(name, bpp, colors, palette, indices, alpha=alpha)

    rgb = np.array(rgb_pattern(), dtype=np.uint8)
    bits = np.array([[(x * y + x) % 3 == 0 for x in range(W)] for y in range(H)])
    save_pillow("tiff-bilevel.tif", Image.fromarray(bits), 1, True)
    save_pillow("tiff-bilevel-group4.tif", Image.fromarray(bits), 1, True, compression="group4")
    save_pillow("tiff-grey.tif", Image.fromarray(rgb[:, :, 0], "L"), 8, True)
    save_pillow("tiff-grey-lzw.tif", Image.fromarray(rgb[:, :, 0], "L"), 8, True, compression="tiff_lzw")
    indexed = Image.fromarray(np.array(index_pattern(40), dtype=np.uint8), "P")
    indexed.putpalette([v for c in make_palette(256, seed=6) for v in c])
    save_pillow("tiff-palette.tif", indexed, 8, True)
    save_pillow("tiff-rgb.tif", Image.fromarray(rgb, "RGB"), 24, False)
    save_pillow("tiff-rgb-deflate.tif", Image.fromarray(rgb, "RGB"), 24, False, compression="tiff_adobe_deflate")
    alpha = np.array(alpha_pattern(), dtype=np.uint8)
    save_pillow("tiff-rgba.tif", Image.fromarray(np.dstack([rgb, alpha]), "RGBA"), 24, False, alpha=alpha.tolist())
    # libtiff and Pillow round the ink products differently.
    save_pillow("tiff-cmyk.tif", Image.fromarray(np.dstack([rgb, rgb[:, :, :1]]), "CMYK"), 24, False, tolerance=1)

    # Min-is-white bilevel: a set bit is black; the palette says so.
    packed = b"".join(pack_row([1 if b else 0 for b in row], 1) for row in bits.tolist())
    stored = [[1 if b else 0 for b in row] for row in bits.tolist()]
    save("tiff-bilevel-min-is-white.tif", tiff(W, H, 1, 1, 0, [packed]), 1,
         through_palette(stored, [(255, 255, 255), (0, 0, 0)]), [(255, 255, 255), (0, 0, 0)], stored)
    grey_palette = [(i, i, i) for i in range(256)]
    levels = [[(x + 2 * y) % 16 for x in range(W)] for y in range(H)]
    inverted = [[255 - 17 * v for v in row] for row in levels]
    save("tiff-grey-4bit-min-is-white.tif", tiff(W, H, 4, 1, 0, [b"".join(pack_row(r, 4) for r in levels)]), 8,
         through_palette(inverted, grey_palette), grey_palette, inverted)
    # 16-bit colour map values keep their high byte.
    palette = make_palette(16, seed=11)
    colormap = [c[k] * 256 + 0x80 for k in range(3) for c in palette]
    indices = index_pattern(16)
    save("tiff-palette-4bit.tif", tiff(W, H, 4, 1, 3, [b"".join(pack_row(r, 4) for r in indices)], colormap=colormap),
         8, through_palette(indices, palette), palette, indices, pillow=False)
    # Tiles of 16 x 16 over a 21 x 19 grey image.
    tw = 16
    big = [[(x * 11 + y * 5) % 256 for x in range(21)] for y in range(19)]
    tiles = []
    for ty in range(0, 19, tw):
        for tx in range(0, 21, tw):
            tiles.append(bytes(big[y][x] if y < 19 and x < 21 else 0 for y in range(ty, ty + tw)
                               for x in range(tx, tx + tw)))
    save("tiff-grey-tiled.tif", tiff(21, 19, 8, 1, 1, tiles, tile=tw), 8, through_palette(big, grey_palette),
         grey_palette, big)
    # Rows stored bottom row first.
    flipped = b"".join(bytes(row) for row in big[::-1])
    save("tiff-grey-bottom-left.tif", tiff(21, 19, 8, 1, 1, [flipped], orientation=4), 8,
         through_palette(big, grey_palette), grey_palette, big, pillow=False)
    grey16 = [[v * 256 + 0x7f for v in row] for row in big]
    save("tiff-grey-16bit.tif", tiff(21, 19, 16, 1, 1, [b"".join(struct.pack("<H", v) for r in grey16 for v in r)]), 8,
         through_palette(big, grey_palette), grey_palette, big, pillow=False)
    # Colour with associated alpha (samples already multiplied by it) and
    # with unassociated alpha, both read row by row; grey with associated
    # alpha, read through libtiff's RGBA reader. Pillow rounds associated
    # alpha differently and cannot read grey with alpha.
    alpha = alpha_pattern()
    colours = rgb.tolist()
    premultiplied = [[tuple((v * a + 127) // 255 for v in c) for c, a in zip(row, arow)]
                     for row, arow in zip(colours, alpha)]
    over_white = [[tuple(min(255, v + 255 - a) for v in c) for c, a in zip(row, arow)]
                  for row, arow in zip(premultiplied, alpha)]
    save("tiff-rgba-associated.tif",
         tiff(W, H, 8, 4, 2, [bytes(v for row, arow in zip(premultiplied, alpha) for c, a in zip(row, arow)
                                    for v in c + (a,))], extra=1), 24, over_white, pillow=False, alpha=alpha)
    save("tiff-rgba-unassociated.tif",
         tiff(W, H, 8, 4, 2, [bytes(v for row, arow in zip(colours, alpha) for c, a in zip(row, arow)
                                    for v in tuple(c) + (a,))], extra=2), 24, over_white, alpha=alpha)
    grey_premultiplied = [[c[0] for c in row] for row in premultiplied]
    save("tiff-grey-alpha-associated.tif",
         tiff(W, H, 8, 2, 1, [bytes(v for row, arow in zip(grey_premultiplied, alpha) for g, a in zip(row, arow)
                                    for v in (g, a))], extra=1), 24,
         [[(min(255, g + 255 - a),) * 3 for g, a in zip(row, arow)] for row, arow in zip(grey_premultiplied, alpha)],
         pillow=False, alpha=alpha)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    manifest = Manifest(folder)
    write_bmps(folder, manifest)
    write_pngs(folder, manifest)
    write_gifs(folder, manifest)
    write_jpegs(folder, manifest)
    write_tiffs(folder, manifest)
    manifest.write()


if __name__ == "__main__":
    main()
