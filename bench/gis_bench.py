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

The Hausdorff distance measures each point of either boundary to the
nearest point of the other (pixel_edge_hausdorff): 100 million pixels
take a few minutes and a few GB.

Vertices are counted alike for both layers: every ring of every polygon,
holes included, its closing point once; a boundary between two regions
counts once for each."""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal, ogr
from scipy import ndimage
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
        parts = [geometry.GetGeometryRef(i) for i in range(geometry.GetGeometryCount())]
        if geometry.GetGeometryType() in (ogr.wkbMultiPolygon, ogr.wkbMultiPolygon25D):
            parts = [p.GetGeometryRef(i) for p in parts for i in range(p.GetGeometryCount())]
        count += sum(ring.GetPointCount() - 1 for ring in parts)
    return count


def shapes(path, where=None):
    return [wkb.loads(bytes(g.ExportToWkb())) for _, g in polygons(path, where)]


# Distances past this many pixels are reported as this many: the search
# for the nearest pixel edge looks no further.
FARTHEST = 2.0


def pixel_edges(classes, nodata):
    """The boundary pixel edges of `classes` (rows top first) as unit
    segments (N x 4, x0 y0 x1 y1) in pixel coordinates, x to the right and
    y down, and as the masks `horizontal` (h + 1 x w: edge (i, j)-(i + 1, j))
    and `vertical` (h x w + 1: edge (i, j)-(i, j + 1)). The nodata and the
    outside are one: no boundary runs between them."""
    c = np.pad(classes.astype(np.int32), 1, constant_values=-1)
    if nodata is not None:
        c[c == nodata] = -1
    horizontal = c[:-1, 1:-1] != c[1:, 1:-1]
    vertical = c[1:-1, :-1] != c[1:-1, 1:]
    j, i = np.nonzero(horizontal)
    segments = [np.column_stack([i, j, i + 1, j])]
    j, i = np.nonzero(vertical)
    segments.append(np.column_stack([i, j, i, j + 1]))
    return np.concatenate(segments).astype(float), horizontal, vertical


def line_segments(geometries, transform):
    """The segments of every ring, each once (shared boundaries are walked
    by both their regions), in pixel coordinates."""
    x0, dx, _, y0, _, dy = transform
    chunks = []
    for geometry in geometries:
        for polygon in getattr(geometry, "geoms", [geometry]):
            for ring in [polygon.exterior, *polygon.interiors]:
                c = np.asarray(ring.coords)
                p = np.column_stack([(c[:, 0] - x0) / dx, (c[:, 1] - y0) / dy])
                chunks.append(np.hstack([p[:-1], p[1:]]))
    segments = np.concatenate(chunks)
    backwards = (segments[:, 0] > segments[:, 2]) | ((segments[:, 0] == segments[:, 2]) &
                                                     (segments[:, 1] > segments[:, 3]))
    segments[backwards] = segments[backwards][:, [2, 3, 0, 1]]
    return np.unique(segments, axis=0)


def distance_to_pixel_edges(points, horizontal, vertical):
    """Each point's distance to the nearest boundary pixel edge, exactly, up
    to FARTHEST: the edges within two pixels of it are all looked at."""
    pad = 3
    horizontal = np.pad(horizontal, pad)
    vertical = np.pad(vertical, pad)
    x, y = points[:, 0], points[:, 1]
    i0 = np.floor(x).astype(np.int64) + pad
    j0 = np.floor(y).astype(np.int64) + pad
    fx, fy = x - np.floor(x), y - np.floor(y)
    nearest = np.full(len(points), FARTHEST)
    for a in (-1, 0, 1, 2):
        across = np.abs(fy - a)
        for b in (-2, -1, 0, 1, 2):
            along = np.maximum(np.maximum(b - fx, fx - b - 1), 0)
            on = horizontal[j0 + a, i0 + b]
            nearest[on] = np.minimum(nearest[on], np.hypot(along[on], across[on]))
            across_v = np.abs(fx - a)
            along_v = np.maximum(np.maximum(b - fy, fy - b - 1), 0)
            on = vertical[j0 + b, i0 + a]
            nearest[on] = np.minimum(nearest[on], np.hypot(across_v[on], along_v[on]))
    return nearest


def distance_to_segments(segments, spacing=0.1, candidates=8):
    """A function giving each point's distance to the nearest of the
    segments, up to FARTHEST. The segments are sampled every `spacing`
    pixels into a k-d tree; the distance is taken exactly to the segments of
    the `candidates` nearest samples, so it is off by at most half the
    spacing."""
    a, b = segments[:, :2], segments[:, 2:]
    steps = np.maximum(1, np.ceil(np.hypot(*(b - a).T) / spacing)).astype(np.int64)
    owner = np.repeat(np.arange(len(segments)), steps + 1)
    t = np.arange(len(owner)) - np.repeat(np.cumsum(steps + 1) - (steps + 1), steps + 1)
    samples = a[owner] + (b - a)[owner] * (t / steps[owner])[:, None]
    tree = cKDTree(samples)
    del samples

    def distance(points):
        _, nearest = tree.query(points, k=candidates, distance_upper_bound=FARTHEST + spacing, workers=-1)
        result = np.full(len(points), FARTHEST)
        for k in range(candidates):
            found = nearest[:, k] < len(owner)
            s = owner[nearest[found, k]]
            p = points[found]
            d = b[s] - a[s]
            length = np.einsum("ij,ij->i", d, d)
            along = np.clip(np.einsum("ij,ij->i", p - a[s], d) / np.where(length > 0, length, 1), 0, 1)
            gap = np.hypot(*(a[s] + d * along[:, None] - p).T)
            result[found] = np.minimum(result[found], gap)
        return result

    return distance


def farthest_along(segments, distance, steps, batch=2_000_000):
    """The largest value of distance() over all points of the segments, to
    within half the last of `steps`: every segment is sampled every first
    step (a distance changes no faster than the point moves, so a segment's
    largest value is at most half a spacing above its samples'), and those
    that could hold a larger value than the largest found again at each
    finer step."""
    def sampled(chosen, step):
        a, b = chosen[:, :2], chosen[:, 2:]
        steps = np.maximum(1, np.ceil(np.hypot(*(b - a).T) / step)).astype(np.int64)
        largest = np.empty(len(chosen))
        ends = np.cumsum(steps + 1)
        first = 0
        while first < len(chosen):
            before = ends[first] - steps[first] - 1
            last = max(first + 1, int(np.searchsorted(ends, before + batch, side="right")))
            n = steps[first:last]
            owner = np.repeat(np.arange(first, last), n + 1)
            starts = np.cumsum(n + 1) - (n + 1)
            t = (np.arange(len(owner)) - np.repeat(starts, n + 1)) / np.repeat(n, n + 1)
            points = a[owner] + (b - a)[owner] * t[:, None]
            largest[first:last] = np.maximum.reduceat(distance(points), starts)
            first = last
        return largest

    chosen = segments
    best = 0.0
    for k, step in enumerate(steps):
        largest = sampled(chosen, step)
        best = max(best, largest.max())
        if k + 1 == len(steps):
            return best
        chosen = chosen[largest + step / 2 > best]


def pixel_edge_hausdorff(ours, classes, nodata, transform):
    """The Hausdorff distance, in pixels, between the rings of `ours` and
    the boundary pixel edges of `classes` (nodata and the outside being no
    region), to within a twentieth of a pixel; FARTHEST when past it. Each
    point of either is measured to the nearest point of the other, not to
    sampled points of it: rasters of 100 million pixels take a few
    minutes."""
    edges, horizontal, vertical = pixel_edges(classes, nodata)
    lines = line_segments(ours, transform)
    to_edges = farthest_along(lines, lambda p: distance_to_pixel_edges(p, horizontal, vertical), (0.25, 0.05, 0.01))
    to_lines = farthest_along(edges, distance_to_segments(lines), (0.5, 0.1, 0.02))
    return max(to_edges, to_lines)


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
    the pixels of each region. Each class is labelled four-connected on its
    own, then the components that a connected diagonal joins are merged: a
    graph of components rather than of pixels, which keeps 100 million
    pixels within a few GB."""
    rising, falling = corner_links(c, colours)
    labels = np.zeros(c.shape, np.int32)
    count = 0
    for value in np.unique(c):
        mask = c == value
        component, n = ndimage.label(mask)
        labels[mask] = component[mask] + (count - 1)
        count += n
        del mask, component
    a = np.concatenate([labels[1:, 1:][rising], labels[1:, :-1][falling]])
    b = np.concatenate([labels[:-1, :-1][rising], labels[:-1, 1:][falling]])
    graph = coo_matrix((np.ones(len(a), np.int8), (a, b)), shape=(count, count))
    _, joined = connected_components(graph, directed=False)
    flat = joined[labels.ravel()]
    del labels
    starts = np.flatnonzero(np.r_[True, flat[1:] != flat[:-1]])
    components, at = np.unique(flat[starts], return_index=True)
    rank = np.empty(joined.max() + 1, np.int64)
    rank[components[np.argsort(starts[at], kind="stable")]] = np.arange(len(components))
    region = rank[flat]
    return region, np.bincount(region)


def merged_classes(truth, merge_area, nodata, colours):
    """The classes (rows top first, as GDAL reads them) after Linovra's
    speck merge: smallest first, every region of at most `merge_area`
    pixels takes the class of its largest neighbour (by pixels, the first
    region on a tie; the nodata neither merges nor takes specks in); a
    region that has grown past the area by then stays."""
    c = np.flipud(truth).astype(np.int32)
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


def bounds(source):
    x0, dx, _, y0, _, dy = source.GetGeoTransform()
    return (x0, y0 + dy * source.RasterYSize, x0 + dx * source.RasterXSize, y0)


def turd_size(options):
    """The speck size Linovra merges with these options (2 by default)."""
    if "--turdsize" in options:
        return int(options[options.index("--turdsize") + 1])
    return 2


def measure(converter, raster, options, work):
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
    our_shapes = shapes(ours)
    valid, invalid, overlap, gaps = coverage(our_shapes, nodata_centres(source), pixel)
    cover = (f"coverage {'valid' if valid else 'NOT valid'} "
             f"({invalid} invalid polygons, overlaps {100 * overlap:.7f} %, {gaps} gaps)")
    band = source.GetRasterBand(1)
    truth, nodata, transform = band.ReadAsArray(), band.GetNoDataValue(), source.GetGeoTransform()
    if turd_size(options) == 0:
        distance = pixel_edge_hausdorff(our_shapes, truth, nodata, transform)
        return line + f", Hausdorff {distance:.2f} px, {cover}"
    merged = merged_classes(truth, turd_size(options), nodata, palette_colours(band))
    fit_changed = rasterised_share_changed(raster, ours, merged)
    distance = pixel_edge_hausdorff(our_shapes, merged, nodata, transform)
    del merged
    sieved = os.path.join(work, name + "-sieved.tif")
    subprocess.run(["gdal_sieve.py", "-q", "-8", "-st", str(turd_size(options) + 1), raster, sieved], check=True)
    sieved_source = gdal.Open(sieved)  # held while its band is read
    sieved_distance = pixel_edge_hausdorff(our_shapes, sieved_source.GetRasterBand(1).ReadAsArray(), nodata, transform)
    return (line + f" ({100 * fit_changed:.3f} % changed by the fit), Hausdorff {distance:.2f} px "
            f"(sieved {sieved_distance:.2f} px), {cover}")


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
    args = parser.parse_args(arguments)
    print(TARGETS)
    with tempfile.TemporaryDirectory(prefix="linovra-gis-bench-") as work:
        for raster in args.rasters:
            print(measure(os.path.abspath(args.converter), raster, settings, work), flush=True)


if __name__ == "__main__":
    main()
