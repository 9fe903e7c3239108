"""linovra-convert end to end: every input format to SVG, rendered back with
rsvg-convert and compared with the prepared raster; batches, failures, usage
errors, and output that does not depend on the locale."""
import os
import re
import subprocess
import unittest

from PIL import Image

from e2e_support import CONVERT, TempFolderTest, iou, run, save_in_every_format, scan_like


def render_svg(svg, png, width, height):
    run(["rsvg-convert", "-w", str(width), "-h", str(height), "-b", "white", "-o", png, svg], check=0)


class EveryInputFormatToSvg(TempFolderTest):
    def test_rendered_svg_matches_the_prepared_raster(self):
        inputs = save_in_every_format(self.path())
        os.mkdir(self.path("out"))
        for image in inputs:
            with self.subTest(image=os.path.basename(image)):
                stem = os.path.splitext(os.path.basename(image))[0]
                prepared = self.path("out", stem + ".prepared.bmp")
                run([CONVERT, "-q", "-o", self.path("out"), "--save-prepared", prepared, image], check=0)
                svg = self.path("out", stem + ".svg")
                with Image.open(prepared) as raster, Image.open(image) as original:
                    width, height = raster.size
                    self.assertEqual(raster.size, original.size)
                render = self.path("out", stem + ".png")
                render_svg(svg, render, width, height)
                self.assertGreater(iou(render, prepared), 0.95)

    def test_transparent_background_becomes_white(self):
        inputs = save_in_every_format(self.path())
        transparent = [p for p in inputs if p.endswith("transparent.png")][0]
        prepared = self.path("prepared.bmp")
        run([CONVERT, "-q", "--save-prepared", prepared, transparent], check=0)
        with Image.open(prepared) as raster:
            left_third = raster.convert("L").crop((0, 0, 100, 260))
        self.assertEqual(left_third.getextrema(), (255, 255), "the transparent part must not turn black")


class Batches(TempFolderTest):
    def test_a_folder_of_images_converts_in_parallel(self):
        inputs = save_in_every_format(self.path())
        result = run([CONVERT, "-j", "2", *inputs], check=0)
        self.assertEqual(result.stderr, "")
        for image in inputs:
            self.assertTrue(os.path.getsize(os.path.splitext(image)[0] + ".svg") > 0, image)

    def test_failures_name_the_file_and_spare_the_rest(self):
        good = self.path("good.png")
        scan_like(120, 90).save(good)
        text = self.path("notes.png")
        with open(text, "w") as f:
            f.write("not an image\n")
        truncated = self.path("truncated.png")
        with open(good, "rb") as f:
            data = f.read()
        with open(truncated, "wb") as f:
            f.write(data[: len(data) // 2])
        missing = self.path("missing.jpg")
        # An older output must survive a failed conversion of the same name.
        with open(self.path("truncated.svg"), "w") as f:
            f.write("older drawing\n")

        result = run([CONVERT, "-j", "2", good, text, truncated, missing], check=1)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 3, result.stderr)
        for failed in (text, truncated, missing):
            self.assertTrue(any(line.startswith(f"linovra-convert: {failed}: ") for line in lines), failed)
        self.assertTrue(os.path.getsize(self.path("good.svg")) > 0)
        self.assertFalse(os.path.exists(self.path("notes.svg")))
        self.assertFalse(os.path.exists(self.path("missing.svg")))
        with open(self.path("truncated.svg")) as f:
            self.assertEqual(f.read(), "older drawing\n")
        leftovers = [n for n in os.listdir(self.folder) if n.startswith(".")]
        self.assertEqual(leftovers, [], "no temporary files stay behind")

    def test_output_folder_that_cannot_be_written_fails_each_input(self):
        image = self.path("a.png")
        scan_like(80, 60).save(image)
        os.mkdir(self.path("locked"))
        # A folder whose files cannot be created: a name taken by a folder.
        os.mkdir(self.path("locked", "a.svg"))
        result = run([CONVERT, "-o", self.path("locked"), image], check=1)
        self.assertIn(f"linovra-convert: {image}: ", result.stderr)


    def test_max_pixels_sets_the_ceiling_for_the_run(self):
        image = self.path("a.png")
        scan_like(80, 60).save(image)
        result = run([CONVERT, "--max-pixels", "4799", image], check=1)
        self.assertEqual(result.stderr, f"linovra-convert: {image}: image too large (more than 4799 pixels)\n")
        self.assertFalse(os.path.exists(self.path("a.svg")))
        run([CONVERT, "--max-pixels", "4800", image], check=0)
        self.assertTrue(os.path.getsize(self.path("a.svg")) > 0)

    def test_max_memory_refuses_what_the_mode_cannot_afford_and_writes_nothing(self):
        image = self.path("a.png")
        scan_like(80, 60).save(image)
        pages = self.path("pages.tif")
        scan_like(80, 60).save(pages, save_all=True, append_images=[scan_like(80, 60)])
        os.mkdir(self.path("out"))
        for source, options, mode in ((image, ["-c", "256"], "-c 256"),
                                      (pages, ["-c", "16", "--layers", "stacked", "--all-pages", "-f", "svg"],
                                       "-c 16 --layers stacked")):
            with self.subTest(options=options):
                result = run([CONVERT, "-o", self.path("out"), "--max-memory", "1M", *options, source], check=1)
                match = re.fullmatch(
                    rf"linovra-convert: {re.escape(source)}: needs about (\S+) of memory \(80 x 60 pixels, "
                    rf"{mode}\), more than the 1M allowed; --max-memory (\S+) allows it\n", result.stderr)
                self.assertIsNotNone(match, result.stderr)
                self.assertEqual(match[1], match[2])
                self.assertEqual(os.listdir(self.path("out")), [], "no output, no temporary file")
                run([CONVERT, "-q", "-o", self.path("out"), "--max-memory", match[2], *options, source], check=0)
                self.assertNotEqual(os.listdir(self.path("out")), [])
                for name in os.listdir(self.path("out")):
                    os.remove(self.path("out", name))
        # 64 bytes that declare 16384 x 16384 pixels: refused before a pixel is
        # allocated in the modes that would need gigabytes.
        bmp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "regression",
                           "bmp-rle8-16384x16384-ends-at-once.bmp")
        for mode in ("256", "auto"):
            result = run([CONVERT, "-o", self.path("out"), "-c", mode, "--max-memory", "2G", bmp], check=1)
            self.assertIn(f"(16384 x 16384 pixels, -c {mode}), more than the 2G allowed", result.stderr)
        result = run([CONVERT, "--max-memory", "512", image], check=2)
        self.assertIn("invalid value '512' for --max-memory (allowed: a size of at least 1M", result.stderr)

    def test_hostile_files_fail_fast_naming_file_and_cause(self):
        corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "regression")
        cases = {
            "tiff-grey-60000x4000-strip-per-row.tif": "damaged TIFF: StripOffsets has 1 value for 4000 strips",
            "tiff-rgb-15000x16000-one-short-strip.tif": "declares 15000 \u00d7 16000 pixels but holds data for 32",
            "tiff-grey-8192x8192-tile-tags-for-two-tiles.tif":
                "damaged TIFF: TileOffsets has 2 values for 262144 tiles",
            "jpeg-65500x4096-scan-cut-short.jpg": "truncated image data",
            "png-rgb-16384x16384-few-rows.png": "truncated image data",
        }
        for name, message in cases.items():
            with self.subTest(name=name):
                source = os.path.join(corpus, name)
                result = run([CONVERT, "-o", self.folder, source], check=1)
                self.assertEqual(result.stderr, f"linovra-convert: {source}: {message}\n")
                self.assertEqual(os.listdir(self.folder), [], "no output, no temporary file")


WRITERS = "eps, postscript, ps, pdf, pdfpage, svg, dxf, geojson, pgm, gimppath, xfig, gpkg, fgb"
SCALE_FORMS = "A:B, two numbers with 0 < A <= B, such as 1:1, 1:5 or 1:2.5"


class Usage(TempFolderTest):
    def test_usage_errors_say_what_is_allowed_and_convert_nothing(self):
        image = self.path("a.png")
        scan_like(80, 60).save(image)
        cases = [
            (["-f", "zz"], f"unknown format 'zz' (allowed: {WRITERS}, or the start of exactly one of them)"),
            (["-f", "p"], "ambiguous format 'p' (the start of postscript, ps, pdf, pdfpage, pgm; give more letters)"),
            (["-j", "0"], "invalid value '0' for --jobs (allowed: a whole number from 1 to 1024)"),
            (["--jobs", "1025"], "invalid value '1025' for --jobs (allowed: a whole number from 1 to 1024)"),
            (["-j", "two"], "invalid value 'two' for --jobs (allowed: a whole number from 1 to 1024)"),
            (["-c", "grey"], "unknown colour mode 'grey' (bw, 256, 16, auto, auto:N with N from 2 to 256, or classes)"),
            (["--bogus"], "unknown option '--bogus'"),
        ]
        # Scales: only A:B with 0 < A <= B; the dialog reads any text, the
        # command line refuses what the help does not list.
        for scale in ("abc", "5", "0:1", "1:0", "2:1", "-1:5", "1:-5", "1:", ":5", "1:5:7", " 1:5", "1:1e3",
                      "1:inf", "nan:1", "1,5:3"):
            cases.append((["-s", scale], f"invalid value '{scale}' for --scale (allowed: {SCALE_FORMS})"))
        for args, message in cases:
            with self.subTest(args=args):
                result = run([CONVERT, *args, image], check=2)
                self.assertEqual(result.stderr, f"linovra-convert: {message}\n"
                                                "Try 'linovra-convert --help' for more information.\n")
                self.assertFalse(os.path.exists(self.path("a.svg")))
        for args in (["--save-prepared", self.path("x.bmp"), image], ["-f"], ["--max-pixels", "0"],
                     ["--max-pixels", "-5"], ["--max-pixels", "1e6"], ["--max-pixels", "2000000000000"],
                     ["-c", "auto:1"], ["-c", "auto:257"], ["-c", "auto:"], ["-c", "auto:16x"],
                     ["-c", "16", "--layers", "over"], ["--max-memory", "512"], ["--max-memory", "0.5M"],
                     ["--max-memory", "2X"], ["--max-memory", "2GB"], ["--max-memory", "-1G"], ["--max-memory", "G"],
                     ["--max-memory", "1,5G"], ["--max-memory", "2e9"], ["--max-memory", "2P"]):
            with self.subTest(args=args):
                result = run([CONVERT, *args, image], check=2)
                self.assertIn("linovra-convert: ", result.stderr)
                self.assertFalse(os.path.exists(self.path("a.svg")))
        self.assertEqual(run([CONVERT], check=2).stdout, "")

    def test_scales_the_help_lists_draw_at_their_whole_ratio(self):
        image = self.path("a.png")
        scan_like(80, 60).save(image)
        for scale, size in (("1:2.5", (160, 120)), ("3:10", (240, 180)), ("2:2", (80, 60)), ("0.5:1", (160, 120))):
            with self.subTest(scale=scale):
                svg = run([CONVERT, "-s", scale, "-o", "-", image], check=0).stdout
                self.assertIn(f'width="{size[0]}.000000pt" height="{size[1]}.000000pt"', svg)

    def test_help_and_version(self):
        self.assertIn("Usage: linovra-convert", run([CONVERT, "--help"], check=0).stdout)
        self.assertEqual(run([CONVERT, "--version"], check=0).stdout, "linovra-convert 2.1.0.1\n")

    def test_format_prefix_and_scale(self):
        image = self.path("a.png")
        scan_like(80, 60).save(image)
        run([CONVERT, "-f", "sv", "-s", "1:5", image], check=0)
        with open(self.path("a.svg")) as f:
            svg = f.read()
        self.assertIn('width="400.000000pt" height="300.000000pt"', svg)


class Locale(TempFolderTest):
    def comma_locale(self):
        """Compiles a German locale into the test folder (no system change)."""
        locales = self.path("locales")
        os.mkdir(locales)
        built = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                               capture_output=True)
        if not os.path.isdir(os.path.join(locales, "de_DE.UTF-8")):
            self.fail(f"cannot build a comma locale: {built.stderr!r}")
        env = dict(os.environ, LOCPATH=locales, LC_ALL="de_DE.UTF-8")
        self.assertEqual(run(["printf", "%.1f", "1.5"], env=env).stdout, "1,5", "the locale must write commas")
        return env

    def test_svg_bytes_do_not_depend_on_the_locale(self):
        image = self.path("a.png")
        scan_like(200, 150).save(image)
        os.mkdir(self.path("c"))
        os.mkdir(self.path("de"))
        run([CONVERT, "-o", self.path("c"), "-s", "1:3", image], env=dict(os.environ, LC_ALL="C"), check=0)
        run([CONVERT, "-o", self.path("de"), "-s", "1:3", image], env=self.comma_locale(), check=0)
        with open(self.path("c", "a.svg"), "rb") as c, open(self.path("de", "a.svg"), "rb") as de:
            self.assertEqual(c.read(), de.read())


if __name__ == "__main__":
    unittest.main()
