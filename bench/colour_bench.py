"""How faithful, small and fast the colour drawings are.

For each image and each colour setting, converts the image with
linovra-convert to SVG (keeping the prepared raster), renders the SVG with
rsvg-convert at the image's size on white, and prints the PSNR of the
rendering against the original image flattened on white and against the
raster that was traced, the SVG's size, its path count (path elements and
subpaths), its nodes (segment ends), and the conversion's wall-clock and
CPU time. Planar settings (--layers planar) are also converted to GeoJSON,
whose features Shapely measures as a coverage: the area of the gaps between
them and of their overlaps, as a share of the image (invalid polygons are
counted and repaired first). Images with alpha also get, from a rendering
on a transparent page, the share of their transparent pixels (alpha below
one half) left uncovered and of their opaque pixels covered.

The setting "tracer" runs the colour tracer we compare with, the npm package
@neplex/vectorizer with its default colour settings, on the same image; the
first run installs it into bench/.colour-tracer (git ignores the folder).
It is a yardstick only, never a dependency of the product.

usage: /usr/bin/python3 bench/colour_bench.py CONVERTER IMAGE... [-- SETTING...]

A SETTING is the converter's colour options joined by commas, for example
"-c,256,--layers,stacked", or "tracer"; by default the separate-layer modes
of the standard palettes are compared with their stacked form, fitted
palettes stacked and planar, and the tracer.
"""
import json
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
    "-c,auto,--layers,planar",
    "tracer",
]
TRACER_PACKAGE = "@neplex/vectorizer"
TRACER_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".colour-tracer")
# Arguments each SVG path command takes per segment.
COMMAND_ARGUMENTS = {"m": 2, "l": 2, "h": 1, "v": 1, "c": 6, "s": 4, "q": 4, "t": 2, "a": 7, "z": 0}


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
    """Path elements, subpaths and nodes (the ends of the segments)."""
    elements = svg_text.count("<path")
    subpaths = 0
    nodes = 0
    for d in re.findall(r' d="([^"]*)"', svg_text):
        for command, numbers in re.findall(r"([A-Za-z])([^A-Za-z]*)", d):
            arguments = COMMAND_ARGUMENTS[command.lower()]
            count = len(re.findall(r"-?[0-9.]+(?:e-?[0-9]+)?", numbers))
            subpaths += command in "Mm"
            nodes += count // arguments if arguments else 0
    return elements, subpaths, nodes


def tracer_command():
    """The colour tracer's command line program, installed on first use."""
    program = os.path.join(TRACER_FOLDER, "node_modules", ".bin", "vectorizer")
    if not os.path.exists(program):
        os.makedirs(TRACER_FOLDER, exist_ok=True)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", TRACER_FOLDER, TRACER_PACKAGE],
                       check=True, stdout=subprocess.DEVNULL)
    return program


def alpha_of(path):
    with Image.open(path) as image:
        image.load()
        if image.mode in ("RGBA", "LA", "PA") or (image.mode == "P" and "transparency" in image.info):
            return np.asarray(image.convert("RGBA"))[:, :, 3]
    return None


def coverage(geojson, width, height, transparent_pixels):
    """Gaps and overlaps of the features as shares of the image, and the
    count of invalid polygons (repaired before measuring)."""
    from shapely.geometry import shape
    from shapely.ops import unary_union

    with open(geojson, encoding="ascii") as f:
        polygons = [shape(feature["geometry"]) for feature in json.load(f)["features"]]
    invalid = sum(not p.is_valid for p in polygons)
    polygons = [p if p.is_valid else p.buffer(0) for p in polygons]
    union = unary_union(polygons).area
    image = float(width * height)
    gap = max(0.0, image - transparent_pixels - union)
    overlap = max(0.0, sum(p.area for p in polygons) - union)
    return gap / image, overlap / image, invalid


def measure(converter, image_path, setting, work):
    stem = os.path.splitext(os.path.basename(image_path))[0]
    prepared = os.path.join(work, stem + "-prepared.bmp")
    svg = os.path.join(work, stem + ".svg")
    rendered = os.path.join(work, stem + ".png")
    if setting == "tracer":
        command = [tracer_command(), image_path, svg]
    else:
        command = [converter, "-q", "-j", "1", "-o", work, "--save-prepared", prepared] + setting.split(",") + [
            image_path]
    cpu_before = cpu_seconds()
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    cpu = cpu_seconds() - cpu_before

    original = flattened(image_path)
    height, width = original.shape[:2]
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-b", "white", "-o", rendered, svg],
                   check=True)
    drawing = flattened(rendered)
    with open(svg, encoding="utf-8") as f:
        elements, subpaths, nodes = path_counts(f.read())
    result = {
        "psnr_original": psnr(drawing, original),
        "psnr_raster": psnr(drawing, flattened(prepared)) if setting != "tracer" else float("nan"),
        "size": os.path.getsize(svg),
        "elements": elements,
        "subpaths": subpaths,
        "nodes": nodes,
        "wall": wall,
        "cpu": cpu,
        "notes": "",
    }
    alpha = alpha_of(image_path)
    transparent = alpha < 128 if alpha is not None else np.zeros((height, width), bool)
    if alpha is not None:
        on_nothing = os.path.join(work, stem + "-alpha.png")
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", on_nothing, svg], check=True)
        with Image.open(on_nothing) as image:
            covered = np.asarray(image.convert("RGBA"))[:, :, 3] >= 128
        result["notes"] += (f" transparent uncovered {np.mean(~covered[transparent]) * 100:.1f}%"
                            f" opaque covered {np.mean(covered[~transparent]) * 100:.1f}%")
    if "planar" in setting:
        geojson = os.path.join(work, stem + ".json")
        subprocess.run(command[:1] + ["-f", "geojson"] + command[1:], check=True)
        gap, overlap, invalid = coverage(geojson, width, height, int(np.count_nonzero(transparent)))
        result["notes"] += f" gaps {gap * 100:.4f}% overlaps {overlap * 100:.4f}% invalid {invalid}"
    return result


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
          f"{'nodes':>8} {'wall s':>7} {'cpu s':>7}")
    with tempfile.TemporaryDirectory() as work:
        for image_path in images:
            for setting in settings:
                m = measure(converter, image_path, setting, work)
                print(f"{os.path.basename(image_path):<12} {setting.replace(',', ' '):<28} "
                      f"{m['psnr_original']:8.2f} {m['psnr_raster']:8.2f} {m['size'] / 1e6:8.3f} "
                      f"{m['elements']:7d} {m['subpaths']:9d} {m['nodes']:8d} {m['wall']:7.2f} {m['cpu']:7.2f}"
                      f"{m['notes']}", flush=True)


if __name__ == "__main__":
    main()
