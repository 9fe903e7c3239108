"""linovra-convert in the two colour modes: every layer read back by a real
reader (rsvg-convert, Ghostscript, ezdxf) and compared, colour by colour,
with the reduced raster that was traced (saved with --save-prepared)."""
import os
import re
import struct
import sys

import ezdxf
import numpy as np
from PIL import Image, ImageDraw

from e2e_support import CONVERT, TempFolderTest, run

WRITERS_TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "writers")
sys.path.insert(0, WRITERS_TESTS)

from read_dxf import fill_even_odd  # noqa: E402

SIZE = (160, 120)
# Pure colours land exactly on entries of the 16-colour palette.
RED, GREEN, BLUE, YELLOW, BLACK, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 0, 0), (
    255, 255, 255)
# The nearest colour numbers of the CAD palette for them.
DXF_COLOUR_NUMBERS = {RED: 1, YELLOW: 2, GREEN: 3, BLUE: 5, WHITE: 7, BLACK: 0}


def colour_drawing():
    """Shapes in pure colours on white: a disc, a ring (a hole with a shape
    of another colour inside), a bar, a triangle and a black stroke."""
    image = Image.new("RGB", SIZE, WHITE)
    d = ImageDraw.Draw(image)
    d.ellipse((8, 8, 58, 58), fill=RED)
    d.ellipse((70, 10, 130, 70), fill=YELLOW)
    d.ellipse((84, 24, 116, 56), fill=WHITE)
    d.ellipse((93, 33, 107, 47), fill=BLUE)
    d.rectangle((12, 72, 80, 100), fill=GREEN)
    d.polygon([(95, 110), (125, 76), (150, 110)], fill=BLUE)
    d.line((10, 112, 150, 66), fill=BLACK, width=9)
    return image


def pixels(path, mode):
    with Image.open(path) as image:
        return np.asarray(image.convert(mode), dtype=np.int32)


def mask_iou(a, b):
    union = np.count_nonzero(a | b)
    return np.count_nonzero(a & b) / union if union else 1.0


class ColourModes(TempFolderTest):
    def convert(self, mode, writer, extension):
        source = self.path("drawing.png")
        colour_drawing().save(source)
        prepared = self.path(f"prepared-{mode}.bmp")
        run([CONVERT, "-q", "-c", mode, "-f", writer, "--save-prepared", prepared, source], check=0)
        output = self.path("drawing" + extension)
        self.assertGreater(os.path.getsize(output), 0)
        return output, prepared

    def assert_layers_match(self, rendered, prepared, least_iou):
        """Every colour of the reduced raster covers the same pixels in the
        rendering. Edges are blended by the renderer, and each layer is traced
        on its own, so a layer painted later rounds over the edges of earlier
        ones: hence the tolerances."""
        colours = {tuple(c) for c in prepared.reshape(-1, 3)}
        self.assertGreaterEqual(len(colours), 6)
        for colour in colours:
            with self.subTest(colour=colour):
                expected = np.all(prepared == colour, axis=2)
                seen = np.all(np.abs(rendered - np.array(colour)) <= 64, axis=2)
                self.assertGreater(mask_iou(expected, seen), least_iou)

    def test_16_colours_to_svg(self):
        svg, prepared = self.convert("16", "svg", ".svg")
        reduced = pixels(prepared, "RGB")
        self.assertTrue(np.array_equal(reduced, pixels(self.path("drawing.png"), "RGB")),
                        "pure colours reduce to themselves")
        with open(svg) as f:
            fills = set(re.findall(r'<path fill="#([0-9a-f]{6})"', f.read()))
        self.assertEqual(fills, {"ff0000", "00ff00", "0000ff", "ffff00", "000000", "ffffff"})
        # On a grey background, so that the white layer has to be painted too.
        png = self.path("svg.png")
        run(["rsvg-convert", "-w", str(SIZE[0]), "-h", str(SIZE[1]), "-b", "#808080", "-o", png, svg], check=0)
        self.assert_layers_match(pixels(png, "RGB"), reduced, 0.85)

    def test_16_colours_to_eps(self):
        eps, prepared = self.convert("16", "eps", ".eps")
        png = self.path("eps.png")
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dGraphicsAlphaBits=4", "-sDEVICE=png16m", "-r72",
             f"-g{SIZE[0]}x{SIZE[1]}", "-dEPSCrop", f"-sOutputFile={png}", eps], check=0)
        self.assert_layers_match(pixels(png, "RGB"), pixels(prepared, "RGB"), 0.85)

    def test_16_colours_to_dxf(self):
        """Each colour number's polylines, filled even-odd, cover the pixels of
        its colour in the reduced raster."""
        dxf, prepared = self.convert("16", "dxf", ".dxf")
        run(["/usr/bin/python3", os.path.join(WRITERS_TESTS, "read_dxf.py"), dxf], check=0)
        reduced = pixels(prepared, "RGB")
        by_number = {}
        for polyline in ezdxf.readfile(dxf).modelspace().query("POLYLINE"):
            outline = [(v.x, v.y) for v in ezdxf.path.make_path(polyline).flattening(0.02)]
            by_number.setdefault(polyline.dxf.color, []).append(outline)
        self.assertEqual(set(by_number), set(DXF_COLOUR_NUMBERS.values()))
        for colour, number in DXF_COLOUR_NUMBERS.items():
            with self.subTest(colour=colour):
                filled = fill_even_odd(by_number[number], *SIZE)
                self.assertGreater(mask_iou(filled, np.all(reduced == colour, axis=2)), 0.9)

    def test_256_colours_to_svg(self):
        """The smoothed grey levels, each traced as a grey layer; white (255)
        is never traced and stays background."""
        svg, prepared = self.convert("256", "svg", ".svg")
        levels = pixels(prepared, "L")
        with open(prepared, "rb") as f:
            header = f.read(54)
        self.assertEqual(struct.unpack_from("<iiHH", header, 18), (SIZE[0], SIZE[1], 1, 8), "8-bit palette raster")
        with open(svg) as f:
            fills = set(re.findall(r'<path fill="#([0-9a-f]{6})"', f.read()))
        self.assertGreater(len(fills), 20)
        used = set(np.unique(levels)) - {255}
        for fill in fills:
            r, g, b = bytes.fromhex(fill)
            self.assertTrue(r == g == b and r in used, fill)
        png = self.path("svg.png")
        run(["rsvg-convert", "-w", str(SIZE[0]), "-h", str(SIZE[1]), "-b", "white", "-o", png, svg], check=0)
        # Neighbouring levels are traced apart, so the renderer's smoothing
        # leaves light seams between them; the levels themselves are in place.
        difference = np.abs(pixels(png, "L") - levels)
        self.assertLess(np.mean(difference), 14)
        self.assertGreater(np.count_nonzero(difference <= 24) / difference.size, 0.9)

    def test_256_colours_to_eps_and_dxf(self):
        eps, _ = self.convert("256", "eps", ".eps")
        png = self.path("eps.png")
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r72",
             f"-g{SIZE[0]}x{SIZE[1]}", "-dEPSCrop", f"-sOutputFile={png}", eps], check=0)
        self.assertLess(np.mean(np.abs(pixels(png, "L") - pixels(self.path("prepared-256.bmp"), "L"))), 8)

        dxf, _ = self.convert("256", "dxf", ".dxf")
        run(["/usr/bin/python3", os.path.join(WRITERS_TESTS, "read_dxf.py"), dxf], check=0)
        numbers = {p.dxf.color for p in ezdxf.readfile(dxf).modelspace().query("POLYLINE")}
        self.assertGreater(len(numbers), 3, "grey layers map to several grey colour numbers")


class ColourCentreLines(TempFolderTest):
    """A red line under a blue one on white, traced into centre lines: each
    colour's lines are strokes in that colour, one group per colour in
    palette order (red before blue), the white page is not drawn, and the
    rendered strokes cover each colour's pixels of the reduced raster."""

    def test_each_colour_gives_its_strokes_in_its_colour(self):
        image = Image.new("RGB", SIZE, WHITE)
        d = ImageDraw.Draw(image)
        d.line((15, 60, 145, 60), fill=RED, width=6)
        d.line((80, 10, 80, 110), fill=BLUE, width=6)
        source = self.path("lines.png")
        image.save(source)
        prepared = self.path("prepared.bmp")
        run([CONVERT, "-q", "-c", "16", "--trace", "centerline", "-f", "svg", "--save-prepared", prepared, source],
            check=0)
        with open(self.path("lines.svg")) as f:
            svg = f.read()
        self.assertNotIn("<path fill=", svg, "no ink is too wide to be a line")
        groups = re.findall(r'<g fill="none" stroke="#([0-9a-f]{6})"[^>]*>(.*?)</g>', svg, re.S)
        self.assertEqual([colour for colour, _ in groups], ["ff0000", "0000ff"])
        self.assertEqual(groups[1][1].count("<path"), 1, "the blue line is one stroke")
        png = self.path("lines-svg.png")
        run(["rsvg-convert", "-w", str(SIZE[0]), "-h", str(SIZE[1]), "-b", "white", "-o", png, self.path("lines.svg")],
            check=0)
        rendered, reduced = pixels(png, "RGB"), pixels(prepared, "RGB")
        for colour in (RED, BLUE):
            with self.subTest(colour=colour):
                seen = np.all(np.abs(rendered - np.array(colour)) <= 64, axis=2)
                self.assertGreater(mask_iou(np.all(reduced == colour, axis=2), seen), 0.8)


if __name__ == "__main__":
    import unittest

    unittest.main()
