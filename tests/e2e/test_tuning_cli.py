"""linovra-convert's output folder and its tracing and threshold knobs end to
end: drawings rendered back with rsvg-convert, prepared rasters read with
Pillow."""
import os
import re

import numpy as np
from PIL import Image, ImageDraw

from e2e_support import CONVERT, TempFolderTest, iou, run, scan_like


def render_svg(svg, png, width, height):
    run(["rsvg-convert", "-w", str(width), "-h", str(height), "-b", "white", "-o", png, svg], check=0)


def svg_commands(svg):
    """The path commands of an SVG drawing, letters only."""
    with open(svg) as f:
        data = " ".join(re.findall(r' d="([^"]*)"', f.read()))
    return re.findall(r"[A-Za-z]", data)


def curve_segments(svg):
    """Curve and line segments: each number group after c or l counts once."""
    with open(svg) as f:
        data = " ".join(re.findall(r' d="([^"]*)"', f.read()))
    count = 0
    for command, numbers in re.findall(r"([A-Za-z])([^A-Za-z]*)", data):
        values = len(re.findall(r"-?\d+(?:\.\d+)?", numbers))
        if command in "cC":
            count += values // 6
        elif command in "lL":
            count += values // 2
    return count


class OutputFolder(TempFolderTest):
    def test_missing_folders_are_made_with_their_parents(self):
        image = self.path("a.png")
        scan_like(80, 60).save(image)
        out = self.path("new", "deeper", "out")
        run([CONVERT, "-q", "-o", out, image], check=0)
        self.assertGreater(os.path.getsize(os.path.join(out, "a.svg")), 0)
        # An existing folder, given with a trailing slash, is used as it is.
        run([CONVERT, "-q", "-o", out + "/", image], check=0)

    def test_a_folder_that_cannot_be_made_is_one_error_and_converts_nothing(self):
        images = []
        for name in ("a.png", "b.png"):
            images.append(self.path(name))
            scan_like(80, 60).save(images[-1])
        with open(self.path("plain-file"), "w") as f:
            f.write("a file, not a folder\n")
        for out in (self.path("plain-file", "sub"), self.path("plain-file")):
            with self.subTest(out=out):
                result = run([CONVERT, "-q", "-o", out, *images], check=1)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertIn("linovra-convert: cannot create folder ", result.stderr)
                self.assertIn("Not a directory", result.stderr)
                self.assertEqual(result.stdout, "")


class TracingKnobs(TempFolderTest):
    def convert(self, image, *options, name="out"):
        out = self.path(name)
        prepared = os.path.join(out, "prepared.bmp")
        os.makedirs(out, exist_ok=True)
        run([CONVERT, "-q", "-o", out, "--save-prepared", prepared, *options, image], check=0)
        stem = os.path.splitext(os.path.basename(image))[0]
        return os.path.join(out, stem + ".svg"), prepared

    def test_defaults_written_out_give_the_same_bytes(self):
        image = self.path("scan.png")
        scan_like(240, 180).save(image)
        plain, _ = self.convert(image, name="plain")
        spelled, _ = self.convert(image, "--turdsize", "2", "--alphamax", "1", "--opttolerance", "0.2",
                                  "--turnpolicy", "minority", "--box", "64", "--balance", "0.5", "--trace", "outline",
                                  name="spelled")
        with open(plain, "rb") as a, open(spelled, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_turdsize_decides_which_specks_stay(self):
        image = Image.new("L", (120, 80), 255)
        d = ImageDraw.Draw(image)
        d.rectangle((10, 10, 69, 69), fill=0)      # a large shape: always traced
        d.point((90, 20), fill=0)                  # a 1-pixel speck
        d.rectangle((90, 50, 94, 54), fill=0)      # a 25-pixel blob
        path = self.path("specks.png")
        image.save(path)
        cases = [(["--turdsize", "0"], True, True), ([], False, True), (["--turdsize", "30"], False, False)]
        for options, speck, blob in cases:
            with self.subTest(options=options):
                svg, prepared = self.convert(path, *options, name="t" + "".join(options))
                png = svg + ".png"
                render_svg(svg, png, 120, 80)
                ink = np.asarray(Image.open(png).convert("L")) < 128
                self.assertTrue(ink[40, 40])
                self.assertEqual(bool(ink[20, 90]), speck)
                self.assertEqual(bool(ink[52, 92]), blob)

    def test_corner_and_curve_knobs_change_the_segments_but_not_the_drawing(self):
        image = self.path("scan.png")
        scan_like(240, 180).save(image)
        default, prepared = self.convert(image, name="default")
        corners, _ = self.convert(image, "--alphamax", "0", name="corners")
        unjoined, _ = self.convert(image, "--no-curve-opt", name="unjoined")
        loose, _ = self.convert(image, "--opttolerance", "1.5", name="loose")
        self.assertIn("c", svg_commands(default))
        self.assertNotIn("c", [c.lower() for c in svg_commands(corners)], "alphamax 0 leaves only corners")
        self.assertGreater(curve_segments(unjoined), curve_segments(default))
        self.assertLess(curve_segments(loose), curve_segments(default))
        for svg, at_least in ((default, 0.95), (corners, 0.93), (unjoined, 0.95), (loose, 0.9)):
            with self.subTest(svg=svg):
                render_svg(svg, svg + ".png", 240, 180)
                self.assertGreater(iou(svg + ".png", prepared), at_least)

    def test_turnpolicy_joins_or_parts_shapes_touching_at_a_corner(self):
        image = Image.new("L", (60, 60), 255)
        d = ImageDraw.Draw(image)
        d.rectangle((10, 10, 29, 29), fill=0)
        d.rectangle((30, 30, 49, 49), fill=0)
        path = self.path("touching.png")
        image.save(path)
        outlines = {}
        for policy in ("black", "white"):
            svg, _ = self.convert(path, "--turnpolicy", policy, name=policy)
            outlines[policy] = [c.lower() for c in svg_commands(svg)].count("m")
        self.assertEqual(outlines, {"black": 1, "white": 2})

    def test_box_and_balance_reach_the_threshold(self):
        """Grey 95 is ink on the light left half and paper on the dark right
        half. The adaptive default tells them apart; with one box over the
        whole image, or the whole weight on the global threshold, there is
        one threshold, and every grey level becomes all black or all white."""
        levels = np.zeros((128, 256), np.uint8)
        levels[:, :128], levels[:, 128:] = 200, 95
        for y in range(10, 128, 16):
            levels[y:y + 4, 10:118], levels[y:y + 4, 138:246] = 95, 20
        image = self.path("halves.png")
        Image.fromarray(levels, "L").save(image)

        def mixed_levels(prepared):
            black = np.asarray(Image.open(prepared).convert("L")) < 128
            return [v for v in np.unique(levels) if 0 < np.count_nonzero(black[levels == v]) < np.count_nonzero(levels == v)]

        _, default = self.convert(image, name="default")
        self.assertEqual(mixed_levels(default), [95])
        for options in (["--box", "65536"], ["--balance", "1"]):
            with self.subTest(options=options):
                _, prepared = self.convert(image, *options, name=options[0])
                self.assertEqual(mixed_levels(prepared), [])

    def test_values_out_of_range_are_usage_errors_naming_option_and_range(self):
        image = self.path("a.png")
        scan_like(80, 60).save(image)
        cases = [
            ("--turdsize", "-1", "0 to 2147483647"), ("--turdsize", "2.5", "0 to 2147483647"),
            ("--alphamax", "1.4", "0 to 1.3334"), ("--alphamax", "nan", "0 to 1.3334"),
            ("--opttolerance", "-0.1", "0 to 10"), ("--opttolerance", "1,5", "0 to 10"),
            ("--turnpolicy", "sideways", "minority"), ("--box", "7", "8 to 65536"),
            ("--box", "65537", "8 to 65536"), ("--balance", "1.01", "0 to 1"), ("--balance", "", "0 to 1"),
            ("--trace", "middle", "outline, centerline"), ("--max-stroke-width", "-4", "1 to 500 pixels"),
            ("--max-stroke-width", "501", "1 to 500 pixels"), ("--stroke-tolerance", "0", "0.05 to 100 pixels"),
        ]
        for option, value, allowed in cases:
            with self.subTest(option=option, value=value):
                result = run([CONVERT, option, value, image], check=2)
                self.assertIn(f"linovra-convert: invalid value '{value}' for {option} (allowed: ", result.stderr)
                self.assertIn(allowed, result.stderr)
        result = run([CONVERT, "-c", "16", "--box", "32", image], check=2)
        self.assertIn("--box and --balance", result.stderr)
        result = run([CONVERT, "--stroke-tolerance", "0.5", image], check=2)
        self.assertIn("they need --trace centerline", result.stderr)
        self.assertFalse(os.path.exists(self.path("a.svg")))

    def test_help_shows_every_knob_with_its_default(self):
        text = run([CONVERT, "--help"], check=0).stdout
        for option, default in (("--turdsize N", "[2]"), ("--alphamax X", "[1.0]"), ("--opttolerance X", "[0.2]"),
                                ("--turnpolicy NAME", "[minority]"), ("--no-curve-opt", ""), ("--box N", "[64]"),
                                ("--balance X", "[0.5]"), ("--trace STYLE", "[outline]"),
                                ("--max-stroke-width PX", "[12]"), ("--stroke-tolerance PX", "[0.75]")):
            with self.subTest(option=option):
                self.assertIn(option, text)
                self.assertIn(default, text)


if __name__ == "__main__":
    import unittest

    unittest.main()
