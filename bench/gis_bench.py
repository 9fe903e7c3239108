#!/usr/bin/env python3
"""Classified rasters to GIS layers: Linovra against GDAL's polygonizer.

    gis_bench.py LINOVRA_CONVERT RASTER... [-- OPTION,OPTION...]

For each georeferenced classified raster (bench/make-classified-rasters.py
draws them) converts it with `linovra-convert -c classes -f gpkg` and with
Debian's gdal_polygonize.py, and prints for each: wall-clock time and peak
memory, the number of vertices, the largest distance between Linovra's
boundaries and the pixel-edge boundaries that gdal_polygonize traces (a
Hausdorff distance, in pixels; traced from the raster sieved by
gdal_sieve.py (8-connected) as Linovra's --turdsize merges specks, so that a merged
speck is not a boundary missed), the share of pixels whose class differs
when Linovra's layer is rasterised back with gdal_rasterize, and whether
Linovra's layer is a valid coverage (every polygon valid, no overlaps, no
gaps but the nodata). Settings of Linovra's own follow `--`, options
joined by commas (`-- --flatten,0.5 --turdsize,0`).

The Hausdorff distance and the coverage check hold every boundary in
memory; past --geometry-pixels (default 20 million) they are left out and
the line says so."""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal, ogr
from scipy.spatial import cKDTree
from shapely import wkb
from shapely.geometry import Point, Polygon
from shapely.ops import unary_union
from shapely.prepared import prep

gdal.UseExceptions()
ogr.UseExceptions()

DEFAULT_MAX_PIXELS = 2 ** 28
TARGETS = "targets: vertices at least 80 % fewer, Hausdorff at most 1 px, at most 1 % of pixels changed, a valid coverage"


def run_measured(args):
    """Runs a command; its wall-clock seconds and peak resident memory (MB),
    its worker processes included. GNU time measures it: the rusage of a
    child forked from this interpreter would count the interpreter's own
    pages, copied before the exec."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M", *args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed ({result.returncode}): {result.stderr}")
    seconds, kilobytes = result.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kilobytes) / 1024


def polygons(path, where=None):
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    if where:
        layer.SetAttributeFilter(where)
    for feature in layer:
        yield feature, feature.GetGeometryRef()


def vertex_count(path):
    count = 0
    for _, geometry in polygons(path):
        for i in range(geometry.GetGeometryCount()):
            count += geometry.GetGeometryRef(i).GetPointCount() - 1
    return count


def shapes(path, where=None):
    return [wkb.loads(bytes(g.ExportToWkb())) for _, g in polygons(path, where)]


def boundary_points(geometries, step):
    """Points every `step` map units along every ring."""
    chunks = []
    for geometry in geometries:
        for polygon in getattr(geometry, "geoms", [geometry]):
            for ring in [polygon.exterior, *polygon.interiors]:
                c = np.asarray(ring.coords)
                a, b = c[:-1], c[1:]
                steps = np.maximum(1, np.ceil(np.hypot(*(b - a).T) / step)).astype(int)
                t = np.concatenate([np.arange(k) / k for k in steps])
                at = np.repeat(np.arange(len(a)), steps)
                chunks.append(a[at] + (b[at] - a[at]) * t[:, None])
    return np.concatenate(chunks)


def hausdorff(ours, theirs, pixel):
    p = boundary_points(ours, pixel / 20)
    q = boundary_points(theirs, pixel / 20)
    return max(cKDTree(q).query(p)[0].max(), cKDTree(p).query(q)[0].max()) / pixel


def coverage(ours, nodata_centres, pixel):
    """Whether the polygons form a valid coverage: every polygon valid, no
    overlaps (their areas add up to their union's), and no gaps but the
    nodata (every hole of the union holds a nodata pixel's centre)."""
    invalid = sum(1 for g in ours if not g.is_valid)
    union = unary_union(ours)
    overlap = sum(g.area for g in ours) - union.area
    gaps = 0
    for part in getattr(union, "geoms", [union]):
        for ring in part.interiors:
            hole = prep(Polygon(ring))
            x0, y0, x1, y1 = ring.bounds
            inside = nodata_centres[(nodata_centres[:, 0] > x0) & (nodata_centres[:, 0] < x1) &
                                    (nodata_centres[:, 1] > y0) & (nodata_centres[:, 1] < y1)]
            if not any(hole.contains(Point(*c)) for c in inside):
                gaps += 1
    valid = invalid == 0 and overlap <= 1e-9 * union.area and gaps == 0
    return valid, invalid, overlap / union.area, gaps


def nodata_centres(source):
    """Map coordinates of the centre of every nodata pixel."""
    band = source.GetRasterBand(1)
    nodata = band.GetNoDataValue()
    if nodata is None:
        return np.zeros((0, 2))
    rows, columns = np.nonzero(band.ReadAsArray() == nodata)
    x0, dx, _, y0, _, dy = source.GetGeoTransform()
    return np.column_stack([x0 + (columns + 0.5) * dx, y0 + (rows + 0.5) * dy])


def rasterised_share_changed(raster_path, layer_path):
    source = gdal.Open(raster_path)
    band = source.GetRasterBand(1)
    nodata = band.GetNoDataValue()
    truth = band.ReadAsArray()
    # The dataset is held while its band is read: GDAL's bindings crash on
    # a band whose dataset has gone.
    back = gdal.Rasterize("", layer_path, format="MEM", outputType=gdal.GDT_Int32, attribute="class",
                          initValues=-1 if nodata is None else nodata, xRes=source.GetGeoTransform()[1],
                          yRes=abs(source.GetGeoTransform()[5]), outputBounds=bounds(source))
    again = back.GetRasterBand(1).ReadAsArray()
    back = None
    data = truth != nodata if nodata is not None else np.ones_like(truth, bool)
    return np.count_nonzero((again != truth) & data) / np.count_nonzero(data)


def bounds(source):
    x0, dx, _, y0, _, dy = source.GetGeoTransform()
    return (x0, y0 + dy * source.RasterYSize, x0 + dx * source.RasterXSize, y0)


def turd_size(options):
    """The speck size Linovra merges with these options (2 by default)."""
    if "--turdsize" in options:
        return int(options[options.index("--turdsize") + 1])
    return 2


def measure(converter, raster, options, work, geometry_pixels):
    name = os.path.splitext(os.path.basename(raster))[0]
    # Each raster is measured in a folder of its own: GDAL's polygonizer
    # adds to a GeoPackage that is there already, and medium.tif and
    # medium.png would share one.
    work = tempfile.mkdtemp(prefix=os.path.basename(raster) + "-", dir=work)
    source = gdal.Open(raster)
    width, height = source.RasterXSize, source.RasterYSize
    pixel = abs(source.GetGeoTransform()[1])
    ours = os.path.join(work, "linovra", name + ".gpkg")
    # The converter's ceiling is raised only for rasters past it.
    ceiling = ["--max-pixels", str(width * height)] if width * height > DEFAULT_MAX_PIXELS else []
    ours_time, ours_memory = run_measured([converter, "-q", "-j", "1", "-c", "classes", "-f", "gpkg", *ceiling,
                                           *options, "-o", os.path.dirname(ours), raster])
    theirs = os.path.join(work, name + "-polygonize.gpkg")
    their_time, their_memory = run_measured(["gdal_polygonize.py", "-q", raster, "-f", "GPKG", theirs, name, "class"])
    our_vertices, their_vertices = vertex_count(ours), vertex_count(theirs)
    changed = rasterised_share_changed(raster, ours)
    line = (f"{os.path.basename(raster)} ({width} x {height}): time {ours_time:.2f} s vs {their_time:.2f} s, "
            f"memory {ours_memory:.0f} vs {their_memory:.0f} MB, vertices {our_vertices} vs {their_vertices} "
            f"({100 * (1 - our_vertices / their_vertices):.1f} % fewer), changed {100 * changed:.3f} %")
    if width * height > geometry_pixels:
        return line + ", Hausdorff and coverage not measured (--geometry-pixels)"
    # Specks Linovra merges (--turdsize) are no boundaries to miss: the
    # distance is taken to the pixel edges of the raster sieved by the same
    # rule, regions of at most that many pixels into their largest neighbour.
    reference = theirs
    if turd_size(options) > 0:
        sieved = os.path.join(work, name + "-sieved.tif")
        subprocess.run(["gdal_sieve.py", "-q", "-8", "-st", str(turd_size(options) + 1), raster, sieved], check=True)
        reference = os.path.join(work, name + "-sieved.gpkg")
        subprocess.run(["gdal_polygonize.py", "-q", sieved, "-f", "GPKG", reference, name, "class"], check=True)
    our_shapes, their_shapes = shapes(ours), shapes(reference)
    valid, invalid, overlap, gaps = coverage(our_shapes, nodata_centres(source), pixel)
    distance = hausdorff(our_shapes, their_shapes, pixel)
    return (line + f", Hausdorff {distance:.2f} px, coverage {'valid' if valid else 'NOT valid'} "
            f"({invalid} invalid polygons, overlaps {100 * overlap:.7f} %, {gaps} gaps)")


def main():
    arguments = sys.argv[1:]
    settings = []
    if "--" in arguments:
        at = arguments.index("--")
        settings = [option for setting in arguments[at + 1:] for option in setting.split(",")]
        arguments = arguments[:at]
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("converter")
    parser.add_argument("rasters", nargs="+")
    parser.add_argument("--geometry-pixels", type=int, default=20_000_000)
    args = parser.parse_args(arguments)
    print(TARGETS)
    with tempfile.TemporaryDirectory(prefix="linovra-gis-bench-") as work:
        for raster in args.rasters:
            print(measure(os.path.abspath(args.converter), raster, settings, work, args.geometry_pixels), flush=True)


if __name__ == "__main__":
    main()
