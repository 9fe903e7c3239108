"""Draws line art whose centre lines are known, for the centre-line
benchmark: each image is drawn with a round pen (round caps and joins)
along polylines, anti-aliased by 4 x 4 samples per pixel, on slightly
uneven paper with a little noise, and its truth is written beside it.

    NAME.png          the drawing (8-bit grey)
    NAME.truth.json   {"width", "height", "strokes": [{"width", "closed",
                      "points": [[x, y], ...]}]} in pixels, y upward,
                      (0, 0) the bottom-left corner of the image

Images: plan (walls, doors, columns, crossings and T-junctions), crossings
(X and T at many angles and widths), circles (circles and arcs), widths
(straight lines at every angle, 2 to 8 px), handwriting (smooth looping
curves), words (capitals in a single-stroke alphabet), and with --a4 an A4
floor plan at 300 dpi (2480 x 3508) for the speed measurement.
Deterministic.

usage: /usr/bin/python3 bench/make-line-art.py OUTPUT_DIR [--a4]
"""
import json
import math
import os
import random
import sys

import numpy as np
from PIL import Image

SAMPLES = 4  # per pixel and axis


class Drawing:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.cover = np.zeros((height * SAMPLES, width * SAMPLES), dtype=bool)
        self.strokes = []

    def stroke(self, points, width, closed=False):
        """A polyline in pixel coordinates, y upward."""
        pts = [(float(x), float(y)) for x, y in points]
        if closed and pts[0] != pts[-1]:
            pts.append(pts[0])
        self.strokes.append({"width": width, "closed": closed, "points": pts})
        r = width / 2
        if len(pts) == 1:
            pts = pts * 2
        for (ax, ay), (bx, by) in zip(pts, pts[1:]):
            self._capsule(ax, ay, bx, by, r)

    def _capsule(self, ax, ay, bx, by, r):
        # Sample k of the supersampled raster sits at (k + 0.5) / SAMPLES;
        # rows of the raster run downward.
        x0 = max(0, int(math.floor((min(ax, bx) - r) * SAMPLES)))
        x1 = min(self.width * SAMPLES, int(math.ceil((max(ax, bx) + r) * SAMPLES)) + 1)
        y0 = max(0, int(math.floor((min(ay, by) - r) * SAMPLES)))
        y1 = min(self.height * SAMPLES, int(math.ceil((max(ay, by) + r) * SAMPLES)) + 1)
        if x0 >= x1 or y0 >= y1:
            return
        xs = (np.arange(x0, x1) + 0.5) / SAMPLES
        ys = (np.arange(y0, y1) + 0.5) / SAMPLES
        px, py = np.meshgrid(xs, ys)
        dx, dy = bx - ax, by - ay
        l2 = dx * dx + dy * dy
        t = np.clip(((px - ax) * dx + (py - ay) * dy) / l2, 0, 1) if l2 > 0 else 0
        d2 = (px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2
        rows = self.height * SAMPLES - 1 - np.arange(y0, y1)
        block = self.cover[rows[-1]:rows[0] + 1, x0:x1]
        block |= (d2 < r * r)[::-1]

    def save(self, folder, name, rng, noise=7.0):
        cover = self.cover.reshape(self.height, SAMPLES, self.width, SAMPLES).mean(axis=(1, 3))
        yy, xx = np.mgrid[0:self.height, 0:self.width]
        paper = 232 + 10 * np.sin(xx / 190.0 + 1.3) * np.cos(yy / 230.0)
        ink = 35.0
        grey = paper - (paper - ink) * cover
        grey += np.random.default_rng(rng.randrange(1 << 30)).normal(0, noise, grey.shape)
        Image.fromarray(np.clip(grey + 0.5, 0, 255).astype(np.uint8), "L").save(
            os.path.join(folder, name + ".png"))
        with open(os.path.join(folder, name + ".truth.json"), "w") as f:
            json.dump({"width": self.width, "height": self.height, "strokes": self.strokes}, f)


def arc(cx, cy, r, a0, a1, step=1.5):
    n = max(2, int(abs(a1 - a0) * r / step) + 1)
    return [(cx + r * math.cos(a0 + (a1 - a0) * k / (n - 1)), cy + r * math.sin(a0 + (a1 - a0) * k / (n - 1)))
            for k in range(n)]


def circle(cx, cy, r):
    pts = arc(cx, cy, r, 0, 2 * math.pi)
    pts[-1] = pts[0]
    return pts


# A single-stroke alphabet on a unit box (x right, y up): each letter a list
# of polylines; "arc" entries are (cx, cy, rx, ry, a0, a1) in degrees.
def _arc(cx, cy, rx, ry, a0, a1, n=24):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * k / n)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * k / n))) for k in range(n + 1)]


LETTERS = {
    "A": [[(0, 0), (0.5, 1), (1, 0)], [(0.22, 0.42), (0.78, 0.42)]],
    "C": [_arc(0.55, 0.5, 0.5, 0.5, 45, 315)],
    "D": [[(0, 0), (0, 1), (0.4, 1)] + _arc(0.4, 0.5, 0.55, 0.5, 90, -90)[1:-1] + [(0.4, 0), (0, 0)]],
    "E": [[(0.9, 1), (0, 1), (0, 0), (0.9, 0)], [(0, 0.52), (0.7, 0.52)]],
    "F": [[(0.8, 1), (0, 1), (0, 0)], [(0, 0.52), (0.6, 0.52)]],
    "H": [[(0, 0), (0, 1)], [(0.9, 0), (0.9, 1)], [(0, 0.5), (0.9, 0.5)]],
    "I": [[(0.3, 0), (0.3, 1)]],
    "L": [[(0, 1), (0, 0), (0.8, 0)]],
    "N": [[(0, 0), (0, 1), (0.9, 0), (0.9, 1)]],
    "O": [_arc(0.5, 0.5, 0.5, 0.5, 0, 360, 48)],
    "P": [[(0, 0), (0, 1), (0.45, 1)] + _arc(0.45, 0.75, 0.4, 0.25, 90, -90)[1:-1] + [(0.45, 0.5), (0, 0.5)]],
    "R": [[(0, 0), (0, 1), (0.45, 1)] + _arc(0.45, 0.75, 0.4, 0.25, 90, -90)[1:-1] + [(0.45, 0.5), (0, 0.5)],
          [(0.4, 0.5), (0.9, 0)]],
    "S": [_arc(0.45, 0.75, 0.42, 0.25, 20, 270) + _arc(0.45, 0.25, 0.45, 0.25, 90, -160)[1:]],
    "T": [[(0, 1), (1, 1)], [(0.5, 1), (0.5, 0)]],
    "U": [[(0, 1), (0, 0.4)] + _arc(0.45, 0.4, 0.45, 0.4, 180, 360)[1:-1] + [(0.9, 0.4), (0.9, 1)]],
    "V": [[(0, 1), (0.5, 0), (1, 1)]],
    "W": [[(0, 1), (0.25, 0), (0.5, 0.8), (0.75, 0), (1, 1)]],
    "X": [[(0, 0), (0.9, 1)], [(0, 1), (0.9, 0)]],
    "Y": [[(0, 1), (0.45, 0.5), (0.9, 1)], [(0.45, 0.5), (0.45, 0)]],
    "Z": [[(0, 1), (0.9, 1), (0, 0), (0.9, 0)]],
    "K": [[(0, 0), (0, 1)], [(0.85, 1), (0, 0.4)], [(0.25, 0.6), (0.9, 0)]],
    "M": [[(0, 0), (0, 1), (0.5, 0.35), (1, 1), (1, 0)]],
    "G": [_arc(0.55, 0.5, 0.5, 0.5, 45, 340) + [(1.0, 0.45), (0.6, 0.45)]],
}
# The Y's stem starts on its arms; drawn as three strokes meeting there.
LETTERS["Y"] = [[(0, 1), (0.45, 0.5)], [(0.9, 1), (0.45, 0.5)], [(0.45, 0.5), (0.45, 0)]]


def word(drawing, text, x, y, height, width):
    for ch in text:
        if ch == " ":
            x += 0.6 * height
            continue
        for line in LETTERS[ch]:
            drawing.stroke([(x + px * height * 0.7, y + py * height) for px, py in line], width)
        x += 0.95 * height
    return x


def draw_plan(rng):
    d = Drawing(720, 560)
    # Outer walls (closed), inner walls ending on them (T-junctions), a
    # crossing of inner walls, door swings as arcs, round columns.
    d.stroke([(40, 40), (680, 40), (680, 520), (40, 520)], 7, closed=True)
    d.stroke([(300, 40), (300, 520)], 4)
    d.stroke([(40, 300), (680, 300)], 4)
    d.stroke([(500, 300), (500, 520)], 3)
    d.stroke(arc(300, 180, 60, math.pi / 2, math.pi), 2)
    d.stroke([(300, 180), (240, 180)], 2)
    d.stroke(arc(500, 380, 50, 0, math.pi / 2), 2)
    for cx in (120, 200):
        d.stroke(circle(cx, 420, 18), 3, closed=True)
    d.stroke([(380, 100), (620, 250)], 2)
    d.stroke([(380, 250), (620, 100)], 2)
    word(d, "PLAN", 330, 400, 36, 3)
    return d


def draw_crossings(rng):
    d = Drawing(760, 560)
    for i, (angle, w) in enumerate([(90, 2), (75, 3), (60, 4), (45, 5), (30, 6), (90, 8)]):
        cx, cy = 90 + (i % 3) * 240, 420 - (i // 3) * 250
        a = math.radians(angle)
        d.stroke([(cx - 80, cy), (cx + 80, cy)], w)
        d.stroke([(cx - 80 * math.cos(a), cy - 80 * math.sin(a)), (cx + 80 * math.cos(a), cy + 80 * math.sin(a))], w)
    # T-junctions at the bottom: a through line and stems at several angles.
    d.stroke([(30, 60), (730, 60)], 4)
    for k, angle in enumerate([90, 70, 110, 50]):
        a = math.radians(angle)
        x = 110 + k * 170
        d.stroke([(x, 60), (x + 90 * math.cos(a), 60 + 90 * math.sin(a))], 3 + k % 3)
    return d


def draw_circles(rng):
    d = Drawing(720, 520)
    x = 40
    for r, w in [(10, 2), (16, 3), (24, 4), (34, 5), (46, 6), (60, 8)]:
        d.stroke(circle(x + r, 400, r), w, closed=True)
        x += 2 * r + 30
    for k, (r, w) in enumerate([(40, 2), (70, 4), (110, 6)]):
        d.stroke(arc(200, 60, r, 0.1, math.pi - 0.1), w)
        d.stroke(arc(540, 60 + 20 * k, r, math.pi * 0.2, math.pi * 1.1), w)
    return d


def draw_widths(rng):
    d = Drawing(720, 560)
    for i, w in enumerate([2, 3, 4, 5, 6, 8]):
        for j in range(6):
            angle = math.radians(j * 17 + 3 * i)
            cx, cy = 70 + j * 115, 60 + i * 88
            dx, dy = 45 * math.cos(angle), 45 * math.sin(angle)
            d.stroke([(cx - dx, cy - dy), (cx + dx, cy + dy)], w)
    return d


def draw_handwriting(rng):
    d = Drawing(760, 540)
    for row in range(4):
        w = [2, 3, 4, 5][row]
        base = 460 - row * 125
        pts = []
        phase = rng.uniform(0, 6.28)
        for k in range(700):
            t = k / 699.0
            # Loops like joined-up writing: a trochoid with a drifting phase.
            s = t * 28 + phase
            x = 40 + t * 660 + 14 * math.cos(s)
            y = base + 32 * math.sin(s) + 6 * math.sin(t * 9)
            pts.append((x, y))
        d.stroke(pts, w)
    return d


def draw_words(rng):
    d = Drawing(900, 560)
    lines = [("LINE ART", 70, 4), ("CENTRE", 56, 3), ("STROKE PATH", 44, 2), ("MAZE KING", 80, 6)]
    y = 540
    for text, h, w in lines:
        y -= h + 50
        word(d, text, 40, y, h, w)
    return d


def draw_a4_plan(rng):
    d = Drawing(2480, 3508)
    # A block of flats: outer walls, a grid of rooms with doors, furniture
    # circles and labels; walls 8 px, partitions 4 px, details 2 px.
    x0, y0, x1, y1 = 150, 250, 2330, 3250
    d.stroke([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], 8, closed=True)
    cols = [x0 + (x1 - x0) * k / 5 for k in range(1, 5)]
    rows = [y0 + (y1 - y0) * k / 6 for k in range(1, 6)]
    for x in cols:
        d.stroke([(x, y0), (x, y1)], 4)
    for y in rows:
        d.stroke([(x0, y), (x1, y)], 4)
    for i, x in enumerate([x0] + cols):
        for j, y in enumerate([y0] + rows):
            if (i + j) % 2 == 0:
                d.stroke(arc(x + 20, y + 20, 70, 0, math.pi / 2), 2)
                d.stroke([(x + 20, y + 20), (x + 90, y + 20)], 2)
            d.stroke(circle(x + 220, y + 250, 30 + 10 * ((i + j) % 3)), 3, closed=True)
            word(d, "ROOM", x + 120, y + 120, 40, 3)
            d.stroke([(x + 60, y + 380), (x + 360, y + 440)], 2)
    word(d, "GROUND FLOOR PLAN", 300, 3330, 90, 6)
    return d


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    makers = [draw_plan, draw_crossings, draw_circles, draw_widths, draw_handwriting, draw_words]
    if "--a4" in sys.argv[2:]:
        makers.append(draw_a4_plan)
    rng = random.Random(17)
    for make in makers:
        name = make.__name__[len("draw_"):].replace("_", "-")
        make(rng).save(folder, name, rng)
        print(name)


if __name__ == "__main__":
    main()
