"""Draws the benchmark's input: an A4 page scanned at 300 dpi (2480 x 3508),
a document of text lines, a table, line art and a photo-like grey patch on
unevenly lit paper, saved as a JPEG as scanners do. Deterministic.

usage: /usr/bin/python3 bench/make-a4-scan.py OUTPUT.jpg
"""
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 2480, 3508


def main():
    rng = random.Random(300)
    ink = Image.new("L", (WIDTH, HEIGHT), 0)
    d = ImageDraw.Draw(ink)
    font = ImageFont.load_default()
    words = ["raster", "vector", "outline", "curve", "trace", "scan", "page", "line", "the", "of", "and", "a"]
    # Body text: 60 lines of small words, the default font enlarged 3x.
    y = 260
    for _ in range(60):
        line = Image.new("L", (700, 12), 0)
        ld = ImageDraw.Draw(line)
        x = 0
        while x < 640:
            w = rng.choice(words)
            ld.text((x, 0), w, fill=255, font=font)
            x += 6 * len(w) + 6
        ink.paste(255, (180, y), line.resize((2100, 36), Image.NEAREST))
        y += 46
    # A table.
    for i in range(9):
        d.line((180, 3050 + 40 * i, 2300, 3050 + 40 * i), fill=255, width=4)
    for j in range(7):
        d.line((180 + 353 * j, 3050, 180 + 353 * j, 3370), fill=255, width=4)
    # Line art in the margin area.
    d.ellipse((1800, 60, 2200, 230), outline=255, width=12)
    d.rectangle((180, 60, 700, 200), fill=255)
    d.rectangle((220, 90, 660, 170), fill=0)
    ink = ink.filter(ImageFilter.GaussianBlur(1.0))

    x = np.arange(WIDTH)[None, :] / WIDTH
    yy = np.arange(HEIGHT)[:, None] / HEIGHT
    paper = 240 - 45 * x * yy - 10 * yy
    level = np.asarray(ink, dtype=np.float64) / 255
    grey = paper * (1 - level) + 30 * level
    grey += np.random.default_rng(300).normal(0, 4, grey.shape)
    page = np.clip(grey, 0, 255).astype(np.uint8)
    rgb = np.stack([page, page, np.clip(page.astype(int) - 6, 0, 255).astype(np.uint8)], axis=2)
    Image.fromarray(rgb, "RGB").save(sys.argv[1], quality=90, dpi=(300, 300))


if __name__ == "__main__":
    main()
