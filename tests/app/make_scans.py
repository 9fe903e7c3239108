"""Writes small scan-like pages in the formats the converter reads.

usage: make_scans.py OUTDIR

Each page has uneven lighting, grain and dark strokes, so that the box
thresholds differ across the page. Sizes are mostly not multiples of the
64-pixel boxes. truncated.jpg ends in the middle of its scan.
"""
import os
import sys

import numpy as np
from PIL import Image


def page(width, height, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    ground = 235 - 70 * (x / max(width, 1)) * (y / max(height, 1)) + rng.normal(0, 9, (height, width))
    for _ in range(max(2, (width * height) // 4000)):
        x0, y0 = rng.integers(0, width), rng.integers(0, height)
        w, h = rng.integers(1, 40), rng.integers(1, 6)
        if rng.random() < 0.5:
            w, h = h, w
        ground[y0:y0 + h, x0:x0 + w] = rng.integers(10, 120)
    grey = np.clip(ground, 0, 255).astype(np.uint8)
    tint = np.clip(ground * 0.9 + 20 * np.sin(x / 17.0), 0, 255).astype(np.uint8)
    return grey, np.dstack([grey, tint, 255 - grey // 3])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    colour_sizes = [(1, 1), (5, 3), (64, 128), (130, 67), (1531, 1093)]
    for i, (w, h) in enumerate(colour_sizes):
        Image.fromarray(page(w, h, i)[1], "RGB").save(os.path.join(out, f"colour-{w}x{h}.jpg"), quality=90)
    for i, (w, h) in enumerate([(1, 70), (333, 200), (640, 641)]):
        Image.fromarray(page(w, h, 10 + i)[0], "L").save(os.path.join(out, f"grey-{w}x{h}.jpg"), quality=90)
    _, rgb = page(400, 300, 20)
    Image.fromarray(rgb, "RGB").save(os.path.join(out, "progressive-400x300.jpg"), quality=85, progressive=True)
    Image.fromarray(rgb, "RGB").convert("CMYK").save(os.path.join(out, "cmyk-400x300.jpg"), quality=85)
    Image.fromarray(rgb, "RGB").save(os.path.join(out, "colour-400x300.png"))
    Image.fromarray(rgb, "RGB").save(os.path.join(out, "colour-400x300.bmp"))
    Image.fromarray(rgb, "RGB").save(os.path.join(out, "colour-400x300.tif"))
    Image.fromarray(rgb, "RGB").convert("P").save(os.path.join(out, "palette-400x300.gif"))

    with open(os.path.join(out, "colour-1531x1093.jpg"), "rb") as f:
        whole = f.read()
    with open(os.path.join(out, "truncated.jpg"), "wb") as f:
        f.write(whole[:len(whole) * 3 // 5])


if __name__ == "__main__":
    main()
