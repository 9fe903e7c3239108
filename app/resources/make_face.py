"""Writes bitmap1020.bmp, the face of the Help menu button: a speech balloon
with a dark blue question mark on a white and yellow face, 14 x 16 pixels in
16 colours, on magenta, the colour the button treats as transparent.

usage: python3 make_face.py [OUTPUT]
"""
import struct
import sys

# The sixteen colours as red, green, blue.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
INDEX = {"K": 0, "B": 4, "S": 7, "Y": 11, "M": 13, "W": 15}

# Top row first. K outline, W white, Y yellow, S its shade, B the question
# mark, M background.
ROWS = [
    "MMMKKKKKKKKMMM",
    "MMKWWWWWWWWKMM",
    "MKWWWBBBBWWYKM",
    "KWWWBBWWBBWYYK",
    "KWWWBBWWBBWYYK",
    "KWWWWWWBBWYYYK",
    "KWWWWWBBWYYYYK",
    "KWWWWWBBWYYYYK",
    "KWWWWWWWYYYYSK",
    "KWWWWWBBYYYYSK",
    "MKWWWWBBYYYSKM",
    "MMKKKWWYYKKKMM",
    "MMMMMKWYKMMMMM",
    "MMMMKWYKMMMMMM",
    "MMMMKYKMMMMMMM",
    "MMMMKKMMMMMMMM",
]


def bmp_bytes():
    width, height = len(ROWS[0]), len(ROWS)
    assert all(len(row) == width for row in ROWS)
    stride = ((width * 4 + 31) // 32) * 4
    pixels = b""
    for row in reversed(ROWS):  # bottom row first
        indices = [INDEX[c] for c in row] + [0] * (stride * 2 - width)
        pixels += bytes(indices[i] << 4 | indices[i + 1] for i in range(0, len(indices), 2))
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 0, 0, 16, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "bitmap1020.bmp", "wb") as f:
        f.write(bmp_bytes())
