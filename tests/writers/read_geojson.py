"""Reads a GeoJSON file with Shapely and reports what a GIS reader would see.

usage: read_geojson.py JSON [--raster WIDTH HEIGHT PNG]

Parses the file as JSON, checks that it is a FeatureCollection of Polygon
features with empty properties whose rings are closed, and has Shapely build
and validate every polygon; on a fault it prints what is wrong and exits 1.
Otherwise it prints "features N rings N points N". With --raster it also
fills the polygons (holes cut out) into a WIDTH x HEIGHT image, one unit per
pixel, y up, black on white: a pixel is black when its centre is inside.
"""
import json
import sys

import numpy as np
from PIL import Image
from shapely import vectorized
from shapely.geometry import shape
from shapely.validation import explain_validity


def check(document):
    """Returns the polygons, or raises ValueError naming the fault."""
    if document.get("type") != "FeatureCollection":
        raise ValueError("not a FeatureCollection")
    polygons = []
    for number, feature in enumerate(document["features"]):
        if feature.get("type") != "Feature" or feature.get("properties") != {}:
            raise ValueError(f"feature {number}: not a Feature with empty properties")
        geometry = feature["geometry"]
        if geometry.get("type") != "Polygon":
            raise ValueError(f"feature {number}: not a Polygon")
        for ring in geometry["coordinates"]:
            if len(ring) < 4 or ring[0] != ring[-1]:
                raise ValueError(f"feature {number}: ring of {len(ring)} points is not closed")
        polygon = shape(geometry)
        if not polygon.is_valid:
            raise ValueError(f"feature {number}: {explain_validity(polygon)}")
        polygons.append(polygon)
    return polygons


def rasterize(polygons, width, height):
    filled = np.zeros((height, width), bool)
    for polygon in polygons:
        x0, y0, x1, y1 = polygon.bounds
        columns = np.arange(max(0, int(x0)), min(width, int(np.ceil(x1))))
        rows = np.arange(max(0, int(height - y1)), min(height, int(np.ceil(height - y0))))
        if not len(columns) or not len(rows):
            continue
        x, y = np.meshgrid(columns + 0.5, height - rows - 0.5)
        inside = vectorized.contains(polygon, x, y)
        filled[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1] |= inside
    return filled


def main(argv):
    with open(argv[1], encoding="ascii") as f:
        document = json.load(f)
    try:
        polygons = check(document)
    except ValueError as fault:
        print(fault)
        return 1
    rings = sum(1 + len(p.interiors) for p in polygons)
    points = sum(len(p.exterior.coords) + sum(len(i.coords) for i in p.interiors) for p in polygons)
    print(f"features {len(polygons)} rings {rings} points {points}")
    if "--raster" in argv:
        at = argv.index("--raster")
        width, height, png = int(argv[at + 1]), int(argv[at + 2]), argv[at + 3]
        filled = rasterize(polygons, width, height)
        Image.fromarray(np.where(filled, 0, 255).astype(np.uint8)).save(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
