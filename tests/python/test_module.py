"""The Python module against linovra-convert: the same bytes for every writer
and colour mode, from paths, bytes and NumPy arrays; the converter's reasons
as exceptions, hostile files included; atomic output files; the prepared
raster; threads and a comma locale."""
import errno
import glob
import inspect
import os
import pathlib
import pydoc
import subprocess
import sys
import threading
import unittest

import numpy as np
from PIL import Image, ImageDraw

import linovra

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.dirname(TESTS)
sys.path.insert(0, os.path.join(TESTS, "e2e"))

from e2e_support import TempFolderTest, scan_like  # noqa: E402

CONVERT = os.environ["LINOVRA_CONVERT"]
WRITERS = ["eps", "postscript", "ps", "pdf", "pdfpage", "svg", "dxf", "geojson", "pgm", "gimppath", "xfig"]
GIS_WRITERS = ["gpkg", "fgb"]
# (colors, layers) as the module takes them, and the converter's options.
MODES = [
    (("bw", None), []),
    (("16", None), ["-c", "16"]),
    (("256", None), ["-c", "256"]),
    (("auto", None), ["-c", "auto"]),
    (("16", "stacked"), ["-c", "16", "--layers", "stacked"]),
]


def converter(args, cwd=None):
    return subprocess.run([CONVERT, "-q", "-j", "1", *args], capture_output=True, text=True, cwd=cwd)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def report_lines(path):
    import json

    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def save_pages(path, colour=False):
    """Three different drawings of two sizes as the pages of a TIFF or the
    frames of a GIF (by the name's extension)."""
    drawn = []
    for i, size in enumerate(((160, 120), (120, 160), (160, 120))):
        image = scan_like(*size, colour=colour)
        ImageDraw.Draw(image).rectangle((10 + 25 * i, 90, 40 + 25 * i, 110), fill=(20, 40, 160) if colour else 20)
        drawn.append(image)
    first, *rest = drawn
    first.save(path, save_all=True, append_images=rest, **({"duration": 100} if path.endswith(".gif") else {}))


def drawing_rgba():
    """The colour test drawing with a transparent band on the left."""
    rgba = np.asarray(scan_like(200, 150, colour=True).convert("RGBA")).copy()
    rgba[:, :60, 3] = np.linspace(0, 255, 60, dtype=np.uint8)[None, :]
    return rgba


class Folder(TempFolderTest):
    folder_prefix = "linovra-module-"

    def cli_outputs(self, images, writer, options):
        """What the converter writes for each image, by image path."""
        out = self.path(f"cli-{writer}-{'-'.join(options) or 'bw'}")
        os.mkdir(out)
        result = converter(["-f", writer, *options, "-o", out, *images])
        self.assertEqual(result.returncode, 0, result.stderr)
        outputs = {}
        for image in images:
            stem = os.path.splitext(os.path.basename(image))[0]
            with open(os.path.join(out, stem + linovra.formats()[writer]), "rb") as f:
                outputs[image] = f.read()
        return outputs


class SameBytesAsTheConverter(Folder):
    def test_every_writer_and_colour_mode(self):
        grey = self.path("grey.png")
        scan_like(200, 150).save(grey)
        transparent = self.path("transparent.png")
        Image.fromarray(drawing_rgba(), "RGBA").save(transparent)
        with open(transparent, "rb") as f:
            transparent_bytes = f.read()
        self.assertEqual(sorted(linovra.formats()), sorted(WRITERS + GIS_WRITERS))
        for (colors, layers), options in MODES:
            for writer in WRITERS:
                with self.subTest(writer=writer, colors=colors, layers=layers):
                    expected = self.cli_outputs([grey, transparent], writer, options)
                    self.assertEqual(linovra.convert(pathlib.Path(grey), writer, colors, layers=layers),
                                     expected[grey])
                    self.assertEqual(linovra.convert(transparent_bytes, writer, colors, layers=layers),
                                     expected[transparent])

    def test_arrays_convert_as_the_same_pixels_saved_as_png(self):
        rgba = drawing_rgba()
        arrays = {
            "grey": np.asarray(scan_like(200, 150)),
            "rgb": np.ascontiguousarray(rgba[:, :, :3]),
            "rgba": rgba,
            # Views with strides of their own, and a channel axis of one.
            "rgb_view": rgba[:, :, :3],
            "grey_column_view": np.asarray(scan_like(300, 150))[:, ::-1][:, 50:250],
            "grey_one_channel": np.asarray(scan_like(200, 150))[:, :, None],
        }
        paths = {}
        for name, array in arrays.items():
            paths[name] = self.path(name + ".png")
            Image.fromarray(np.ascontiguousarray(array).squeeze()).save(paths[name])
        for (colors, layers), options in MODES[:2] + MODES[3:4]:
            expected = self.cli_outputs(list(paths.values()), "svg", options)
            for name, array in arrays.items():
                with self.subTest(array=name, colors=colors):
                    self.assertEqual(linovra.convert(array, colors=colors, layers=layers), expected[paths[name]])

    def test_scale_and_colour_count(self):
        image = self.path("colour.png")
        scan_like(200, 150, colour=True).save(image)
        cases = [(("pdf", "auto:5", "1:4"), ["-f", "pdf", "-c", "auto:5", "-s", "1:4"]),
                 (("dxf", 256, "2.5:10"), ["-f", "dxf", "-c", "256", "-s", "2.5:10"])]
        for (writer, colors, scale), options in cases:
            with self.subTest(options=options):
                expected = self.cli_outputs([image], writer, options[2:])[image]
                self.assertEqual(linovra.convert(image, writer, colors, scale), expected)

    def test_tracing_and_threshold_knobs(self):
        image = self.path("colour.png")
        scan_like(200, 150, colour=True).save(image)
        cases = [
            ({"turdsize": 9, "alphamax": 0.5, "opttolerance": "1.5"},
             ["--turdsize", "9", "--alphamax", "0.5", "--opttolerance", "1.5"]),
            ({"turnpolicy": "black", "no_curve_opt": True, "box": 16, "balance": 0.25},
             ["--turnpolicy", "black", "--no-curve-opt", "--box", "16", "--balance", "0.25"]),
            ({"colors": 16, "turdsize": 0, "no_curve_opt": False}, ["-c", "16", "--turdsize", "0"]),
            ({"trace": "centerline", "max_stroke_width": 8, "stroke_tolerance": 0.5},
             ["--trace", "centerline", "--max-stroke-width", "8", "--stroke-tolerance", "0.5"]),
            ({"colors": "auto:6", "layers": "planar", "backdrop": True},
             ["-c", "auto:6", "--layers", "planar", "--backdrop"]),
            ({"colors": "auto:6", "layers": "stacked"}, ["-c", "auto:6", "--layers", "stacked"]),
        ]
        for keywords, options in cases:
            with self.subTest(options=options):
                expected = self.cli_outputs([image], "svg", options)[image]
                self.assertEqual(linovra.convert(image, **keywords), expected)
        with self.assertRaises(linovra.Error) as raised:
            linovra.convert(image, alphamax=2)
        self.assertEqual(str(raised.exception), "invalid value '2' for --alphamax (allowed: 0 to 1.3334)")
        self.assertIsInstance(raised.exception, ValueError)


class Maps(Folder):
    @unittest.skipUnless(os.environ.get("LINOVRA_GIS"), "built without the GIS plugin")
    def test_georeferenced_image_as_the_converter_places_it(self):
        from osgeo import ogr, osr
        from geotiff_fixture import write_geotiff
        system = osr.SpatialReference()
        system.ImportFromEPSG(25832)
        image = write_geotiff(self.path("map.tif"), np.asarray(scan_like(120, 90)), (300000, 0.5, 0, 5100000, 0, -0.5),
                              25832)
        expected = self.cli_outputs([image], "geojson", ["--flatten", "0.5"])[image]
        self.assertEqual(linovra.convert(image, "geojson", flatten=0.5), expected)
        self.assertIn(b"[ [ [ 6.4", expected)  # longitude and latitude
        fgb = self.cli_outputs([image], "fgb", ["--crs", "wgs84"])[image]
        self.assertEqual(linovra.convert(image, "fgb", crs="wgs84"), fgb)
        written = linovra.convert_file(image, self.path("map.gpkg"), "gpkg", crs="source")
        source = ogr.Open(str(written))
        layer = source.GetLayer(0)
        self.assertTrue(layer.GetSpatialRef().IsSame(system))
        # Every outline and hole once, as a ring of a polygon feature.
        self.assertEqual(sum(f.GetGeometryRef().GetGeometryCount() for f in layer), written.paths)


class KnobErrors(Folder):
    def test_values_out_of_range_raise_the_converter_s_message(self):
        image = self.path("grey.png")
        scan_like(80, 60).save(image)
        cases = [
            ({"turdsize": -1}, ["--turdsize", "-1"], "0 to 2147483647"),
            ({"alphamax": 1.5}, ["--alphamax", "1.5"], "0 to 1.3334"),
            ({"opttolerance": float("nan")}, ["--opttolerance", "nan"], "0 to 10"),
            ({"turnpolicy": "sideways"}, ["--turnpolicy", "sideways"], "minority"),
            ({"box": 4}, ["--box", "4"], "8 to 65536"),
            ({"balance": 2}, ["--balance", "2"], "0 to 1"),
            ({"colors": "16", "box": 16}, ["-c", "16", "--box", "16"], "black and white"),
            ({"trace": "middle"}, ["--trace", "middle"], "outline, centerline"),
            ({"trace": "centerline", "max_stroke_width": -2},
             ["--trace", "centerline", "--max-stroke-width", "-2"], "1 to 500 pixels"),
            ({"stroke_tolerance": 1}, ["--stroke-tolerance", "1"], "--trace centerline"),
        ]
        for arguments, options, allowed in cases:
            with self.subTest(arguments):
                result = converter([*options, image])
                self.assertEqual(result.returncode, 2)
                message = result.stderr.splitlines()[0].removeprefix("linovra-convert: ")
                with self.assertRaises(linovra.Error) as raised:
                    linovra.convert(image, **arguments)
                self.assertEqual(str(raised.exception), message)
                self.assertIn(allowed, message)
                self.assertIn(options[-2], message)


def converter_reasons(paths, options=()):
    """The reason linovra-convert gives for each input it fails on."""
    result = converter([*options, *paths])
    reasons = {}
    for line in result.stderr.splitlines():
        for path in paths:
            prefix = f"linovra-convert: {path}: "
            if line.startswith(prefix):
                reasons[path] = line[len(prefix):]
    return reasons


class Errors(Folder):
    def test_option_values_are_refused_with_the_converter_s_messages(self):
        image = self.path("grey.png")
        scan_like(80, 60).save(image)
        cases = [
            ({"format": "nope"}, "unknown format 'nope'"),
            ({"format": "p"}, "ambiguous format 'p'"),
            ({"colors": "12"}, "unknown colour mode '12'"),
            ({"colors": "auto:300"}, "unknown colour mode 'auto:300'"),
            ({"colors": "16", "layers": "on top"}, "unknown layer style 'on top'"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments):
                with self.assertRaises(linovra.Error) as raised:
                    linovra.convert(image, **arguments)
                self.assertTrue(str(raised.exception).startswith(message), str(raised.exception))
                self.assertIsInstance(raised.exception, ValueError)

    def test_unknown_keyword_is_a_type_error(self):
        with self.assertRaisesRegex(TypeError, "unexpected keyword argument 'colour'"):
            linovra.convert(b"", colour="16")

    def test_sources_of_the_wrong_kind(self):
        cases = [
            (12, TypeError),
            (np.zeros((10, 10), dtype=np.float32), TypeError),
            (np.zeros((10, 10, 2), dtype=np.uint8), linovra.Error),
            (np.zeros((10,), dtype=np.uint8), linovra.Error),
            (np.zeros((0, 10), dtype=np.uint8), linovra.Error),
        ]
        for source, error in cases:
            with self.subTest(type(source).__name__, shape=getattr(source, "shape", None)):
                with self.assertRaises(error):
                    linovra.convert(source)

    def test_missing_file_is_a_file_error(self):
        missing = self.path("missing.png")
        with self.assertRaises(linovra.FileError) as raised:
            linovra.convert(missing)
        error = raised.exception
        self.assertIsInstance(error, OSError)
        self.assertIsInstance(error, linovra.Error)
        self.assertEqual((error.errno, error.filename), (errno.ENOENT, missing))
        self.assertEqual(str(error), converter_reasons([missing])[missing])

    def test_hostile_files_fail_with_the_converter_s_reasons(self):
        hostile = sorted(glob.glob(os.path.join(TESTS, "fixtures", "*", "*")) +
                         glob.glob(os.path.join(SOURCE, "fuzz", "regression", "*")))
        hostile = [p for p in hostile if os.path.isfile(p)]
        self.assertGreater(len(hostile), 50)
        # Inputs that are valid images convert; their drawings go to the
        # temporary folder, not beside the inputs.
        reasons = converter_reasons(hostile, ["-o", self.folder])
        for path in hostile:
            with self.subTest(os.path.relpath(path, SOURCE)):
                with open(path, "rb") as f:
                    data = f.read()
                for source in (path, data):
                    try:
                        linovra.convert(source)
                    except linovra.Error as error:
                        self.assertEqual(str(error), reasons.get(path), "the converter did not fail alike")
                        self.assertEqual(error.filename, path if source is path else None)
                    else:
                        self.assertNotIn(path, reasons)


class ConvertFile(Folder):
    def test_output_is_a_folder_or_a_file_as_for_the_converter_s_o(self):
        image = self.path("scan.png")
        scan_like(120, 90).save(image)
        os.mkdir(self.path("out"))
        cases = [
            ("out", "out/scan.svg"),            # an existing folder
            ("made/", "made/scan.svg"),         # ends in "/": made when missing
            ("made/with/parents/", "made/with/parents/scan.svg"),
            ("drawing.svg", "drawing.svg"),     # anything else is the file's name
            ("noext", "noext"),
        ]
        for output, written in cases:
            with self.subTest(output=output):
                result = linovra.convert_file(image, pathlib.Path(self.path(output)) if output == "out" else
                                              self.path(output))
                self.assertEqual(result, self.path(written))
                with open(self.path(written), "rb") as f:
                    self.assertEqual(f.read(), linovra.convert(image))
        with open(image, "rb") as f:
            with self.assertRaises(linovra.Error):
                linovra.convert_file(f.read(), self.path("unmade/"))
        self.assertFalse(os.path.exists(self.path("unmade")), "nothing made for an output that cannot be named")
        with self.assertRaises(linovra.FileError) as raised:
            linovra.convert_file(image, self.path("scan.png", "below/"))
        self.assertEqual(raised.exception.errno, errno.ENOTDIR)

    def test_folder_as_the_source_is_a_file_error(self):
        for function in (linovra.convert, linovra.is_image):
            with self.subTest(function.__name__):
                with self.assertRaises(linovra.FileError) as raised:
                    function(self.folder)
                self.assertEqual((raised.exception.errno, raised.exception.filename, str(raised.exception)),
                                 (errno.EISDIR, self.folder, "is a folder"))

    def test_failure_leaves_the_older_file_and_no_temporary_one(self):
        corrupt = self.path("corrupt.png")
        with open(corrupt, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
        older = self.path("drawing.svg")
        with open(older, "wb") as f:
            f.write(b"older drawing")
        with self.assertRaises(linovra.Error):
            linovra.convert_file(corrupt, older)
        with open(older, "rb") as f:
            self.assertEqual(f.read(), b"older drawing")
        self.assertEqual(sorted(os.listdir(self.folder)), ["corrupt.png", "drawing.svg"])

    def test_unwritable_output_is_a_file_error(self):
        image = self.path("scan.png")
        scan_like(80, 60).save(image)
        with self.assertRaises(linovra.FileError) as raised:
            linovra.convert_file(image, self.path("no-such-folder", "drawing.svg"))
        self.assertIn("no-such-folder", str(raised.exception))


class ReportCounts(Folder):
    def test_convert_file_counts_as_the_converter_reports(self):
        grey, colour, tiff, gif = (self.path(name) for name in ("grey.png", "colour.png", "pages.tif", "frames.gif"))
        scan_like(200, 150).save(grey)
        scan_like(200, 150, colour=True).save(colour)
        save_pages(tiff)
        save_pages(gif, colour=True)
        cases = [
            (grey, {}, []),
            (colour, {"colors": "16"}, ["-c", "16"]),
            (colour, {"colors": "auto:6"}, ["-c", "auto:6"]),
            (tiff, {"all_pages": True}, ["--all-pages"]),
            (gif, {"format": "pdf", "colors": "16", "all_pages": True}, ["-f", "pdf", "-c", "16", "--all-pages"]),
        ]
        for number, (image, arguments, options) in enumerate(cases):
            with self.subTest(os.path.basename(image), **arguments):
                out = self.path(f"out-{number}")
                os.mkdir(out)
                report = os.path.join(out, "report.jsonl")
                result = converter([*options, "--report", report, "-o", out, image])
                self.assertEqual(result.returncode, 0, result.stderr)
                expected = report_lines(report)[0]
                mine = self.path(f"mine-{number}")
                os.mkdir(mine)
                written = linovra.convert_file(image, mine, **arguments)
                self.assertIsInstance(written, linovra.Result)
                self.assertEqual((written.pages, written.paths, written.layers),
                                 (expected["pages"], expected["paths"], expected["layers"]))
                self.assertEqual(os.path.relpath(written.output, mine), os.path.relpath(expected["output"], out))
                self.assertGreater(written.paths, 0)
                # Wherever the path went, the result goes.
                self.assertEqual(os.fspath(written), written.output)
                self.assertEqual(str(written), written.output)
                self.assertIs(type(written.output), str)


class Pages(Folder):
    def test_all_pages_give_the_converter_s_files(self):
        for name, colour in (("pages.tif", False), ("frames.gif", True)):
            image = self.path(name)
            save_pages(image, colour)
            stem = name.split(".")[0]
            for writer, options in (("pdf", []), ("ps", ["-c", "16"]), ("svg", []), ("dxf", ["-c", "auto:5"])):
                with self.subTest(name, writer=writer, options=options):
                    out = self.path(f"cli-{stem}-{writer}")
                    mine = self.path(f"mine-{stem}-{writer}")
                    os.mkdir(mine)
                    result = converter(["-f", writer, *options, "--all-pages", "-o", out, image])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    colors = options[1] if options else "bw"
                    written = linovra.convert_file(image, mine, writer, colors, all_pages=True)
                    self.assertEqual(sorted(os.listdir(mine)), sorted(os.listdir(out)))
                    for file in os.listdir(out):
                        self.assertEqual(read(os.path.join(mine, file)), read(os.path.join(out, file)), file)
                    extension = linovra.formats()[writer]
                    if writer in ("pdf", "ps"):
                        self.assertEqual(written, os.path.join(mine, stem + extension))
                        self.assertEqual(linovra.convert(image, writer, colors, all_pages=True),
                                         read(os.path.join(out, stem + extension)))
                        with open(image, "rb") as f:
                            self.assertEqual(linovra.convert(f.read(), writer, colors, all_pages=True),
                                             read(os.path.join(out, stem + extension)))
                    else:
                        self.assertEqual(written, os.path.join(mine, f"{stem}-1{extension}"))
                        self.assertEqual(len(os.listdir(out)), 3)
                        with self.assertRaisesRegex(linovra.Error, "several pages"):
                            linovra.convert(image, writer, colors, all_pages=True)

    def test_page_files_of_a_named_output(self):
        image = self.path("pages.tif")
        save_pages(image)
        written = linovra.convert_file(image, self.path("drawing.svg"), all_pages=True)
        self.assertEqual(written, self.path("drawing-1.svg"))
        self.assertEqual(written.pages, 3)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["drawing-1.svg", "drawing-2.svg", "drawing-3.svg", "pages.tif"])

    def test_max_pixels_refuses_with_the_converter_s_reason(self):
        image = self.path("scan.png")
        scan_like(120, 90).save(image)
        tiff = self.path("pages.tif")
        save_pages(tiff)
        for source, pixels in ((image, 120 * 90 - 1), (tiff, 1000), (np.full((90, 120), 255, np.uint8), 5000)):
            with self.subTest(type(source).__name__, pixels=pixels):
                expected = None
                if isinstance(source, str):
                    expected = converter_reasons([source], ["--max-pixels", str(pixels)])[source]
                    self.assertIn("too large", expected)
                with self.assertRaises(linovra.Error) as raised:
                    linovra.convert(source, max_pixels=pixels, all_pages=source is tiff, format="pdf")
                self.assertIn("too large (more than", str(raised.exception))
                if expected:
                    self.assertEqual(str(raised.exception), expected)
                # The ceiling was this call's alone.
                self.assertTrue(linovra.convert(source, format="pdf"))
        self.assertEqual(linovra.convert(image, max_pixels=120 * 90), linovra.convert(image))
        for value in (0, -1, 2**40 + 1, "many"):
            with self.subTest(max_pixels=value):
                with self.assertRaises(linovra.Error) as raised:
                    linovra.convert(image, max_pixels=value)
                self.assertEqual(str(raised.exception), f"invalid number of pixels '{value}' (1 to 2^40)")

    def test_max_memory_refuses_with_the_converter_s_reason(self):
        image = self.path("scan.png")
        scan_like(120, 90).save(image)
        expected = converter_reasons([image], ["-c", "256", "--max-memory", "1M"])[image]
        self.assertIn("needs about", expected)
        with self.assertRaises(linovra.Error) as raised:
            linovra.convert(image, colors=256, max_memory="1M")
        self.assertEqual(str(raised.exception), expected)
        with self.assertRaisesRegex(linovra.Error, r"needs about \S+ of memory \(120 x 90 pixels, -c bw\)"):
            linovra.prepare(np.full((90, 120, 3), 255, np.uint8), max_memory=2**20)
        self.assertEqual(linovra.convert(image, max_memory="1T"), linovra.convert(image))
        with self.assertRaisesRegex(linovra.Error, r"invalid value '1X' for --max-memory \(allowed: a size"):
            linovra.convert(image, max_memory="1X")


class Prepare(Folder):
    def test_the_raster_the_converter_saves_as_prepared(self):
        image = self.path("colour.png")
        scan_like(200, 150, colour=True).save(image)
        cases = [("bw", {}, []), ("bw", {"box": 16, "balance": 0.1}, ["--box", "16", "--balance", "0.1"]),
                 ("16", {}, ["-c", "16"]), ("256", {}, ["-c", "256"]), ("auto:6", {}, ["-c", "auto:6"])]
        for number, (colors, arguments, options) in enumerate(cases):
            with self.subTest(colors, **arguments):
                saved = self.path(f"prepared-{number}.bmp")
                result = converter([*options, "--save-prepared", saved, "-o", self.folder, image])
                self.assertEqual(result.returncode, 0, result.stderr)
                prepared = linovra.prepare(image, colors, **arguments)
                self.assertEqual(prepared.dtype, np.uint8)
                with Image.open(saved) as raster:
                    expected = np.asarray(raster.convert("L" if colors == "bw" else "RGB"))
                np.testing.assert_array_equal(prepared, expected)
        with self.assertRaisesRegex(linovra.Error, "all_pages"):
            linovra.prepare(image, all_pages=True)

    def test_transparent_pixels_come_with_their_alpha(self):
        image = self.path("transparent.png")
        rgba = drawing_rgba()
        Image.fromarray(rgba, "RGBA").save(image)
        cases = [("auto:6", {}, ["-c", "auto:6"]), ("16", {"layers": "stacked"}, ["-c", "16", "--layers", "stacked"]),
                 ("auto:6", {"background": "#204080"}, ["-c", "auto:6", "--background", "#204080"]),
                 ("16", {}, ["-c", "16"])]
        for number, (colors, arguments, options) in enumerate(cases):
            with self.subTest(colors, **arguments):
                saved = self.path(f"prepared-{number}.bmp")
                out = self.path(f"out-{number}")
                result = converter([*options, "--save-prepared", saved, "-o", out, image])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(linovra.convert(image, "svg", colors, **arguments),
                                 read(os.path.join(out, "transparent.svg")))
                prepared = linovra.prepare(image, colors, **arguments)
                with Image.open(saved) as raster:
                    np.testing.assert_array_equal(prepared[:, :, :3], np.asarray(raster.convert("RGB")))
                kept = "background" not in arguments and (colors != "16" or "layers" in arguments)
                self.assertEqual(prepared.shape[2], 4 if kept else 3)
                if kept:
                    np.testing.assert_array_equal(prepared[:, :, 3] == 0, rgba[:, :, 3] < 128)
        with self.assertRaisesRegex(linovra.Error, r"too large \(more than 1000 pixels\)"):
            linovra.prepare(image, max_pixels=1000)


class Threads(Folder):
    def test_threads_give_the_bytes_of_one_thread(self):
        images = []
        for i, colour in enumerate((False, True, True)):
            images.append(self.path(f"image{i}.png"))
            scan_like(160 + 20 * i, 120, colour=colour).save(images[-1])
        jobs = [(image, writer, colors) for image in images for writer, colors in
                (("svg", "bw"), ("pdf", "16"), ("eps", "auto"), ("dxf", "bw"))]
        expected = [linovra.convert(*job) for job in jobs]
        results = {}

        def work(worker):
            for round_ in range(2):
                for index, job in enumerate(jobs):
                    results[(worker, round_, index)] = linovra.convert(*job)

        threads = [threading.Thread(target=work, args=(w,)) for w in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(len(results), 4 * 2 * len(jobs))
        for (worker, round_, index), drawing in results.items():
            self.assertEqual(drawing, expected[index], f"worker {worker}, {jobs[index]}")


class Environment(Folder):
    def test_comma_locale_and_private_temporary_files(self):
        image = self.path("colour.png")
        scan_like(120, 90, colour=True).save(image)
        expected = {writer: linovra.convert(image, writer, "16") for writer in ("svg", "eps", "pdf", "dxf")}
        locales = self.path("locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                              capture_output=True)
        if made.returncode not in (0, 1) or not os.path.isdir(os.path.join(locales, "de_DE.UTF-8")):
            self.skipTest("no comma locale can be made here")
        script = (
            "import locale, sys, linovra\n"
            "locale.setlocale(locale.LC_ALL, 'de_DE.UTF-8')\n"
            "assert locale.localeconv()['decimal_point'] == ','\n"
            "for writer in ('svg', 'eps', 'pdf', 'dxf'):\n"
            "    sys.stdout.buffer.write(len(linovra.convert(sys.argv[1], writer, '16')).to_bytes(8, 'big'))\n"
            "    sys.stdout.buffer.write(linovra.convert(sys.argv[1], writer, '16'))\n"
        )
        temp = self.path("tmp")
        os.mkdir(temp)
        env = dict(os.environ, LOCPATH=locales, TMPDIR=temp)
        result = subprocess.run([sys.executable, "-c", script, image], capture_output=True, env=env)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        out = result.stdout
        for writer in ("svg", "eps", "pdf", "dxf"):
            size = int.from_bytes(out[:8], "big")
            self.assertEqual(out[8:8 + size], expected[writer], writer)
            out = out[8 + size:]
        # The module's temporary files are gone; only the private folder stays.
        self.assertEqual(os.listdir(temp), [f"linovra-{os.getuid()}"])
        self.assertEqual(os.listdir(os.path.join(temp, f"linovra-{os.getuid()}")), [])

    def test_version_and_manual(self):
        self.assertEqual(linovra.__version__, os.environ["LINOVRA_VERSION"])
        # help() and editors see each function's keywords.
        keywords = ["layers", "background", "backdrop", "turdsize", "alphamax", "opttolerance", "turnpolicy",
                    "no_curve_opt", "box", "balance", "trace", "max_stroke_width", "stroke_tolerance", "max_pixels",
                    "max_memory", "all_pages", "crs", "flatten", "nodata"]
        for function, parameters in ((linovra.convert, ["source", "format", "colors", "scale", *keywords]),
                                     (linovra.convert_file, ["input", "output", "format", "colors", "scale", *keywords]),
                                     (linovra.prepare, ["source", "colors", *keywords]), (linovra.formats, []),
                                     (linovra.is_image, ["path"])):
            with self.subTest(function.__name__):
                self.assertEqual(list(inspect.signature(function).parameters), parameters)
                shown = pydoc.render_doc(function, renderer=pydoc.plaintext)
                self.assertIn(f"\n{function.__name__}({parameters[0] if parameters else ')'}", shown)
                self.assertNotIn("PyCapsule", shown)
                self.assertGreater(len(function.__doc__), 100)
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(linovra.__file__), "linovra.pyi")))


if __name__ == "__main__":
    unittest.main()
