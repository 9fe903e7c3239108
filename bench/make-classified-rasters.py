#!/usr/bin/env python3
"""Draws georeferenced classified rasters for bench/gis_bench.py, of two
kinds. Smooth ones ("-smooth"), as a classification of a smooth field
gives them (thresholded blurred noise, a mask from image analysis, a
model's output): patches of 5 to 30 classes with boundaries smooth at the
scale of a pixel. Ragged ones, as a per-pixel classifier of a satellite
scene leaves them: the same patches with boundaries ragged at the scale of
a pixel and a sprinkle of single misclassified pixels. Both have roads and
rivers 1 to 3 pixels wide and a nodata margin outside the scene's turned
footprint. Each raster is written as a GeoTIFF (UTM zone 33N, 10 m pixels,
nodata 0) and, but for the huge ones, as a PNG with a world file and a .prj
beside it.

    make-classified-rasters.py OUTPUT_DIR [--huge]

Without --huge: a few thousand pixels, one million, and sixteen million,
of each kind; --huge adds the rasters of 100 million pixels (10000 x
10000; about a minute and 1 GB of memory each, drawn in bands)."""
import argparse
import os

import numpy as np
from osgeo import gdal, osr
from PIL import Image, ImageDraw
from scipy import ndimage

gdal.UseExceptions()

NODATA = 0
PIXEL = 10.0
LEFT, TOP = 400000.0, 5200000.0
EPSG = 32633
BAND_ROWS = 512
# (name, width, height, classes, seed)
RASTERS = [
    ("small", 80, 60, 5, 1),
    ("medium", 1000, 1000, 12, 2),
    ("large", 4000, 4000, 30, 3),
]
HUGE = ("huge", 10000, 10000, 20, 4)


def smooth_fields(rng, classes, width, height, scale):
    """One coarse random field per class, to be sampled bilinearly: the
    class of a pixel is the field that is highest there."""
    coarse = (height // scale + 3, width // scale + 3)
    return [ndimage.gaussian_filter(rng.normal(size=coarse), 1.0) for _ in range(classes)]


def linear_weights(count, scale):
    """Where `count` pixels sample a coarse field of cells `scale` pixels
    apart: the cell before each and the weight of the cell after it."""
    at = np.arange(count) / scale + 1
    below = np.floor(at).astype(np.intp)
    return below, (at - below).astype(np.float32)


def labels_in_bands(rng, width, height, classes, ragged):
    """The patchwork, band by band so that 100 million pixels fit: argmax of
    the classes' smooth fields, sampled bilinearly (along the rows once,
    then between rows band by band); a ragged one adds a fine noise that
    makes the boundaries ragged at the scale of a pixel, as a per-pixel
    classifier leaves them."""
    scale = max(8, min(width, height) // 40)
    fields = smooth_fields(rng, classes, width, height, scale)
    # About a pixel's worth of the fields' slope: boundaries wander by a
    # pixel or two, and a few pixels stray across them.
    roughness = np.float32(0.8 * np.std(fields[0]) / scale)
    columns, column_weight = linear_weights(width, scale)
    along_rows = [((1 - column_weight) * f[:, columns] + column_weight * f[:, columns + 1]).astype(np.float32)
                  for f in fields]
    out = np.empty((height, width), np.uint8)
    for top in range(0, height, BAND_ROWS):
        rows = min(BAND_ROWS, height - top)
        below, weight = linear_weights(top + rows, scale)
        below, weight = below[top:], weight[top:, None]
        best = np.full((rows, width), -np.inf, np.float32)
        label = np.zeros((rows, width), np.uint8)
        for k, field in enumerate(along_rows):
            value = (1 - weight) * field[below] + weight * field[below + 1]
            if ragged:
                value += roughness * rng.standard_normal(value.shape, dtype=np.float32)
            higher = value > best
            best[higher] = value[higher]
            label[higher] = k + 1
        out[top:top + rows] = label
    return out


def add_speckle(rng, labels, classes, share=0.002):
    count = int(labels.size * share)
    flat = labels.reshape(-1)
    at = rng.integers(0, flat.size, count)
    flat[at] = rng.integers(1, classes + 1, count).astype(np.uint8)


def add_lines(rng, labels, classes):
    """Roads and rivers: long polylines of widths 1 to 3 in two classes of
    their own."""
    height, width = labels.shape
    image = Image.fromarray(labels)
    draw = ImageDraw.Draw(image)
    lines = max(3, (width + height) // 400)
    for i in range(lines):
        points = [(rng.uniform(0, width), rng.uniform(0, height))]
        for _ in range(6):
            x, y = points[-1]
            points.append((x + rng.normal(scale=width / 6), y + rng.normal(scale=height / 6)))
        draw.line(points, fill=int(classes - i % 2), width=int(1 + i % 3))
    labels[:] = np.asarray(image)


def add_nodata_margin(labels):
    """Nodata outside the scene's footprint, a rectangle turned by 8 degrees."""
    height, width = labels.shape
    angle = np.radians(8)
    cx, cy = width / 2, height / 2
    for top in range(0, height, BAND_ROWS):
        y = np.arange(top, min(top + BAND_ROWS, height))[:, None] - cy
        x = np.arange(width)[None, :] - cx
        u = x * np.cos(angle) + y * np.sin(angle)
        v = -x * np.sin(angle) + y * np.cos(angle)
        outside = (np.abs(u) > 0.44 * width) | (np.abs(v) > 0.44 * height)
        labels[top:top + len(y)][outside] = NODATA


def palette(classes):
    rng = np.random.default_rng(99)
    colours = [(0, 0, 0)] + [tuple(int(c) for c in rng.integers(30, 255, 3)) for _ in range(classes)]
    return colours


def write(folder, name, labels, classes, png):
    height, width = labels.shape
    system = osr.SpatialReference()
    system.ImportFromEPSG(EPSG)
    path = os.path.join(folder, name + ".tif")
    raster = gdal.GetDriverByName("GTiff").Create(path, width, height, 1, gdal.GDT_Byte,
                                                  ["COMPRESS=DEFLATE", "TILED=YES", "BIGTIFF=IF_SAFER"])
    raster.SetGeoTransform((LEFT, PIXEL, 0, TOP, 0, -PIXEL))
    raster.SetProjection(system.ExportToWkt())
    band = raster.GetRasterBand(1)
    band.SetNoDataValue(NODATA)
    table = gdal.ColorTable()
    for index, colour in enumerate(palette(classes)):
        table.SetColorEntry(index, colour)
    band.SetRasterColorTable(table)
    band.WriteArray(labels)
    raster = None
    print(f"{path}: {width} x {height}, {classes} classes, nodata {NODATA}")
    if not png:
        return
    png = Image.fromarray(labels, "P")
    png.putpalette([c for colour in palette(classes) for c in colour])
    png.save(os.path.join(folder, name + ".png"))
    with open(os.path.join(folder, name + ".pgw"), "w") as f:
        f.write(f"{PIXEL}\n0\n0\n{-PIXEL}\n{LEFT + PIXEL / 2}\n{TOP - PIXEL / 2}\n")
    with open(os.path.join(folder, name + ".prj"), "w") as f:
        f.write(system.ExportToWkt())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--huge", action="store_true", help="also the rasters of 100 million pixels")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    for name, width, height, classes, seed in RASTERS + ([HUGE] if args.huge else []):
        for ragged in (True, False):
            rng = np.random.default_rng(seed)
            labels = labels_in_bands(rng, width, height, classes - 2, ragged)
            if ragged:
                add_speckle(rng, labels, classes - 2)
            add_lines(rng, labels, classes)
            add_nodata_margin(labels)
            write(args.folder, name if ragged else name + "-smooth", labels, classes, (name, width) != HUGE[:2])


if __name__ == "__main__":
    main()
