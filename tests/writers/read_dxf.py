"""Reads a DXF file with ezdxf and reports what a CAD program would see.

usage: read_dxf.py DXF [--raster WIDTH HEIGHT PNG]

Loads the file, runs ezdxf's audit (exit 1 and the errors printed when it
finds any) and prints one line "polylines N closed N vertices N". With
--raster it also fills the polylines, arcs flattened from their bulges,
with the even-odd rule (so holes, written as polylines of their own, come
out white) into a WIDTH x HEIGHT image, one drawing unit per pixel, y up,
black on white. A polyline with a width is a drawn line instead: its centre
line is widened by Shapely with a round pen of that width (the format draws
wide polylines with square ends; the writer means a round pen) and painted
over the fill. A pixel is black when its centre is inside.
"""
import sys

import ezdxf
import numpy as np
from ezdxf import path as dxf_path
from PIL import Image
from shapely import vectorized
from shapely.geometry import LineString


def fill_even_odd(outlines, width, height):
    """Scanline fill at pixel centres; row 0 is the top row."""
    edges = []
    for outline in outlines:
        for (x0, y0), (x1, y1) in zip(outline, outline[1:] + outline[:1]):
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    filled = np.zeros((height, width), bool)
    if not edges:
        return filled
    x0, y0, x1, y1 = np.array(edges).T
    for row in range(height):
        y = height - row - 0.5
        crossing = (np.minimum(y0, y1) <= y) & (y < np.maximum(y0, y1))
        xs = np.sort(x0[crossing] + (y - y0[crossing]) * (x1[crossing] - x0[crossing]) / (y1[crossing] - y0[crossing]))
        for left, right in zip(xs[0::2], xs[1::2]):
            first = max(0, int(np.ceil(left - 0.5)))
            end = min(width, int(np.ceil(right - 0.5)))
            filled[row, first:end] ^= True
    return filled


def main(argv):
    doc = ezdxf.readfile(argv[1])
    auditor = doc.audit()
    if auditor.has_errors:
        for error in auditor.errors:
            print(error)
        return 1
    polylines = doc.modelspace().query("POLYLINE")
    closed = sum(1 for p in polylines if p.is_closed)
    vertices = sum(len(p.vertices) for p in polylines)
    print(f"polylines {len(polylines)} closed {closed} vertices {vertices}")
    if "--raster" in argv:
        at = argv.index("--raster")
        width, height, png = int(argv[at + 1]), int(argv[at + 2]), argv[at + 3]
        centre_lines = [([(v.x, v.y) for v in dxf_path.make_path(p).flattening(0.02)], p.dxf.default_start_width)
                        for p in polylines]
        filled = fill_even_odd([line for line, pen in centre_lines if not pen], width, height)
        x, y = np.meshgrid(np.arange(width) + 0.5, height - np.arange(height) - 0.5)
        for line, pen in centre_lines:
            if pen:
                filled |= vectorized.contains(LineString(line).buffer(pen / 2), x, y)
        Image.fromarray(np.where(filled, 0, 255).astype(np.uint8)).save(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
