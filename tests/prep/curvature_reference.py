#!/usr/bin/python3
"""A second, deliberately plain implementation of the 256-colour filter, used
to cross-check the C++ one value for value.

    curvature_reference.py INPUT.pgm OUTPUT.pgm

INPUT is a binary PGM (P5, maxval 255), top row first; OUTPUT receives the
smoothed levels the same way. Prints the lowest and highest value reached
before truncation and clamping, so that a caller can see which fixtures leave
0..255.

The matrix keeps row 0 at the top of the picture, as the filter is defined;
the neighbours come from an edge-replicated copy, and every whole-plane
operation is an exact IEEE operation in the order the filter gives. The power
is taken with math.pow (the C library's), element by element, so that no
vectorised approximation can differ in the last bit.
"""

import math
import sys

import numpy as np

STEPS = 80
TIME_STEP = 0.2


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P5" and int(fields[3]) == 255
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(fields[4][:width * height], dtype=np.uint8)
    return pixels.reshape(height, width).astype(np.float64)


def write_pgm(path, levels):
    height, width = levels.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(levels.astype(np.uint8).tobytes())


pow_15 = np.vectorize(lambda v: math.pow(v, 1.5), otypes=[np.float64])


def step(i):
    p = np.pad(i, 1, mode="edge")
    c = p[1:-1, 1:-1]
    east, west = p[1:-1, 2:], p[1:-1, :-2]
    south, north = p[2:, 1:-1], p[:-2, 1:-1]
    south_east, north_west = p[2:, 2:], p[:-2, :-2]
    north_east, south_west = p[:-2, 2:], p[2:, :-2]
    ix = (east - west) * 0.5
    ixx = east + west - 2 * c
    iy = (south - north) * 0.5
    iyy = south + north - 2 * c
    ixy = ((south_east + north_west) - (north_east + south_west)) * 0.25
    n = (iy * iy + 1) * ixx - 2 * ixy * iy * ix + (ix * ix + 1) * iyy
    d = pow_15(ix * ix + iy * iy + 1)
    return i + TIME_STEP * n / d


def main():
    i = read_pgm(sys.argv[1])
    for _ in range(STEPS):
        i = step(i)
    print(repr(float(i.min())), repr(float(i.max())))
    write_pgm(sys.argv[2], np.clip(np.trunc(i), 0, 255))


if __name__ == "__main__":
    main()
