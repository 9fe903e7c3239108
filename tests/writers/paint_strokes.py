"""Paints hand-built strokes with a round pen and compares a reader's
rendering of a writer's output with that reference.

usage: paint_strokes.py DRAWING_JSON RENDERED [--save-diff PNG]

DRAWING_JSON holds {"width": W, "height": H, "rectangles": [[x0, y0, x1, y1],
...], "strokes": [{"start": [x, y], "segments": [...], "closed": bool,
"width": w}, ...]} in pixels, y up; a segment is an end point [x, y] (a
straight line) or three points [c1, c2, end] (a cubic Bezier). A reference
pixel is black when its centre lies inside a rectangle or within half a
stroke's width of the stroke's centre line, which gives round caps and round
joins; a closed stroke's centre line ends where it starts.

RENDERED is a W x H image, black where grey is below 128 (transparent pixels
count as white). Prints "overlap X blots N": X the intersection over union
of the black pixels, N the number of pixels whose 3 x 3 neighbourhood lies
wholly where the two differ. Anti-aliased edges differ along lines one or
two pixels thin; a missing cap, a wrong width, a spurious closing line or a
filled loop leave blots.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from compare_raster import black_mask, save_diff_if_asked, sizes_differ  # noqa: E402

CURVE_STEPS = 64


def centre_line(stroke):
    """The centre line as a polyline, curves cut into fine steps."""
    points = [np.array(stroke["start"], float)]
    for segment in stroke["segments"]:
        if len(segment) == 2 and not isinstance(segment[0], list):
            points.append(np.array(segment, float))
            continue
        p0 = points[-1]
        p1, p2, p3 = (np.array(p, float) for p in segment)
        for t in np.linspace(0, 1, CURVE_STEPS + 1)[1:]:
            s = 1 - t
            points.append(s**3 * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t**3 * p3)
    if len(points) == 1:
        points.append(points[0])
    return points


def distance_to_polyline(x, y, points):
    """Per pixel centre, the distance to the nearest point of the polyline."""
    best = np.full(x.shape, np.inf)
    for a, b in zip(points, points[1:]):
        d = b - a
        length = d @ d
        t = np.zeros(x.shape) if length == 0 else np.clip(((x - a[0]) * d[0] + (y - a[1]) * d[1]) / length, 0, 1)
        best = np.minimum(best, np.hypot(x - (a[0] + t * d[0]), y - (a[1] + t * d[1])))
    return best


def paint(drawing):
    width, height = drawing["width"], drawing["height"]
    x, y = np.meshgrid(np.arange(width) + 0.5, height - np.arange(height) - 0.5)
    black = np.zeros((height, width), bool)
    for x0, y0, x1, y1 in drawing.get("rectangles", []):
        black |= (x > x0) & (x < x1) & (y > y0) & (y < y1)
    for stroke in drawing["strokes"]:
        black |= distance_to_polyline(x, y, centre_line(stroke)) <= stroke["width"] / 2
    return black


def blots(differs):
    """Pixels whose 3 x 3 neighbourhood differs throughout."""
    solid = differs[1:-1, 1:-1].copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            solid &= differs[1 + dy:differs.shape[0] - 1 + dy, 1 + dx:differs.shape[1] - 1 + dx]
    return np.count_nonzero(solid)


def main(argv):
    with open(argv[1], encoding="ascii") as f:
        drawing = json.load(f)
    reference, rendered = paint(drawing), black_mask(argv[2])
    if sizes_differ(rendered, reference):
        return 1
    save_diff_if_asked(rendered, reference, argv)
    overlap = np.count_nonzero(rendered & reference) / max(1, np.count_nonzero(rendered | reference))
    print(f"overlap {overlap:.4f} blots {blots(rendered != reference)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
