"""Georeferenced images from the command line: GeoTIFF tags and world files
read, layers written in map coordinates, read back by GDAL's own bindings
and by ezdxf, classified rasters checked as a coverage with Shapely, and
bad georeferencing or nodata refused with its cause."""
import json
import os
import struct

import ezdxf
import numpy as np
from osgeo import gdal, ogr, osr
from PIL import Image, ImageDraw
from shapely import wkb
from shapely.geometry import Point, Polygon
from shapely.ops import unary_union

from e2e_support import CONVERT, TempFolderTest, run
from geotiff_fixture import write_geotiff

gdal.UseExceptions()
ogr.UseExceptions()
osr.UseExceptions()

# A 60 x 40 raster of 10 m pixels in UTM zone 33N; its upper left corner
# lies on the zone's central meridian, 15 degrees east.
EPSG = 32633
WIDTH, HEIGHT, PIXEL = 60, 40, 10.0
LEFT, TOP = 500000.0, 4650000.0
CORNERS = (LEFT, TOP - HEIGHT * PIXEL, LEFT + WIDTH * PIXEL, TOP)  # min x, min y, max x, max y


def crs(epsg=EPSG):
    system = osr.SpatialReference()
    system.ImportFromEPSG(epsg)
    system.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return system


def drawing():
    """Black on white: a frame along the raster's edges, a disc and a bar
    inside it. The frame's outline is the raster's own edge."""
    image = Image.new("L", (WIDTH, HEIGHT), 255)
    d = ImageDraw.Draw(image)
    d.rectangle((0, 0, WIDTH - 1, HEIGHT - 1), outline=0, width=3)
    d.ellipse((10, 8, 32, 30), fill=0)
    d.rectangle((40, 6, 49, 33), fill=0)
    return image


def extent(layer):
    x0, x1, y0, y1 = layer.GetExtent()
    return x0, y0, x1, y1


class MapsFromTheCommandLine(TempFolderTest):
    def geotiff(self, name="map.tif"):
        return write_geotiff(self.path(name), np.asarray(drawing()), (LEFT, PIXEL, 0, TOP, 0, -PIXEL), EPSG)

    def png_with_world_file(self, name="map", prj=True):
        path = self.path(name + ".png")
        drawing().save(path)
        # A world file names the centre of the upper left pixel.
        with open(self.path(name + ".pgw"), "w") as f:
            f.write(f"{PIXEL}\n0\n0\n{-PIXEL}\n{LEFT + PIXEL / 2}\n{TOP - PIXEL / 2}\n")
        if prj:
            with open(self.path(name + ".prj"), "w") as f:
                f.write(crs().ExportToWkt())
        return path

    def convert(self, image, writer, *options, name="map", extension=None):
        out = self.path("out")
        run([CONVERT, "-q", "-f", writer, "-o", out, *options, image], check=0)
        return os.path.join(out, name + (extension or "." + writer))

    def features(self, path):
        source = ogr.Open(path)
        layer = source.GetLayer(0)
        rows = [(f.GetField("fill"), f.GetField("class"), f.GetField("area"), f.GetGeometryRef().ExportToWkt())
                for f in layer]
        return source, layer, rows

    def test_geotiff_lands_on_its_corners_in_every_gis_layer(self):
        image = self.geotiff()
        for writer, extension in (("gpkg", ".gpkg"), ("fgb", ".fgb")):
            with self.subTest(writer):
                path = self.convert(image, writer, extension=extension)
                source, layer, rows = self.features(path)
                self.assertEqual(layer.GetName(), "map")
                for got, want in zip(extent(layer), CORNERS):
                    self.assertAlmostEqual(got, want, places=6)
                self.assertTrue(layer.GetSpatialRef().IsSame(crs()))
                self.assertEqual(len(rows), 3)  # the frame with its hole, the disc, the bar
                self.assertEqual({(fill, klass) for fill, klass, _, _ in rows}, {("#000000", None)})
                frame_area = max(area for _, _, area, _ in rows)
                self.assertAlmostEqual(frame_area, (60 * 40 - 54 * 34) * PIXEL * PIXEL, delta=0.01 * frame_area)
                # Rasterised back on the image's own grid, the layer covers its
                # black pixels.
                grid = gdal.GetDriverByName("MEM").Create("", WIDTH, HEIGHT, 1, gdal.GDT_Byte)
                grid.SetGeoTransform((LEFT, PIXEL, 0, TOP, 0, -PIXEL))
                gdal.RasterizeLayer(grid, [1], layer, burn_values=[1])
                burnt = grid.GetRasterBand(1).ReadAsArray() == 1
                black = np.asarray(drawing()) < 128
                self.assertGreater(np.count_nonzero(burnt & black) / np.count_nonzero(burnt | black), 0.97)

    def test_world_file_beside_a_png_places_it_as_its_geotiff_does(self):
        tif = self.features(self.convert(self.geotiff(), "gpkg"))[2]
        png = self.png_with_world_file()
        source, layer, rows = self.features(self.convert(png, "gpkg"))
        self.assertTrue(layer.GetSpatialRef().IsSame(crs()))
        self.assertEqual([r[3] for r in rows], [r[3] for r in tif])
        # DXF in the map's units, its extents the raster's.
        dxf = ezdxf.readfile(self.convert(png, "dxf"))
        self.assertEqual(tuple(dxf.header["$EXTMIN"])[:2], CORNERS[:2])
        self.assertEqual(tuple(dxf.header["$EXTMAX"])[:2], CORNERS[2:])
        points = np.array([(v.dxf.location.x, v.dxf.location.y) for p in dxf.modelspace().query("POLYLINE") for v in p.vertices])
        self.assertEqual(points.min(axis=0).tolist(), [CORNERS[0], CORNERS[1]])
        self.assertEqual(points.max(axis=0).tolist(), [CORNERS[2], CORNERS[3]])

    def test_geojson_is_longitude_and_latitude_unless_asked_for_the_source(self):
        image = self.geotiff()
        with open(self.convert(image, "geojson", extension=".json")) as f:
            collection = json.load(f)
        self.assertNotIn("crs", collection)
        # The upper left corner, on the central meridian.
        to_wgs84 = osr.CoordinateTransformation(crs(), crs(4326))
        lon, lat, _ = to_wgs84.TransformPoint(LEFT, TOP)
        self.assertAlmostEqual(lon, 15.0, places=9)
        rings = [ring for feature in collection["features"] for ring in feature["geometry"]["coordinates"]]
        nearest = min(np.hypot(x - lon, y - lat) for ring in rings for x, y in ring)
        self.assertLess(nearest, 1e-7)
        for feature in collection["features"]:
            outline = np.array(feature["geometry"]["coordinates"][0])
            x, y = outline[:, 0], outline[:, 1]
            self.assertGreater(np.sum(x[:-1] * y[1:] - x[1:] * y[:-1]), 0, "RFC 7946: outlines counter-clockwise")

        source = ogr.Open(self.convert(image, "geojson", "--crs", "source", extension=".json"))
        layer = source.GetLayer(0)
        self.assertTrue(layer.GetSpatialRef().IsSame(crs()))
        for got, want in zip(extent(layer), CORNERS):
            self.assertAlmostEqual(got, want, places=6)

    def test_bad_georeferencing_is_refused_with_its_cause(self):
        cases = []
        cases.append(("world file of words", self.png_with_world_file("words"), "geojson",
                      "cannot read the world file"))
        with open(self.path("words.pgw"), "w") as f:
            f.write("10\n0\n0\n-10\neast\nnorth\n")
        cases.append(("unknown CRS in the .prj", self.png_with_world_file("badprj"), "gpkg", "not one GDAL knows"))
        with open(self.path("badprj.prj"), "w") as f:
            f.write('PROJCS["made up", GEOGCS[')
        cases.append(("no CRS for RFC 7946", self.png_with_world_file("noprj", prj=False), "geojson",
                      "names no coordinate reference system"))
        # GeoTIFF keys naming an EPSG code that does not exist.
        unknown = self.geotiff("unknown.tif")
        with open(unknown, "rb") as f:
            data = f.read()
        key = struct.pack("<4H", 3072, 0, 1, EPSG)
        self.assertIn(key, data)
        with open(unknown, "wb") as f:
            f.write(data.replace(key, struct.pack("<4H", 3072, 0, 1, 30000)))
        cases.append(("unknown EPSG code in the GeoTIFF keys", unknown, "dxf", "GDAL does not know"))
        for name, image, writer, cause in cases:
            with self.subTest(name):
                out = self.path("refused")
                result = run([CONVERT, "-q", "-f", writer, "-o", out, image], check=1)
                self.assertIn(os.path.basename(image), result.stderr)
                self.assertIn(cause, result.stderr)
                self.assertEqual(os.listdir(out), [])

    def test_images_without_georeferencing_convert_as_before(self):
        plain = self.path("plain.png")
        drawing().save(plain)
        placed = self.png_with_world_file()
        geojson = run([CONVERT, "-q", "-f", "geojson", "-o", "-", plain], check=0).stdout
        self.assertTrue(geojson.startswith('{\n"type": "FeatureCollection",\n"features": [\n'))
        self.assertIn("[0.0, 40.0]", geojson)  # pixels, y up from the bottom row
        # Page writers never place the drawing on the map.
        self.assertEqual(run([CONVERT, "-q", "-f", "svg", "-o", "-", placed], check=0).stdout,
                         run([CONVERT, "-q", "-f", "svg", "-o", "-", plain], check=0).stdout)


# A classified raster: land-cover values on a 48 x 36 grid of 10 m pixels,
# a nodata margin of 3 pixels around them and one nodata pixel inside.
NODATA = 0


def classes():
    values = np.ones((36, 48), np.uint8)
    yy, xx = np.mgrid[0:36, 0:48]
    values[(xx - 15) ** 2 + (yy - 14) ** 2 <= 49] = 2
    values[10:30, 22:38] = 3  # touches the disc
    values[yy == xx - 5] = 7  # a line one pixel wide, crossing the classes
    values[28, 8] = 5  # a speck that merges into its neighbour
    values[25, 40] = NODATA  # a hole of no data, kept whatever its size
    values[:3, :] = values[-3:, :] = values[:, :3] = values[:, -3:] = NODATA
    return values


class ClassesFromTheCommandLine(TempFolderTest):
    def classified_geotiff(self, name="landcover.tif", nodata=NODATA):
        return write_geotiff(self.path(name), classes(), (LEFT, PIXEL, 0, TOP, 0, -PIXEL), EPSG, nodata)

    def test_classes_form_a_valid_coverage_with_their_values(self):
        out = self.path("out")
        run([CONVERT, "-q", "-f", "gpkg", "-c", "classes", "-o", out, self.classified_geotiff()], check=0)
        source = ogr.Open(os.path.join(out, "landcover.gpkg"))
        layer = source.GetLayer(0)
        features = [(f.GetField("class"), f.GetField("fill"), wkb.loads(bytes(f.GetGeometryRef().ExportToWkb())))
                    for f in layer]
        self.assertEqual({klass for klass, _, _ in features}, {1, 2, 3, 7})  # the speck merged
        for klass, fill, polygon in features:
            self.assertEqual(fill, "#%02x%02x%02x" % (klass, klass, klass))
            self.assertTrue(polygon.is_valid, polygon.wkt)
        # No overlaps: the parts add up to their union. No gaps: every hole
        # of the union holds no data.
        polygons = [polygon for _, _, polygon in features]
        union = unary_union(polygons)
        self.assertAlmostEqual(sum(p.area for p in polygons) / union.area, 1.0, places=9)
        values = classes()
        nodata_centres = [Point(LEFT + (x + 0.5) * PIXEL, TOP - (y + 0.5) * PIXEL)
                          for y, x in zip(*np.nonzero(values == NODATA))]
        self.assertEqual(union.geom_type, "Polygon")
        self.assertEqual(len(union.interiors), 1)
        self.assertTrue(any(Polygon(union.interiors[0]).contains(c) for c in nodata_centres))
        self.assertFalse(any(union.contains(c) for c in nodata_centres))

        # Rasterised back on the image's grid, nearly every pixel keeps its class.
        grid = gdal.GetDriverByName("MEM").Create("", values.shape[1], values.shape[0], 1, gdal.GDT_Byte)
        grid.SetGeoTransform((LEFT, PIXEL, 0, TOP, 0, -PIXEL))
        gdal.RasterizeLayer(grid, [1], layer, options=["ATTRIBUTE=class"])
        burnt = grid.GetRasterBand(1).ReadAsArray()
        expected = values.copy()
        expected[28, 8] = 1
        self.assertGreater(np.count_nonzero(burnt == expected) / expected.size, 0.98)

    def test_every_page_takes_the_geotiffs_nodata(self):
        out = self.path("pages")
        run([CONVERT, "-q", "--all-pages", "-f", "gpkg", "-c", "classes", "-o", out, self.classified_geotiff()],
            check=0)
        (written,) = os.listdir(out)
        source = ogr.Open(os.path.join(out, written))  # held while its layer is read
        self.assertEqual({f.GetField("class") for f in source.GetLayer(0)}, {1, 2, 3, 7})

    def test_nodata_and_images_that_are_not_classes_are_refused(self):
        colour = self.path("photo.png")
        Image.new("RGB", (8, 8), (200, 30, 30)).save(colour)
        cases = [
            ("nodata outside the byte values", ["--nodata", "300"], self.classified_geotiff(), 1,
             "nodata value 300 is outside the image's values"),
            ("GeoTIFF nodata outside them", [], self.classified_geotiff("minus.tif", nodata=-9999), 1,
             "nodata value -9999 is outside"),
            ("colour pixels", [], colour, 1, "paletted or single-band"),
        ]
        for name, options, image, status, cause in cases:
            with self.subTest(name):
                out = self.path("refused")
                result = run([CONVERT, "-q", "-f", "gpkg", "-c", "classes", *options, "-o", out, image], check=status)
                self.assertIn(os.path.basename(image), result.stderr)
                self.assertIn(cause, result.stderr)
                self.assertEqual(os.listdir(out), [])
        result = run([CONVERT, "-q", "--nodata", "0", self.classified_geotiff()], check=2)
        self.assertIn("needs -c classes", result.stderr)
