"""Writes the hand-made hostile inputs of fuzz/regression/: a few hundred
bytes that declare a huge image, tile tags asking for giant tiles, strips
pointing past the end, scans cut short. Each must fail cleanly, fast and in
little memory. Run it again after changing it and commit what it writes.

usage: make_hostile.py
"""
import io
import os
import struct
import zlib

from PIL import Image

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regression")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def tiff(tags, data=b""):
    """A little-endian TIFF of one directory. `tags` maps a tag number to
    (type, values); type 3 is SHORT, 4 LONG. A value of "DATA" stands for
    the offset of `data`, which follows the directory; a tuple of numbers
    for offsets into `data`."""
    entries = sorted(tags.items())
    ifd_size = 2 + 12 * len(entries) + 4
    area_start = 8 + ifd_size
    width = {3: 2, 4: 4}
    # Out-of-line values first, then the data.
    out_of_line = {}
    area_size = 0
    for number, (kind, values) in entries:
        count = 1 if values == "DATA" else len(values)
        if count * width[kind] > 4:
            out_of_line[number] = area_start + area_size
            area_size += count * width[kind]
    data_offset = area_start + area_size

    def packed(kind, values):
        if values == "DATA":
            values = [data_offset]
        elif isinstance(values, tuple):
            values = [data_offset + at for at in values]
        return struct.pack("<" + ("H" if kind == 3 else "I") * len(values), *values)

    area = bytearray()
    ifd = struct.pack("<H", len(entries))
    for number, (kind, values) in entries:
        body = packed(kind, values)
        count = len(body) // width[kind]
        if number in out_of_line:
            ifd += struct.pack("<HHII", number, kind, count, out_of_line[number])
            area += body
        else:
            ifd += struct.pack("<HHI", number, kind, count) + body.ljust(4, b"\0")
    ifd += b"\0\0\0\0"
    return b"II*\0" + struct.pack("<I", 8) + ifd + bytes(area) + data


def tiff_strip(width, height, bits, samples, photometric, data, compression=1, rows=None, counts=None):
    return tiff({
        256: (4, [width]), 257: (4, [height]), 258: (3, [bits] * samples), 259: (3, [compression]),
        262: (3, [photometric]), 273: (4, "DATA"), 277: (3, [samples]), 278: (4, [rows or height]),
        279: (4, [len(data) if counts is None else counts]),
    }, data)


def tiff_tiled(width, height, bits, samples, photometric, tile_width, tile_height, data, compression=1):
    return tiff({
        256: (4, [width]), 257: (4, [height]), 258: (3, [bits] * samples), 259: (3, [compression]),
        262: (3, [photometric]), 277: (3, [samples]), 322: (4, [tile_width]), 323: (4, [tile_height]),
        324: (4, "DATA"), 325: (4, [len(data)]),
    }, data)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)


def png(width, height, depth, color_type, rows_data, interlace=0):
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(rows_data)) +
            png_chunk(b"IEND", b""))


def gif(width, height, lzw):
    screen = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    descriptor = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    return screen + descriptor + b"\x02" + bytes([len(lzw)]) + lzw + b"\0\x3b"


def jpeg(width, height, mode="RGB", progressive=False):
    picture = Image.new(mode, (width, height))
    for y in range(height):
        for x in range(width):
            picture.putpixel((x, y), (x * 37 + y * 11) % 256 if mode == "L" else ((x * 37) % 256, y * 9 % 256, 99))
    out = io.BytesIO()
    picture.save(out, "JPEG", quality=90, progressive=progressive)
    return out.getvalue()


def with_frame_size(data, width, height):
    """The same JPEG with its frame header declaring another size."""
    for marker in (b"\xff\xc0", b"\xff\xc2"):
        at = data.find(marker)
        if at >= 0:
            return data[:at + 5] + struct.pack(">HH", height, width) + data[at + 9:]
    raise ValueError("no frame header")


def cut_scan(data, keep):
    """Keeps `keep` bytes of the first scan's entropy-coded data, then ends
    the file with an end-of-image marker."""
    scan = data.find(b"\xff\xda")
    header_length = struct.unpack(">H", data[scan + 2:scan + 4])[0]
    return data[:scan + 2 + header_length + keep] + b"\xff\xd9"


def main():
    os.makedirs(HERE, exist_ok=True)
    # Colour TIFFs that declare far more pixels than they hold.
    write("tiff-rgb-15000x16000-one-short-strip.tif", tiff_strip(15000, 16000, 8, 3, 2, b"\x80" * 96))
    write("tiff-rgb-16000x16000-deflate-strip.tif",
          tiff_strip(16000, 16000, 8, 3, 2, zlib.compress(b"\x40" * 3000), compression=8))
    # Colours that libtiff's RGBA reader decodes, whose strip buffer it sizes
    # from the tags.
    write("tiff-cmyk-16000x16000-deflate-strip.tif",
          tiff_strip(16000, 16000, 8, 4, 5, zlib.compress(b"\x40" * 3000), compression=8))
    write("tiff-grey-alpha-16000x16000-deflate-strip.tif",
          tiff_strip(16000, 16000, 8, 2, 1, zlib.compress(b"\x40" * 3000), compression=8))
    write("tiff-grey-60000x4000-strip-per-row.tif", tiff_strip(60000, 4000, 8, 1, 1, b"\x10" * 12, rows=1))
    # Tile tags asking for tiles of 32 x 2^31 pixels.
    write("tiff-grey-tiles-32x2147483648.tif", tiff_tiled(64, 64, 8, 1, 1, 32, 1 << 31, b"\x55" * 64))
    write("tiff-rgb-tiles-32x2147483648.tif", tiff_tiled(64, 64, 8, 3, 2, 32, 1 << 31, b"\x55" * 64))
    write("tiff-rgb-tiles-2147483632x16.tif", tiff_tiled(100, 100, 8, 3, 2, 0x7ffffff0, 16, b"\x55" * 64))
    write("tiff-grey-tiles-deflate-16x2147483648.tif",
          tiff_tiled(16, 16000, 8, 1, 1, 16, 1 << 31, zlib.compress(b"\x77" * 1000), compression=8))
    # Strips that point past the end of the file.
    write("tiff-grey-strip-past-end.tif",
          tiff({256: (4, [16384]), 257: (4, [16384]), 258: (3, [8]), 259: (3, [1]), 262: (3, [1]),
                273: (4, [1 << 30]), 277: (3, [1]), 278: (4, [16384]), 279: (4, [16384 * 16384])}))
    write("tiff-rgb-strip-past-end.tif",
          tiff({256: (4, [16384]), 257: (4, [16384]), 258: (3, [8, 8, 8]), 259: (3, [1]), 262: (3, [2]),
                273: (4, [1 << 30]), 277: (3, [3]), 278: (4, [16384]), 279: (4, [3 * 16384 * 16384])}))
    # Strip and tile tags shorter than the strips or tiles: libtiff pads the
    # offsets with zeros and, where two byte counts differ or none are given,
    # estimates every count, so that tiles would be read from the header.
    write("tiff-grey-8192x8192-tile-tags-for-two-tiles.tif",
          tiff({256: (4, [8192]), 257: (4, [8192]), 258: (3, [8]), 259: (3, [1]), 262: (3, [1]), 277: (3, [1]),
                322: (4, [16]), 323: (4, [16]), 324: (4, (0, 256)), 325: (4, [256, 255])}, b"\x99" * 512))
    write("tiff-rgb-planes-one-strip-offset-no-byte-counts.tif",
          tiff({256: (4, [16]), 257: (4, [16]), 258: (3, [8, 8, 8]), 259: (3, [1]), 262: (3, [2]),
                273: (4, "DATA"), 277: (3, [3]), 278: (4, [16]), 284: (3, [2])}, b"\x99" * 256))
    # 60000 samples of 16 bits a pixel: a row of 1.9 GB from a few bytes.
    for compression, name in ((12345, "unknown-compression"), (8, "deflate")):
        data = zlib.compress(b"\0" * 64)
        write("tiff-rgb-16000x16000-60000-samples-%s.tif" % name,
              tiff({256: (4, [16000]), 257: (4, [16000]), 258: (3, [16]), 259: (3, [compression]), 262: (3, [2]),
                    273: (4, "DATA"), 277: (3, [60000]), 278: (4, [16000]), 279: (4, [len(data)])}, data))
    # Headers declaring 16384 x 16384 with a few rows of data.
    write("png-rgb-16384x16384-few-rows.png", png(16384, 16384, 8, 2, b"\0" + b"\x33" * (3 * 16384))[:-12])
    write("png-rgb-16384x16384-interlaced.png",
          png(16384, 16384, 8, 2, (b"\0" + b"\x33" * (3 * 2048)) * 64, interlace=1)[:-12])
    write("gif-16384x16384-few-codes.gif", gif(16384, 16384, b"\x84\x8f\xa9\xcb\xed\x0f"))
    # JPEG scans that stop early at a marker, with and without a huge size.
    photo = jpeg(64, 64)
    write("jpeg-scan-cut-short.jpg", cut_scan(photo, len(photo) // 3))
    write("jpeg-65500x4096-scan-cut-short.jpg", cut_scan(with_frame_size(photo, 65500, 4096), 400))
    write("jpeg-grey-65500x4096-scan-cut-short.jpg", cut_scan(with_frame_size(jpeg(64, 64, "L"), 65500, 4096), 400))
    progressive = jpeg(64, 64, progressive=True)
    write("jpeg-progressive-65500x4096-scan-cut-short.jpg",
          cut_scan(with_frame_size(progressive, 65500, 4096), 200))
    write("jpeg-progressive-scan-cut-short.jpg", cut_scan(progressive, 100))
    # The raster readers: headers declaring far more than the stream holds.
    write("pbm-raw-60000x60000.pbm", b"P4\n60000 60000\n" + b"\xf0" * 64)
    write("pgm-raw-30000x30000.pgm", b"P5\n30000 30000\n255\n" + b"\x10" * 64)
    write("bmp-1bit-60000x60000.bmp",
          b"BM" + struct.pack("<IHHI", 0, 0, 0, 62) +
          struct.pack("<IiiHHIIiiII", 40, 60000, 60000, 1, 1, 0, 0, 0, 0, 2, 0) +
          b"\0\0\0\0\xff\xff\xff\0" + b"\x0f" * 64)
    # A valid image of 64 bytes: run-length coding may end at once, the rest
    # is background. Its conversion needs from 0.3 GB (black and white) to
    # several GB (the colour modes) by mode, which --max-memory weighs.
    write("bmp-rle8-16384x16384-ends-at-once.bmp",
          b"BM" + struct.pack("<IHHI", 64, 0, 0, 62) +
          struct.pack("<IiiHHIIiiII", 40, 16384, 16384, 1, 8, 1, 2, 0, 0, 2, 0) +
          b"\xff\xff\xff\0\0\0\0\0" + b"\0\1")


if __name__ == "__main__":
    main()
