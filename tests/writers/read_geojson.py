"""Reads a GeoJSON file with Shapely and reports what a GIS reader would see.

usage: read_geojson.py JSON [--raster WIDTH HEIGHT PNG]

Parses the file as JSON, checks that it is a FeatureCollection of Polygon
features whose rings are closed and whose properties are either empty (black
and white) or, in every feature alike, one "fill" colour written "#rrggbb"
in lower case (colour layers); has Shapely build and validate every polygon;
on a fault it prints what is wrong and exits 1. Otherwise it prints
"features N rings N points N", and "fills N" with the number of distinct
fill colours. LineString features (drawn lines) and Point features (dots)
may follow the polygons of their layer: their properties hold a positive
"stroke-width" and, with colour layers, a "stroke" colour in place of the
fill; their count and points follow as "lines N points N". With --raster it
also fills the polygons (holes cut out) into a WIDTH x HEIGHT image, one
unit per pixel, y up, and paints each line and dot widened by Shapely with
a round pen of its width: a pixel is inside when its centre is. Without fills the image is
black on white; with fills it is painted in colour on white, feature after
feature in file order.
"""
import json
import re
import sys

import numpy as np
from PIL import Image
from shapely import vectorized
from shapely.geometry import shape
from shapely.validation import explain_validity


FILL = re.compile(r"#[0-9a-f]{6}")


def fill_of(number, feature, key):
    """The feature's colour under `key` as (r, g, b), or None when the
    properties hold none; what else they may hold a line's width."""
    properties = feature.get("properties")
    if not isinstance(properties, dict):
        raise ValueError(f"feature {number}: properties {properties!r} are no object")
    colour = dict(properties)
    if key == "stroke":
        colour.pop("stroke-width", None)
    if colour == {}:
        return None
    if set(colour) != {key} or not FILL.fullmatch(str(colour[key])):
        raise ValueError(f"feature {number}: properties {properties!r} are neither empty nor one {key} colour")
    return tuple(bytes.fromhex(colour[key][1:]))


def line_of(number, feature):
    """A LineString or Point feature widened by a round pen, and its number
    of points."""
    geometry = feature["geometry"]
    width = feature["properties"].get("stroke-width")
    if not isinstance(width, (int, float)) or not width > 0:
        raise ValueError(f"feature {number}: a line without a positive stroke-width")
    line = shape(geometry)
    if not line.is_valid:
        raise ValueError(f"feature {number}: {explain_validity(line)}")
    return line.buffer(width / 2), len(line.coords)


def check(document):
    """Returns the shapes (polygons, and lines widened by their pen), their
    fills and the lines' count and points, or raises ValueError naming the
    fault."""
    if document.get("type") != "FeatureCollection":
        raise ValueError("not a FeatureCollection")
    shapes, fills = [], []
    lines = line_points = 0
    for number, feature in enumerate(document["features"]):
        if feature.get("type") != "Feature":
            raise ValueError(f"feature {number}: not a Feature")
        geometry = feature["geometry"]
        is_line = geometry.get("type") in ("LineString", "Point")
        fills.append(fill_of(number, feature, "stroke" if is_line else "fill"))
        if (fills[0] is None) != (fills[-1] is None):
            raise ValueError(f"feature {number}: some features have a fill and some have none")
        if is_line:
            widened, points = line_of(number, feature)
            shapes.append(widened)
            lines += 1
            line_points += points
            continue
        if geometry.get("type") != "Polygon":
            raise ValueError(f"feature {number}: neither a Polygon, a LineString nor a Point")
        for ring in geometry["coordinates"]:
            if len(ring) < 4 or ring[0] != ring[-1]:
                raise ValueError(f"feature {number}: ring of {len(ring)} points is not closed")
        polygon = shape(geometry)
        if not polygon.is_valid:
            raise ValueError(f"feature {number}: {explain_validity(polygon)}")
        shapes.append(polygon)
    return shapes, fills, (lines, line_points)


def inside_pixels(polygon, width, height):
    """(rows, columns, inside) over the polygon's bounds, or None when they
    miss the image."""
    x0, y0, x1, y1 = polygon.bounds
    columns = np.arange(max(0, int(x0)), min(width, int(np.ceil(x1))))
    rows = np.arange(max(0, int(height - y1)), min(height, int(np.ceil(height - y0))))
    if not len(columns) or not len(rows):
        return None
    x, y = np.meshgrid(columns + 0.5, height - rows - 0.5)
    return rows, columns, vectorized.contains(polygon, x, y)


def rasterize(polygons, fills, width, height):
    """Black on white without fills; each polygon in its fill on white with."""
    coloured = bool(fills) and fills[0] is not None
    image = np.full((height, width, 3) if coloured else (height, width), 255, np.uint8)
    for polygon, fill in zip(polygons, fills):
        pixels = inside_pixels(polygon, width, height)
        if pixels is None:
            continue
        rows, columns, inside = pixels
        region = image[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]
        region[inside] = fill if coloured else 0
    return image


def main(argv):
    with open(argv[1], encoding="ascii") as f:
        document = json.load(f)
    try:
        shapes, fills, (lines, line_points) = check(document)
    except ValueError as fault:
        print(fault)
        return 1
    polygons = [s for s, f in zip(shapes, document["features"]) if f["geometry"]["type"] == "Polygon"]
    rings = sum(1 + len(p.interiors) for p in polygons)
    points = sum(len(p.exterior.coords) + sum(len(i.coords) for i in p.interiors) for p in polygons)
    print(f"features {len(polygons)} rings {rings} points {points}")
    if lines:
        print(f"lines {lines} points {line_points}")
    if fills and fills[0] is not None:
        print(f"fills {len(set(fills))}")
    if "--raster" in argv:
        at = argv.index("--raster")
        width, height, png = int(argv[at + 1]), int(argv[at + 2]), argv[at + 3]
        Image.fromarray(rasterize(shapes, fills, width, height)).save(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
