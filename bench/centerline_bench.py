"""Measures centre-line drawings against the centre lines the art was drawn
along (bench/make-line-art.py), and a plain pixel skeleton of the same
prepared raster beside them.

For each image: the mean and 95th percentile of the distance from the
drawing to the true centre line (the drawing sampled every 0.25 px), the
largest distance from the truth to the drawing (a lost stroke shows here)
and how far that lies beyond half the pen's width + 1.5 px, the total length
against the truth's, and the number of strokes against the truth's.

usage: /usr/bin/python3 bench/centerline_bench.py BUILD_DIR ART_DIR [NAME...]
        [-- extra converter options]

The drawing is read from the converter's GeoJSON output (LineString
features, and a Point for a dot; pixel coordinates, y upward). The skeleton is scikit-image's
skeletonize of the raster the converter prepared (--save-prepared), cleared
of ink pieces of up to 10 pixels first, each skeleton pixel a point at its
centre.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy.spatial import cKDTree
from skimage.morphology import remove_small_objects, skeletonize


def resample(points, step):
    pts = np.asarray(points, dtype=float)
    if len(pts) == 1:
        return pts
    seg = np.diff(pts, axis=0)
    lengths = np.hypot(seg[:, 0], seg[:, 1])
    out = [pts[:1]]
    for (a, d, l) in zip(pts[:-1], seg, lengths):
        n = max(1, int(math.ceil(l / step)))
        t = (np.arange(1, n + 1) / n)[:, None]
        out.append(a + t * d)
    return np.vstack(out)


def polyline_length(points):
    pts = np.asarray(points, dtype=float)
    return float(np.hypot(*np.diff(pts, axis=0).T).sum()) if len(pts) > 1 else 0.0


def read_drawing(geojson_path):
    with open(geojson_path) as f:
        doc = json.load(f)
    lines = []
    for feature in doc["features"]:
        g = feature["geometry"]
        if g["type"] == "LineString":
            lines.append(g["coordinates"])
        elif g["type"] == "MultiLineString":
            lines.extend(g["coordinates"])
        elif g["type"] == "Point":
            lines.append([g["coordinates"]])
    return lines


def figures(truth, lines):
    truth_samples = []
    truth_half = []
    truth_length = 0.0
    for s in truth["strokes"]:
        pts = resample(s["points"], 0.05)
        truth_samples.append(pts)
        truth_half.append(np.full(len(pts), s["width"] / 2))
        truth_length += polyline_length(s["points"])
    truth_samples = np.vstack(truth_samples)
    truth_half = np.concatenate(truth_half)
    truth_tree = cKDTree(truth_samples)
    if not lines:
        return None
    drawn = np.vstack([resample(l, 0.25) for l in lines])
    d, _ = truth_tree.query(drawn)
    drawn_tree = cKDTree(np.vstack([resample(l, 0.1) for l in lines]))
    coarse = slice(None, None, 5)
    back, _ = drawn_tree.query(truth_samples[coarse])
    excess = back - (truth_half[coarse] + 1.5)
    return {
        "mean": float(d.mean()), "p95": float(np.percentile(d, 95)),
        "lost": float(back.max()), "beyond": float(excess.max()),
        "length": sum(polyline_length(l) for l in lines) / truth_length,
        "strokes": len(lines) / len(truth["strokes"]),
    }


SPECK = 10  # pixels; ink pieces this small are noise to the skeleton


def skeleton_lines(prepared_path):
    """The skeleton's pixels as one-point lines (for distances), its length
    from its 8-neighbour links, and its branches between ends and junctions."""
    img = np.array(Image.open(prepared_path).convert("L")) < 128
    # As anyone would: specks of the threshold's noise first.
    sk = skeletonize(remove_small_objects(img, SPECK + 1, connectivity=2))
    h = sk.shape[0]
    ys, xs = np.nonzero(sk)
    pts = np.column_stack([xs + 0.5, h - ys - 0.5])
    p = np.pad(sk, 1)
    c = p[1:-1, 1:-1]
    e, n, w, s = p[1:-1, 2:], p[:-2, 1:-1], p[1:-1, :-2], p[2:, 1:-1]
    ne, nw = p[:-2, 2:], p[:-2, :-2]
    length = (c & e).sum() + (c & n).sum()
    length += math.sqrt(2) * ((c & ne & ~n & ~e).sum() + (c & nw & ~n & ~w).sum())
    degree = sum(np.roll(np.roll(p, dy, 0), dx, 1)[1:-1, 1:-1].astype(int)
                 for dy in (-1, 0, 1) for dx in (-1, 0, 1) if dx or dy) * c
    nodes = (degree != 2) & c
    branches = int(degree[nodes].sum() // 2)
    return pts, float(length), max(branches, 1)


def skeleton_figures(truth, prepared_path):
    pts, length, branches = skeleton_lines(prepared_path)
    truth_length = sum(polyline_length(s["points"]) for s in truth["strokes"])
    samples = np.vstack([resample(s["points"], 0.05) for s in truth["strokes"]])
    half = np.concatenate([np.full(len(resample(s["points"], 0.05)), s["width"] / 2) for s in truth["strokes"]])
    d, _ = cKDTree(samples).query(pts)
    back, _ = cKDTree(pts).query(samples[::5])
    return {
        "mean": float(d.mean()), "p95": float(np.percentile(d, 95)),
        "lost": float(back.max()), "beyond": float((back - half[::5] - 1.5).max()),
        "length": length / truth_length, "strokes": branches / len(truth["strokes"]),
    }


def show(name, who, f):
    print(f"{name:12s} {who:9s} mean {f['mean']:.3f}  p95 {f['p95']:.3f}  lost {f['lost']:5.2f} "
          f"(beyond {f['beyond']:+5.2f})  length {f['length']:.3f}  strokes {f['strokes']:.2f}")


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    raw = "--raw" in args
    args = [a for a in args if a != "--raw"]
    build, art = args[0], args[1]
    names = args[2:] or sorted(f[:-len(".truth.json")] for f in os.listdir(art) if f.endswith(".truth.json"))
    convert = os.path.join(build, "linovra-convert")
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            with open(os.path.join(art, name + ".truth.json")) as f:
                truth = json.load(f)
            image = next(os.path.join(art, name + ext) for ext in (".png", ".jpg")
                         if os.path.exists(os.path.join(art, name + ext)))
            prepared = os.path.join(tmp, name + ".bmp")
            if raw:
                out = os.path.join(tmp, name + ".strokes.json")
                subprocess.run([os.path.join(build, "bench", "centerline_bench"), image, "--json", out,
                                "--save-prepared", prepared, *extra], check=True, stdout=subprocess.DEVNULL)
                with open(out) as f:
                    lines = [s["points"] for s in json.load(f)["strokes"]]
            else:
                subprocess.run([convert, "-q", "-f", "geojson", "--trace", "centerline", "-o", tmp,
                                "--save-prepared", prepared, *extra, image], check=True)
                lines = read_drawing(os.path.join(tmp, name + ".json"))
            f = figures(truth, lines)
            show(name, "linovra", f)
            show(name, "skeleton", skeleton_figures(truth, prepared))


if __name__ == "__main__":
    main()
