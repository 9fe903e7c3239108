"""Draws docs/centerline.png: a detail of the benchmark's floor plan as a
plotter would draw it, once traced into outlines (every line drawn twice,
once round each side of its ink) and once into centre lines (every line
drawn once, along its middle). Each drawing is the converter's SVG with
every path redrawn as a thin red line over the scan, rendered with
rsvg-convert.

usage: /usr/bin/python3 bench/make-centerline-picture.py CONVERTER SCAN OUTPUT.png
(SCAN as bench/make-line-art.py draws plan.png)
"""
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

DETAIL = (230, 90, 560, 420)  # left, top, right, bottom in the scan
ZOOM = 2
PANELS = [
    ("scan", None),
    ("--trace outline: the paths", ["--trace", "outline"]),
    ("--trace centerline: the paths", ["--trace", "centerline"]),
]
LABEL_HEIGHT = 22


# The writer draws in tenths of a point (a scale of 0.1 on its group), and
# the rendering has ZOOM pixels per point: a pen of PEN rendered pixels.
PEN = 1.5
PEN_IN_PATH_UNITS = PEN / ZOOM / 0.1


def as_pen_paths(svg_text):
    """Every path unfilled, in a thin red line whatever its own paint: a
    style sheet, which wins over the writer's presentation attributes."""
    style = ("<style>path { fill: none !important; stroke: #d00000 !important;"
             f" stroke-width: {PEN_IN_PATH_UNITS:.2f}px !important; }}</style>")
    return re.sub(r"(<svg[^>]*>)", lambda m: m.group(1) + style, svg_text, count=1)


def main():
    converter, scan, output = sys.argv[1:4]
    original = Image.open(scan).convert("RGB")
    width, height = original.size
    panels = []
    with tempfile.TemporaryDirectory() as work:
        for label, options in PANELS:
            picture = original.resize((width * ZOOM, height * ZOOM), Image.LANCZOS)
            if options is not None:
                subprocess.run([converter, "-q", "-o", work, *options, scan], check=True)
                svg = os.path.join(work, os.path.splitext(os.path.basename(scan))[0] + ".svg")
                with open(svg) as f:
                    text = as_pen_paths(f.read())
                with open(svg, "w") as f:
                    f.write(text)
                png = os.path.join(work, "rendered.png")
                subprocess.run(["rsvg-convert", "-w", str(width * ZOOM), "-h", str(height * ZOOM), "-o", png, svg],
                               check=True)
                faded = Image.blend(picture, Image.new("RGB", picture.size, (255, 255, 255)), 0.85)
                drawn = Image.open(png).convert("RGBA")
                faded.paste(drawn, (0, 0), drawn)
                picture = faded
            panels.append((label, picture.crop(tuple(v * ZOOM for v in DETAIL))))
    side = (DETAIL[2] - DETAIL[0]) * ZOOM
    sheet = Image.new("RGB", (len(panels) * (side + 8) - 8, side + LABEL_HEIGHT), (255, 255, 255))
    draw = ImageDraw.Draw(sheet)
    font = ImageFont.load_default()
    for i, (label, picture) in enumerate(panels):
        x = i * (side + 8)
        sheet.paste(picture, (x, LABEL_HEIGHT))
        draw.text((x + 4, 5), label, fill=(0, 0, 0), font=font)
    sheet.save(output, optimize=True)


if __name__ == "__main__":
    main()
