"""Georeferenced images from the command line: GeoTIFF tags and world files
read, layers written in map coordinates, read back by GDAL's own bindings
and by ezdxf, and bad georeferencing refused with its cause."""
import json
import os
import struct

import ezdxf
import numpy as np
from osgeo import gdal, ogr, osr
from PIL import Image, ImageDraw

from e2e_support import CONVERT, TempFolderTest, run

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
        path = self.path(name)
        pixels = np.asarray(drawing())
        image = gdal.GetDriverByName("GTiff").Create(path, WIDTH, HEIGHT, 1, gdal.GDT_Byte)
        image.SetGeoTransform((LEFT, PIXEL, 0, TOP, 0, -PIXEL))
        image.SetProjection(crs().ExportToWkt())
        image.GetRasterBand(1).WriteArray(pixels)
        image = None
        return path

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
