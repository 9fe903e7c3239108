"""Draws a second set of line art for the centre-line benchmark with another
renderer, as a check on drawings the benchmark's own generator did not make:
each sheet is written as SVG with round-capped, round-joined strokes,
rendered by rsvg-convert (librsvg, cairo's anti-aliasing), and saved as a
JPEG of quality 80 instead of with added noise. Its truth is written beside
it in the format of bench/make-line-art.py.

Sheets: star (star polygons with sharp points, a spiral), grid (a slanted
grid of thin lines, many crossings), flourish (random crossing Bézier
curves), schematic (a circuit-like drawing: wires, T-junctions, boxes,
round nodes, zig-zags), hatching (parallel lines and concentric circles
only a few pixels apart, a sine wave, a wide zig-zag with sharp points).
Deterministic.

usage: /usr/bin/python3 bench/make-svg-line-art.py OUTPUT_DIR
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image


class Sheet:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.strokes = []

    def stroke(self, points, width, closed=False):
        pts = [(float(x), float(y)) for x, y in points]
        if closed:
            pts.append(pts[0])
        self.strokes.append({"width": width, "closed": closed, "points": pts})

    def svg(self):
        body = []
        for s in self.strokes:
            d = " ".join(f"{x:.3f},{self.height - y:.3f}" for x, y in s["points"])
            body.append(f'<polyline points="{d}" fill="none" stroke="#202020" stroke-width="{s["width"]}" '
                        f'stroke-linecap="round" stroke-linejoin="round"/>')
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.width}" height="{self.height}">'
                f'<rect width="100%" height="100%" fill="#f4f2ee"/>' + "".join(body) + "</svg>")

    def save(self, folder, name):
        with tempfile.TemporaryDirectory() as tmp:
            svg = os.path.join(tmp, "sheet.svg")
            png = os.path.join(tmp, "sheet.png")
            with open(svg, "w") as f:
                f.write(self.svg())
            subprocess.run(["rsvg-convert", "-o", png, svg], check=True)
            Image.open(png).convert("L").save(os.path.join(folder, name + ".jpg"), quality=80)
        with open(os.path.join(folder, name + ".truth.json"), "w") as f:
            json.dump({"width": self.width, "height": self.height, "strokes": self.strokes}, f)


def bezier(p0, p1, p2, p3, n=80):
    out = []
    for k in range(n + 1):
        t = k / n
        u = 1 - t
        out.append(tuple(u ** 3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t ** 3 * d
                         for a, b, c, d in zip(p0, p1, p2, p3)))
    return out


def star_sheet(rng):
    s = Sheet(700, 420)
    for i, (n, step, w) in enumerate([(5, 2, 3), (7, 3, 2.5), (9, 4, 4)]):
        cx, cy, r = 120 + 230 * i, 290, 95
        pts = [(cx + r * math.sin(2 * math.pi * k * step / n), cy + r * math.cos(2 * math.pi * k * step / n))
               for k in range(n)]
        s.stroke(pts, w, closed=True)
    spiral = [(350 + (6 + 2.2 * t) * math.cos(t), 90 + (6 + 2.2 * t) * math.sin(t) * 0.8)
              for t in [k * 0.05 for k in range(0, 500)]]
    s.stroke(spiral, 2.5)
    return s


def grid_sheet(rng):
    s = Sheet(640, 480)
    slope = math.tan(math.radians(7))
    for k in range(9):
        w = 1.5 + (k % 3) * 0.75
        y = 50 + 40 * k
        s.stroke([(40, y), (600, y + 560 * slope)], w)
        x = 60 + 65 * k
        s.stroke([(x, 30), (x - 420 * slope, 450)], w)
    return s


def flourish_sheet(rng):
    s = Sheet(700, 500)
    for k in range(7):
        p = [(rng.uniform(60, 640), rng.uniform(60, 440)) for _ in range(4)]
        s.stroke(bezier(*p), rng.choice([2, 3, 4, 5, 6]))
    return s


def schematic_sheet(rng):
    s = Sheet(720, 420)
    s.stroke([(60, 320), (660, 320)], 2.5)
    s.stroke([(60, 100), (660, 100)], 2.5)
    for x in (160, 360, 560):
        s.stroke([(x, 320), (x, 250)], 2.5)
        s.stroke([(x - 20, 250), (x + 20, 250), (x + 20, 170), (x - 20, 170)], 2.5, closed=True)
        s.stroke([(x, 170), (x, 100)], 2.5)
    for x in (260, 460):
        s.stroke([(x, 320), (x, 280)], 2.5)
        s.stroke([(x + 12 * math.cos(t * math.pi / 20), 268 + 12 * math.sin(t * math.pi / 20)) for t in range(40)],
                 2.5, closed=True)
    s.stroke([(80 + 14 * k, 40 + (10 if k % 2 else -10)) for k in range(20)], 2)
    return s


def hatching_sheet(rng):
    s = Sheet(700, 460)
    # Parallel lines whose ink lies 2 to 4 pixels apart, level and slanted.
    for k in range(8):
        y = 420 - 10 * k - (k // 4) * 4
        s.stroke([(40, y), (320, y)], 4 if k < 4 else 3)
    for k in range(6):
        x = 60 + 9 * k
        s.stroke([(x, 40), (x + 150, 260)], 3.5)
    # Concentric circles three pen widths apart.
    for k in range(4):
        r = 30 + 10 * k
        s.stroke([(520 + r * math.cos(t * math.pi / 60), 330 + r * math.sin(t * math.pi / 60)) for t in range(120)],
                 3, closed=True)
    # A sine wave, and a zig-zag whose sharp points a wide pen fills.
    s.stroke([(380 + 4 * k, 170 + 40 * math.sin(k * 0.12)) for k in range(75)], 3)
    s.stroke([(380 + 30 * k, 60 + (60 if k % 2 else 0)) for k in range(10)], 5)
    return s


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(2024)
    for make in (star_sheet, grid_sheet, flourish_sheet, schematic_sheet, hatching_sheet):
        name = make.__name__[:-len("_sheet")]
        make(rng).save(folder, name)
        print(name)


if __name__ == "__main__":
    main()
