"""Draws the colour benchmark's two inputs, A4 pages at 300 dpi (2480 x 3508):
a page of text (black body text, coloured headings and a red rule, saved as
PNG) and a line drawing (coloured strokes, circles and hatching on white,
saved as a JPEG, whose artefacts give the colour modes many colours to
trace). Deterministic.

usage: /usr/bin/python3 bench/make-a4-colour.py TEXT.png DRAWING.jpg
"""
import math
import random
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 2480, 3508
WORDS = ["raster", "vector", "outline", "curve", "trace", "layer", "colour", "page", "line", "the", "of", "and", "a"]


def text_page(path):
    rng = random.Random(16)
    page = Image.new("RGB", (WIDTH, HEIGHT), (255, 255, 255))
    font = ImageFont.load_default()
    y = 200
    for block in range(6):
        # A heading in colour, the default font enlarged 5x.
        heading = Image.new("L", (400, 12), 0)
        ImageDraw.Draw(heading).text((0, 0), "Section %d %s" % (block + 1, rng.choice(WORDS)), fill=255, font=font)
        mask = heading.resize((2000, 60), Image.NEAREST)
        page.paste((20, 60, 160) if block % 2 else (150, 20, 30), (180, y), mask)
        y += 90
        for _ in range(9):
            line = Image.new("L", (700, 12), 0)
            ld = ImageDraw.Draw(line)
            x = 0
            while x < 640:
                w = rng.choice(WORDS)
                ld.text((x, 0), w, fill=255, font=font)
                x += 6 * len(w) + 6
            page.paste((0, 0, 0), (180, y), line.resize((2100, 36), Image.NEAREST))
            y += 48
        ImageDraw.Draw(page).line((180, y + 10, 2300, y + 10), fill=(220, 0, 0), width=5)
        y += 60
    page.save(path)


def line_drawing(path):
    rng = random.Random(256)
    page = Image.new("RGB", (WIDTH, HEIGHT), (255, 255, 255))
    d = ImageDraw.Draw(page)
    colours = [(0, 0, 0), (200, 30, 30), (30, 120, 40), (30, 60, 200), (230, 150, 0), (120, 40, 150)]
    # A frame and a title block.
    d.rectangle((120, 120, WIDTH - 120, HEIGHT - 120), outline=(0, 0, 0), width=8)
    d.rectangle((1500, HEIGHT - 500, WIDTH - 120, HEIGHT - 120), outline=(0, 0, 0), width=6)
    for i in range(1, 4):
        d.line((1500, HEIGHT - 500 + 95 * i, WIDTH - 120, HEIGHT - 500 + 95 * i), fill=(0, 0, 0), width=3)
    # Parts: circles, polygons and arcs in several colours and widths.
    for _ in range(70):
        c = rng.choice(colours)
        x, y = rng.randrange(250, WIDTH - 450), rng.randrange(250, HEIGHT - 750)
        r = rng.randrange(30, 220)
        kind = rng.randrange(3)
        if kind == 0:
            d.ellipse((x, y, x + 2 * r, y + 2 * r), outline=c, width=rng.choice([3, 5, 8]))
        elif kind == 1:
            n = rng.randrange(3, 8)
            pts = [(x + r + r * math.cos(2 * math.pi * k / n + 0.3), y + r + r * math.sin(2 * math.pi * k / n + 0.3))
                   for k in range(n)]
            d.polygon(pts, outline=c, width=rng.choice([3, 5]))
        else:
            d.arc((x, y, x + 3 * r, y + 2 * r), rng.randrange(0, 180), rng.randrange(200, 360), fill=c, width=6)
    # Hatching inside one part and long dimension lines.
    for i in range(40):
        d.line((300 + 12 * i, 2400, 300 + 12 * i + 200, 2700), fill=(30, 60, 200), width=2)
    for i in range(12):
        y = 300 + 230 * i
        d.line((160, y, 230, y), fill=(200, 30, 30), width=3)
    page.save(path, quality=90, dpi=(300, 300))


def main():
    text_page(sys.argv[1])
    line_drawing(sys.argv[2])


if __name__ == "__main__":
    main()
