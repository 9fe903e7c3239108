#!/usr/bin/python3
"""A second, deliberately plain implementation of the black-and-white
preparation, used to cross-check the C++ one bit for bit.

    adaptive_reference.py binarize INPUT OUTPUT.pbm METHOD BOX_SIZE BIAS BALANCE [MASK.pgm]
    adaptive_reference.py surface GRID.pgm OUTPUT.pgm BOX_SIZE WIDTH HEIGHT
    adaptive_reference.py thresholds HISTOGRAMS.txt

binarize: INPUT is a binary PPM (P6, red green blue) or PGM (P5), maxval 255,
top row first. The result is written as a binary PBM (P4, 1 = black). When
the binarization fails, "fail" is printed and nothing is written.
surface: the threshold surface of a WIDTH x HEIGHT image for a grid of box
thresholds, as PGM files.
thresholds: one histogram per line (256 counts); prints per line the optimal
thresholds for methods 0 (mean), 1, 2, 3 and 4.

Precision follows the rules of the preparation: Python floats are doubles,
math.log and math.sqrt are the C library's, and the enlargement works in
numpy float32.
"""

import math
import sys

import numpy as np


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    assert maxval == 255, "maxval must be 255"
    channels = {b"P5": 1, b"P6": 3}[magic]
    pixels = np.frombuffer(data, dtype=np.uint8, count=width * height * channels, offset=pos)
    pixels = pixels.reshape(height, width, channels) if channels == 3 else pixels.reshape(height, width)
    # Row 0 of the image is its bottom row.
    return pixels[::-1].astype(np.int64)


def write_pbm(path, black):
    height, width = black.shape
    packed = np.packbits(black[::-1].astype(np.uint8), axis=1)
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height))
        f.write(packed.tobytes())


def grey_of(pixels):
    if pixels.ndim == 2:
        return pixels
    red, green, blue = pixels[:, :, 0], pixels[:, :, 1], pixels[:, :, 2]
    return (117 * blue + 601 * green + 306 * red) >> 10


def histogram(levels, mask):
    if mask is not None:
        levels = levels[mask != 0]
    counts = np.bincount(levels.ravel(), minlength=256)
    return [float(c) for c in counts]


def optimal_threshold(p, method):
    gmin = 0
    while gmin < 255 and p[gmin] == 0:
        gmin += 1
    gmax = 255
    while gmax > 0 and p[gmax] == 0:
        gmax -= 1
    if gmin > gmax:
        return -1
    if gmin == gmax:
        return gmax - 1 if gmin > 0 else 0

    total_n = total_m = total_q = 0.0
    for k in range(gmin, gmax + 1):
        total_n += p[k]
        total_m += k * p[k]
        total_q += k * k * p[k]

    chosen = [None, None, None, None]
    best = [0.0, 0.0, 0.0, 0.0]
    w1 = m1 = q1 = 0.0
    for i in range(gmin, gmax):
        w1 += p[i]
        m1 += i * p[i]
        q1 += i * i * p[i]
        if p[i] == 0:
            continue
        w2 = total_n - w1
        m2 = total_m - m1
        q2 = total_q - q1
        s1 = q1 / w1 - (m1 * m1 / w1) / w1
        s2 = q2 / w2 - (m2 * m2 / w2) / w2

        values = [-(s1 * w1 + s2 * w2), None, None, None]
        if s1 > 0 and s2 > 0:
            values[1] = w1 * math.log(w1 / math.sqrt(s1)) + w2 * math.log(w2 / math.sqrt(s2))
        dark = 0.0
        for k in range(gmin, i + 1):
            if p[k] > 0:
                dark += p[k] * math.log(p[k] / w1) / w1
        light = 0.0
        for k in range(i + 1, gmax + 1):
            if p[k] > 0:
                light += p[k] * math.log(p[k] / w2) / w2
        values[2] = -dark - light
        a = b = 0.0
        for k in range(gmin, i + 1):
            a += p[k] * (i - k) ** 2
        for k in range(i + 1, gmax + 1):
            b += p[k] * (k - i) ** 2
        values[3] = -abs((a - b) / (a + b)) if a + b > 0 else 0.0

        for c in range(4):
            if values[c] is not None and (chosen[c] is None or values[c] > best[c]):
                chosen[c] = i
                best[c] = values[c]

    if method in (1, 2, 3, 4):
        t = chosen[method - 1]
    else:
        found = [c for c in chosen if c is not None]
        t = sum(found) // len(found) if found else (gmin + gmax) // 2
    if t is not None and gmin < t < gmax:
        return t
    return (gmin + gmax) // 2


def enlarge(grid, box_size):
    mh, mw = grid.shape
    ew, eh = mw * box_size, mh * box_size
    sx = np.float32(mw) / np.float32(ew)
    sy = np.float32(mh) / np.float32(eh)
    fx = np.arange(ew).astype(np.float32) * sx
    fy = np.arange(eh).astype(np.float32) * sy
    assert fx.dtype == np.float32 and fy.dtype == np.float32
    ix = fx.astype(np.int64)
    iy = fy.astype(np.int64)
    ix1 = np.minimum(mw - 1, ix + 1)
    iy1 = np.minimum(mh - 1, iy + 1)
    dx = (fx - ix.astype(np.float32))[np.newaxis, :]
    dy = (fy - iy.astype(np.float32))[:, np.newaxis]
    rows, rows1 = iy[:, np.newaxis], iy1[:, np.newaxis]
    e0 = grid[rows, ix].astype(np.float32) + (grid[rows1, ix] - grid[rows, ix]).astype(np.float32) * dy
    e1 = grid[rows, ix1].astype(np.float32) + (grid[rows1, ix1] - grid[rows, ix1]).astype(np.float32) * dy
    value = e0 + (e1 - e0) * dx
    assert value.dtype == np.float32
    return np.trunc(value).astype(np.int64)


def adaptive_threshold(grey, method, box_size, mask, bias, balance):
    height, width = grey.shape
    box_size = max(box_size, 8)
    balance = np.float32(balance)
    if not balance >= 0:
        balance = np.float32(0)
    if balance > 1:
        balance = np.float32(1)
    weight = float(balance)
    mw = (width + box_size - 1) // box_size
    mh = (height + box_size - 1) // box_size

    g = optimal_threshold(histogram(grey, mask), method)
    if g < 0:
        return None
    grid = np.zeros((mh, mw), dtype=np.int64)
    for j in range(mh):
        for i in range(mw):
            rows = slice(j * box_size, j * box_size + box_size)
            cols = slice(i * box_size, i * box_size + box_size)
            local = optimal_threshold(histogram(grey[rows, cols], None if mask is None else mask[rows, cols]),
                                      method)
            if local < 0:
                return None
            t = weight * g + (1 - weight) * local + bias
            grid[j, i] = int(min(255.0, max(0.0, t)))

    enlarged = enlarge(grid, box_size)
    surface = enlarged[mh * box_size - height:, :width]
    return grey > surface


def write_pgm(path, levels):
    height, width = levels.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(levels[::-1].astype(np.uint8).tobytes())


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "binarize":
        source, target, method, box_size, bias, balance = args[:6]
        mask = read_pnm(args[6]) if len(args) > 6 else None
        white = adaptive_threshold(grey_of(read_pnm(source)), int(method), int(box_size), mask, int(bias),
                                   float(balance))
        if white is None:
            print("fail")
            return
        write_pbm(target, ~white)
    elif mode == "surface":
        source, target, box_size, width, height = args
        enlarged = enlarge(read_pnm(source), int(box_size))
        rows = enlarged.shape[0]
        write_pgm(target, enlarged[rows - int(height):, :int(width)])
    elif mode == "thresholds":
        with open(args[0]) as f:
            for line in f:
                p = [float(c) for c in line.split()]
                print(" ".join(str(optimal_threshold(p, method)) for method in range(5)))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
