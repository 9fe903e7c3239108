"""Reads a DXF file with ezdxf and reports what a CAD program would see.

usage: read_dxf.py DXF [--raster WIDTH HEIGHT PNG]

Loads the file, runs ezdxf's audit (exit 1 and the errors printed when it
finds any) and prints one line "polylines N closed N vertices N". With
--raster it also fills the polylines, arcs flattened from their bulges,
with the even-odd rule (so holes, written as polylines of their own, come
out white) into a WIDTH x HEIGHT image, one drawing unit per pixel, y up,
black on white.
"""
import sys

import ezdxf
import numpy as np
from ezdxf import path as dxf_path
from PIL import Image, ImageDraw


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
        filled = np.zeros((height, width), bool)
        for polyline in polylines:
            outline = [(x, height - y) for x, y, *_ in dxf_path.make_path(polyline).flattening(0.02)]
            mask = Image.new("1", (width, height), 0)
            if len(outline) >= 3:
                ImageDraw.Draw(mask).polygon(outline, fill=1)
            filled ^= np.asarray(mask, bool)
        Image.fromarray(np.where(filled, 0, 255).astype(np.uint8)).save(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
