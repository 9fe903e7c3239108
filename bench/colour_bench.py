"""How faithful, small and fast the colour drawings are.

For each image and each colour setting, converts the image with
linovra-convert to SVG (keeping the prepared raster), renders the SVG with
rsvg-convert at the image's size on white, and prints the PSNR of the
rendering against the original image flattened on white and against the
raster that was traced, the SVG's size, its path count (path elements and
subpaths), and the conversion's wall-clock and CPU time. For an image with
transparency the raster is compared on the opaque pixels only (alpha at
least one half), and the SVG is also rendered on a transparent page: the
share of the transparent pixels left uncovered and of the opaque pixels
covered (rendered alpha at least one half) follow.

usage: /usr/bin/python3 bench/colour_bench.py CONVERTER IMAGE... [-- SETTING...]

A SETTING is the converter's colour options joined by commas, for example
"-c,256,--layers,stacked"; by default the separate-layer modes of the
standard palettes are compared with their stacked form and with fitted
palettes.
"""
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

DEFAULT_SETTINGS = [
    "-c,16",
    "-c,16,--layers,stacked",
    "-c,256",
    "-c,256,--layers,stacked",
    "-c,auto",
]


def flattened(path):
    image = Image.open(path)
    image.load()
    if image.mode in ("RGBA", "LA", "P", "PA"):
        image = image.convert("RGBA")
        white = Image.new("RGBA", image.size, (255, 255, 255, 255))
        image = Image.alpha_composite(white, image)
    return np.asarray(image.convert("RGB"), dtype=np.float64)


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def path_counts(svg_text):
    elements = svg_text.count("<path")
    subpaths = sum(len(re.findall(r"[Mm]", d)) for d in re.findall(r' d="([^"]*)"', svg_text))
    return elements, subpaths


def opaque_pixels(image_path):
    """The pixels of alpha at least one half; None for an image without
    transparency."""
    with Image.open(image_path) as image:
        if image.mode not in ("RGBA", "LA", "PA") and "transparency" not in image.info:
            return None
        return np.asarray(image.convert("RGBA"))[:, :, 3] >= 128


def transparency_figures(opaque, svg, work):
    """Percent of transparent pixels left clear and of opaque pixels
    covered by the drawing."""
    height, width = opaque.shape
    rendered = os.path.join(work, "on-transparency.png")
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", rendered, svg], check=True)
    with Image.open(rendered) as image:
        covered = np.asarray(image.convert("RGBA"))[:, :, 3] >= 128
    clear = 100 * np.mean(~covered[~opaque]) if (~opaque).any() else float("nan")
    return clear, 100 * np.mean(covered[opaque])


def measure(converter, image_path, setting, work):
    stem = os.path.splitext(os.path.basename(image_path))[0]
    prepared = os.path.join(work, stem + "-prepared.bmp")
    svg = os.path.join(work, stem + ".svg")
    rendered = os.path.join(work, stem + ".png")
    command = [converter, "-q", "-j", "1", "-o", work, "--save-prepared", prepared] + setting.split(",") + [image_path]
    cpu_before = cpu_seconds()
    start = time.monotonic()
    subprocess.run(command, check=True)
    wall = time.monotonic() - start
    cpu = cpu_seconds() - cpu_before

    original = flattened(image_path)
    height, width = original.shape[:2]
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-b", "white", "-o", rendered, svg],
                   check=True)
    drawing = flattened(rendered)
    traced = flattened(prepared)
    # Transparent pixels of the raster show its transparent entry's colour;
    # only the others are compared with it.
    opaque = opaque_pixels(image_path)
    traced_part = opaque if opaque is not None else np.ones(drawing.shape[:2], bool)
    with open(svg, encoding="ascii") as f:
        elements, subpaths = path_counts(f.read())
    return {
        "psnr_original": psnr(drawing, original),
        "psnr_raster": psnr(drawing[traced_part], traced[traced_part]),
        "size": os.path.getsize(svg),
        "elements": elements,
        "subpaths": subpaths,
        "wall": wall,
        "cpu": cpu,
        "transparency": transparency_figures(opaque, svg, work) if opaque is not None else None,
    }


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    converter = args[0]
    if "--" in args:
        cut = args.index("--")
        images, settings = args[1:cut], args[cut + 1:]
    else:
        images, settings = args[1:], DEFAULT_SETTINGS
    print(f"{'image':<12} {'setting':<28} {'dB orig':>8} {'dB rast':>8} {'SVG MB':>8} {'paths':>7} {'subpaths':>9} "
          f"{'wall s':>7} {'cpu s':>7} {'clear %':>8} {'cover %':>8}")
    with tempfile.TemporaryDirectory() as work:
        for image_path in images:
            for setting in settings:
                m = measure(converter, image_path, setting, work)
                print(f"{os.path.basename(image_path):<12} {setting.replace(',', ' '):<28} "
                      f"{m['psnr_original']:8.2f} {m['psnr_raster']:8.2f} {m['size'] / 1e6:8.2f} "
                      f"{m['elements']:7d} {m['subpaths']:9d} {m['wall']:7.2f} {m['cpu']:7.2f}"
                      + (" {:8.2f} {:8.2f}".format(*m["transparency"]) if m["transparency"] else ""), flush=True)


if __name__ == "__main__":
    main()
