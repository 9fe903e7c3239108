"""Draws docs/colour-layers.png: a detail of the benchmark's cartoon as the
colour modes draw it, rendered with rsvg-convert on white: the original, the
separate layers of -c 16 and -c 256, the stacked layers of
-c 256 --layers stacked and -c auto, and the planar map of
-c auto --layers planar.

usage: /usr/bin/python3 bench/make-before-after.py CONVERTER CARTOON OUTPUT.png
(CARTOON as bench/make-colour-images.py draws it)
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

DETAIL = (330, 300, 690, 660)  # left, top, right, bottom in the cartoon
PANELS = [
    ("original", None),
    ("-c 16 (separate)", ["-c", "16"]),
    ("-c 256 (separate)", ["-c", "256"]),
    ("-c 256 --layers stacked", ["-c", "256", "--layers", "stacked"]),
    ("-c auto (stacked)", ["-c", "auto"]),
    ("-c auto --layers planar", ["-c", "auto", "--layers", "planar"]),
]
LABEL_HEIGHT = 22


def main():
    converter, cartoon, output = sys.argv[1:4]
    original = Image.open(cartoon).convert("RGB")
    width, height = original.size
    panels = []
    with tempfile.TemporaryDirectory() as work:
        for label, options in PANELS:
            if options is None:
                picture = original
            else:
                subprocess.run([converter, "-q", "-o", work, *options, cartoon], check=True)
                svg = os.path.join(work, os.path.splitext(os.path.basename(cartoon))[0] + ".svg")
                png = os.path.join(work, "rendered.png")
                subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-b", "white", "-o", png, svg],
                               check=True)
                picture = Image.open(png).convert("RGB")
            panels.append((label, picture.crop(DETAIL)))
    side = DETAIL[2] - DETAIL[0]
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
