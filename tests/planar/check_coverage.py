"""Checks that the features of GeoJSON drawings form valid coverages of
their rasters' rectangles, as a GIS reader would: every polygon valid, no
two overlapping, their union the rectangle less the transparent part.

usage: check_coverage.py [NAME JSON WIDTH HEIGHT OPAQUE_AREA TOLERANCE]...

Prints one line per drawing, "NAME: features N fills N union U overlap O",
or "NAME: fault: ..." when a polygon is invalid, a feature is no Polygon or
MultiPolygon, the union leaves the rectangle, the features overlap by more
than 1e-9, or the union's area differs from OPAQUE_AREA by more than
TOLERANCE; exits 1 when any drawing has a fault.
"""
import json
import sys

from shapely.geometry import box, shape
from shapely.ops import unary_union
from shapely.strtree import STRtree
from shapely.validation import explain_validity


class Fault(Exception):
    pass


def check(path, width, height, opaque, tolerance):
    with open(path, encoding="ascii") as f:
        features = json.load(f)["features"]
    polygons = []
    for number, feature in enumerate(features):
        geometry = feature["geometry"]
        if geometry["type"] not in ("Polygon", "MultiPolygon"):
            raise Fault(f"feature {number}: a {geometry['type']}")
        polygon = shape(geometry)
        if not polygon.is_valid:
            raise Fault(f"feature {number} {feature['properties']}: {explain_validity(polygon)}")
        polygons.append(polygon)
    overlap = 0.0
    tree = STRtree(polygons)
    number_of = {id(p): k for k, p in enumerate(polygons)}
    for i, polygon in enumerate(polygons):
        for other in tree.query(polygon):
            if number_of[id(other)] > i:
                overlap += polygon.intersection(other).area
    union = unary_union(polygons)
    fills = {tuple(sorted(f["properties"].items())) for f in features}
    summary = f"features {len(polygons)} fills {len(fills)} union {union.area:.9f} overlap {overlap:.9f}"
    if not box(0, 0, width, height).buffer(1e-9).contains(union):
        raise Fault(f"the union leaves the raster's rectangle ({summary})")
    if overlap > 1e-9:
        raise Fault(f"features overlap by {overlap} ({summary})")
    if abs(union.area - opaque) > tolerance:
        raise Fault(f"the union covers {union.area}, not {opaque} ({summary})")
    return summary


def main():
    args = sys.argv[1:]
    if not args or len(args) % 6:
        sys.exit(__doc__)
    faults = 0
    for k in range(0, len(args), 6):
        name, path = args[k], args[k + 1]
        try:
            print(f"{name}: {check(path, *map(float, args[k + 2:k + 6]))}")
        except Fault as fault:
            print(f"{name}: fault: {fault}")
            faults += 1
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
