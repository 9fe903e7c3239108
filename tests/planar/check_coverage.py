"""Checks that the features of a GeoJSON drawing form a valid coverage of
a raster's rectangle, as a GIS reader would: every polygon valid, no two
overlapping, their union the rectangle less the transparent part.

usage: check_coverage.py JSON WIDTH HEIGHT OPAQUE_AREA TOLERANCE

Prints "features N fills N union U overlap O" and exits 1 with the fault
when a polygon is invalid, a feature is no Polygon or MultiPolygon, the
union leaves the rectangle, the features overlap by more than 1e-9, or the
union's area differs from OPAQUE_AREA by more than TOLERANCE.
"""
import json
import sys

from shapely.geometry import box, shape
from shapely.ops import unary_union
from shapely.strtree import STRtree
from shapely.validation import explain_validity


def main():
    path, width, height, opaque, tolerance = sys.argv[1], *map(float, sys.argv[2:6])
    with open(path, encoding="ascii") as f:
        features = json.load(f)["features"]
    polygons = []
    for number, feature in enumerate(features):
        geometry = feature["geometry"]
        if geometry["type"] not in ("Polygon", "MultiPolygon"):
            sys.exit(f"feature {number}: a {geometry['type']}")
        polygon = shape(geometry)
        if not polygon.is_valid:
            sys.exit(f"feature {number} {feature['properties']}: {explain_validity(polygon)}")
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
    print(f"features {len(polygons)} fills {len(fills)} union {union.area:.9f} overlap {overlap:.9f}")
    if not box(0, 0, width, height).buffer(1e-9).contains(union):
        sys.exit("the union leaves the raster's rectangle")
    if overlap > 1e-9:
        sys.exit(f"features overlap by {overlap}")
    if abs(union.area - opaque) > tolerance:
        sys.exit(f"the union covers {union.area}, not {opaque}")


if __name__ == "__main__":
    main()
