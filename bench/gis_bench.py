#!/usr/bin/env python3
"""Classified rasters to GIS layers: Linovra against GDAL's polygonizer.

    gis_bench.py LINOVRA_CONVERT RASTER... [-- OPTION,OPTION...]

For each georeferenced classified raster (bench/make-classified-rasters.py
draws them) converts it with `linovra-convert -c classes -f gpkg` and with
Debian's gdal_polygonize.py, and prints for each: wall-clock time and peak
memory, the number of vertices, the largest distance between Linovra's
boundaries and the pixel-edge boundaries that gdal_polygonize traces (a
Hausdorff distance, in pixels), the share of pixels whose class differs
when Linovra's layer is rasterised back with gdal_rasterize, and whether
Linovra's layer is a valid coverage (every polygon valid, no overlaps, no
gaps but the nodata). Settings of Linovra's own follow `--`, options
joined by commas (`-- --flatten,0.5 --turdsize,0`).

Specks that Linovra merges (--turdsize) are no boundaries to miss: the
Hausdorff distance is taken to the pixel edges of the raster after
Linovra's own speck merge, which merged_classes() repeats (its rules for
which pixels touching at a corner connect, and the merge of each region
of at most that many pixels into its largest neighbour); "sieved" beside
it is the distance to the raster sieved by gdal_sieve.py (8-connected),
whose rule for specks that touch at a corner differs. "changed by the
fit" is the share of pixels whose class differs from that merged raster,
what the boundaries' fit moves apart from the merge.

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
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import connected_components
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


def rasterised_share_changed(raster_path, layer_path, truth=None):
    source = gdal.Open(raster_path)
    band = source.GetRasterBand(1)
    nodata = band.GetNoDataValue()
    if truth is None:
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


def corner_links(c, colours):
    """Linovra's rule for pixels of one class that touch only at a corner,
    on classes `c` with row 0 at the bottom: per inner grid point (x, y),
    whether the rising diagonal (x - 1, y - 1)-(x, y) connects, and whether
    the falling one (x - 1, y)-(x, y - 1) does. When both are pairs the
    class rarer in the 6 x 6 pixels around the corner connects, then the
    darker, then the lower value."""
    sw, se, nw, ne = c[:-1, :-1], c[:-1, 1:], c[1:, :-1], c[1:, 1:]
    rising = (ne == sw) & (nw != ne) & (se != ne)
    falling = (nw == se) & (ne != nw) & (sw != nw)
    luminance = (299 * (colours >> 16 & 255) + 587 * (colours >> 8 & 255) + 114 * (colours & 255))
    height, width = c.shape
    for gy, gx in zip(*np.nonzero(rising & falling)):
        x, y = gx + 1, gy + 1
        window = c[max(0, y - 3):min(height, y + 3), max(0, x - 3):min(width, x + 3)]
        up, down = c[y, x], c[y, x - 1]
        counts = (np.count_nonzero(window == up), np.count_nonzero(window == down))
        if counts[0] != counts[1]:
            rising_wins = counts[0] < counts[1]
        elif luminance[up] != luminance[down]:
            rising_wins = luminance[up] < luminance[down]
        else:
            rising_wins = up < down
        rising[gy, gx] = rising_wins
        falling[gy, gx] = not rising_wins
    return rising, falling


def label_regions(c, colours):
    """Linovra's regions of classes `c` (row 0 at the bottom), numbered by
    their first pixel in raster order: the region of each pixel (flat) and
    the pixels of each region."""
    height, width = c.shape
    ids = np.arange(c.size, dtype=np.int64).reshape(c.shape)
    rising, falling = corner_links(c, colours)
    pairs = [(ids[:, 1:][c[:, 1:] == c[:, :-1]], ids[:, :-1][c[:, 1:] == c[:, :-1]]),
             (ids[1:, :][c[1:, :] == c[:-1, :]], ids[:-1, :][c[1:, :] == c[:-1, :]]),
             (ids[1:, 1:][rising], ids[:-1, :-1][rising]),
             (ids[1:, :-1][falling], ids[:-1, 1:][falling])]
    a = np.concatenate([p[0] for p in pairs])
    b = np.concatenate([p[1] for p in pairs])
    graph = coo_matrix((np.ones(len(a), np.int8), (a, b)), shape=(c.size, c.size))
    _, component = connected_components(graph, directed=False)
    _, first, inverse = np.unique(component, return_index=True, return_inverse=True)
    order = np.argsort(first, kind="stable")
    rank = np.empty_like(order)
    rank[order] = np.arange(len(order))
    region = rank[inverse]
    return region, np.bincount(region)


def merged_classes(truth, merge_area, nodata, colours):
    """The classes (rows top first, as GDAL reads them) after Linovra's
    speck merge: smallest first, every region of at most `merge_area`
    pixels takes the class of its largest neighbour (by pixels, the first
    region on a tie; the nodata neither merges nor takes specks in); a
    region that has grown past the area by then stays."""
    c = np.flipud(truth).astype(np.int64)
    height, width = c.shape
    region, size = label_regions(c, colours)
    region_class = np.zeros(len(size), np.int64)
    region_class[region] = c.ravel()
    fixed = region_class == nodata if nodata is not None else np.zeros(len(size), bool)
    small = np.nonzero((size <= merge_area) & ~fixed)[0]
    if len(small) == 0 or len(size) < 2:
        return truth
    small = small[np.argsort(size[small], kind="stable")]
    in_small = np.zeros(len(size), bool)
    in_small[small] = True
    pixels_at = np.nonzero(in_small[region])[0]
    pixels_at = pixels_at[np.argsort(region[pixels_at], kind="stable")]
    starts = np.searchsorted(region[pixels_at], np.arange(len(size) + 1))
    flat = region.reshape(c.shape)
    owner = np.arange(len(size))
    grown = size.copy()
    members = {}

    def root(r):
        while owner[r] != r:
            owner[r] = owner[owner[r]]
            r = owner[r]
        return r

    for r in small:
        if owner[r] != r or grown[r] > merge_area:
            continue
        best = -1
        for m in members.get(r, [r]):
            for p in pixels_at[starts[m]:starts[m + 1]]:
                y, x = divmod(int(p), width)
                for u, v in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                    if not (0 <= u < width and 0 <= v < height):
                        continue
                    n = int(flat[v, u])
                    if fixed[n]:
                        continue
                    n = root(n)
                    if n == r:
                        continue
                    if best < 0 or grown[n] > grown[best] or (grown[n] == grown[best] and n < best):
                        best = n
        if best < 0:
            continue
        owner[r] = best
        grown[best] += grown[r]
        members.setdefault(best, [best]).extend(members.pop(r, [r]))
    target = np.arange(len(size))
    for r in small:
        target[r] = root(r)
    merged = region_class[target][region].reshape(c.shape)
    return np.flipud(merged).astype(truth.dtype)


def palette_colours(band):
    """0xRRGGBB per value: the colour table's, or a grey ramp."""
    table = band.GetColorTable()
    colours = np.array([v * 0x010101 for v in range(256)], np.int64)
    if table is not None:
        for v in range(min(256, table.GetCount())):
            r, g, b, _ = table.GetColorEntry(v)
            colours[v] = r << 16 | g << 8 | b
    return colours


def write_like(source, array, path):
    """A single-band GeoTIFF of `array` georeferenced as `source`."""
    out = gdal.GetDriverByName("GTiff").Create(path, source.RasterXSize, source.RasterYSize, 1, gdal.GDT_Byte)
    out.SetGeoTransform(source.GetGeoTransform())
    out.SetProjection(source.GetProjection())
    band = out.GetRasterBand(1)
    nodata = source.GetRasterBand(1).GetNoDataValue()
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(array)
    out = None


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
    our_shapes = shapes(ours)
    valid, invalid, overlap, gaps = coverage(our_shapes, nodata_centres(source), pixel)
    if turd_size(options) == 0:
        distance = hausdorff(our_shapes, shapes(theirs), pixel)
        return (line + f", Hausdorff {distance:.2f} px, coverage {'valid' if valid else 'NOT valid'} "
                f"({invalid} invalid polygons, overlaps {100 * overlap:.7f} %, {gaps} gaps)")
    band = source.GetRasterBand(1)
    merged = merged_classes(band.ReadAsArray(), turd_size(options), band.GetNoDataValue(), palette_colours(band))
    merged_path = os.path.join(work, name + "-merged.tif")
    write_like(source, merged, merged_path)
    merged_layer = os.path.join(work, name + "-merged.gpkg")
    subprocess.run(["gdal_polygonize.py", "-q", merged_path, "-f", "GPKG", merged_layer, name, "class"], check=True)
    fit_changed = rasterised_share_changed(raster, ours, merged)
    sieved = os.path.join(work, name + "-sieved.tif")
    subprocess.run(["gdal_sieve.py", "-q", "-8", "-st", str(turd_size(options) + 1), raster, sieved], check=True)
    sieved_layer = os.path.join(work, name + "-sieved.gpkg")
    subprocess.run(["gdal_polygonize.py", "-q", sieved, "-f", "GPKG", sieved_layer, name, "class"], check=True)
    distance = hausdorff(our_shapes, shapes(merged_layer), pixel)
    sieved_distance = hausdorff(our_shapes, shapes(sieved_layer), pixel)
    return (line + f" ({100 * fit_changed:.3f} % changed by the fit), Hausdorff {distance:.2f} px "
            f"(sieved {sieved_distance:.2f} px), coverage {'valid' if valid else 'NOT valid'} "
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
