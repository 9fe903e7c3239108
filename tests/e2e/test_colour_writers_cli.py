"""linovra-convert in both colour modes, and as a planar map, with every writer, each output read
back by a real reader of its format (pdftoppm and Ghostscript for PDF,
Ghostscript for PostScript and EPS, Shapely for GeoJSON, fig2dev for XFig,
netpbm for PGM, rsvg-convert for SVG). Away from the outlines, where no
renderer blends two colours, each rendered pixel must show the colour the
prepared raster has there; the fraction that does is printed per writer."""
import os
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw

from e2e_support import CONVERT, TempFolderTest, run
from test_formats_cli import FIXED_PAGE_RASTER, fitted_on_paper, render_page_region

WRITERS_TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "writers")
PYTHON = "/usr/bin/python3"
# Fits the Letter page at a factor of 2: the fixed-page writers render one
# raster pixel to one device pixel at 36 dpi.
WIDTH, HEIGHT = FIXED_PAGE_RASTER
GAMMA = 2.2


def colour_drawing():
    """Pure colours on white (each lands on an entry of the 16-colour
    palette): a disc, a ring whose hole holds a shape of another colour, a
    bar, a triangle, a black stroke, and a grey ramp for the grey levels of
    the 256-colour mode."""
    image = Image.new("RGB", (WIDTH, HEIGHT), (255, 255, 255))
    d = ImageDraw.Draw(image)
    d.ellipse((10, 10, 80, 80), fill=(255, 0, 0))
    d.ellipse((100, 12, 180, 92), fill=(255, 255, 0))
    d.ellipse((118, 30, 162, 74), fill=(255, 255, 255))
    d.ellipse((130, 42, 150, 62), fill=(0, 0, 255))
    d.rectangle((14, 100, 110, 140), fill=(0, 255, 0))
    d.polygon([(130, 150), (170, 104), (210, 150)], fill=(0, 0, 255))
    d.line((12, 154, 220, 96), fill=(0, 0, 0), width=9)
    for i in range(8):
        d.rectangle((190 + 5 * i, 8, 194 + 5 * i, 80), fill=(32 * i,) * 3)
    return image


def gamma_table(gamma):
    i = np.arange(256, dtype=np.float64)
    table = np.floor(255 * np.exp(np.log(np.maximum(i, 1) / 255) / gamma) + 0.5)
    table[0] = 0
    return table.astype(np.int32)


def away_from_outlines(raster):
    """Pixels whose 5 x 5 neighbourhood in the raster has one colour."""
    height, width = raster.shape[:2]
    same = np.ones((height, width), bool)
    padded = np.pad(raster, ((2, 2), (2, 2), (0, 0)), mode="edge")
    for dy in range(5):
        for dx in range(5):
            same &= np.all(padded[dy:dy + height, dx:dx + width] == raster, axis=2)
    return same


def rgb(path):
    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"), dtype=np.int32)


class ColourLayersInEveryWriter(TempFolderTest):
    fractions = {}

    @classmethod
    def tearDownClass(cls):
        print("\nfraction of pixels away from outlines in the raster's own colour:", file=sys.stderr)
        for key in sorted(cls.fractions):
            print(f"  {key[0]:>9}  {key[1]:<18} {cls.fractions[key]:.4f}", file=sys.stderr)

    def convert(self, mode, writer, extension):
        source = self.path("drawing.png")
        colour_drawing().save(source)
        prepared = self.path(f"prepared-{mode}.bmp")
        colours, _, layers = mode.partition(" ")
        options = ["-c", colours] + (["--layers", layers] if layers else [])
        run([CONVERT, "-q", *options, "-f", writer, "--save-prepared", prepared, source], check=0)
        output = self.path("drawing" + extension)
        self.assertGreater(os.path.getsize(output), 0)
        return output, rgb(prepared)

    def assert_colours(self, mode, reader, rendered, prepared, least, tolerance=6):
        self.assertEqual(rendered.shape, prepared.shape)
        interior = away_from_outlines(prepared)
        matched = interior & np.all(np.abs(rendered - prepared) <= tolerance, axis=2)
        fraction = np.count_nonzero(matched) / np.count_nonzero(interior)
        self.fractions[(mode, reader)] = fraction
        self.assertGreater(fraction, least, reader)

    def render_fixed_page(self, command, name):
        png = self.path(name + ".png")
        render_page_region(command, png, WIDTH, HEIGHT)
        return rgb(png)

    def each_mode(self):
        for mode in ("16", "256", "16 planar"):
            with self.subTest(mode=mode):
                yield mode

    def test_pdf_and_pdfpage(self):
        for mode in self.each_mode():
            pdf, prepared = self.convert(mode, "pdf", ".pdf")
            run(["qpdf", "--check", pdf], check=0)
            png = self.path("pdf")
            run(["pdftoppm", "-r", "72", "-png", "-singlefile", pdf, png], check=0)
            self.assert_colours(mode, "pdf (pdftoppm)", rgb(png + ".png"), prepared, 0.99)
            run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72",
                 f"-sOutputFile={png}.gs.png", pdf], check=0)
            self.assert_colours(mode, "pdf (gs)", rgb(png + ".gs.png"), prepared, 0.99)

            page, prepared = self.convert(mode, "pdfpage", ".pdf")
            run(["qpdf", "--check", page], check=0)
            rendered = self.render_fixed_page(
                lambda dpi, out: ["pdftoppm", "-r", f"{dpi:.6f}", "-png", "-singlefile", page, out[: -len(".png")]],
                "pdfpage")
            self.assert_colours(mode, "pdfpage (pdftoppm)", rendered, prepared, 0.99)

    def test_postscript_and_eps(self):
        for mode in self.each_mode():
            ps, prepared = self.convert(mode, "ps", ".ps")
            rendered = self.render_fixed_page(
                lambda dpi, page: ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                   "-sPAPERSIZE=letter", f"-r{dpi:g}", f"-sOutputFile={page}", ps], "ps")
            self.assert_colours(mode, "ps (gs)", rendered, prepared, 0.99)

            eps, prepared = self.convert(mode, "eps", ".eps")
            png = self.path("eps.png")
            run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72", f"-g{WIDTH}x{HEIGHT}",
                 "-dEPSCrop", f"-sOutputFile={png}", eps], check=0)
            self.assert_colours(mode, "eps (gs)", rgb(png), prepared, 0.99)

    def test_geojson(self):
        for mode in self.each_mode():
            json_file, prepared = self.convert(mode, "geojson", ".json")
            png = self.path("geojson.png")
            summary = run([PYTHON, os.path.join(WRITERS_TESTS, "read_geojson.py"), json_file, "--raster", str(WIDTH),
                           str(HEIGHT), png], check=0).stdout
            fills = int(summary.split("\nfills ")[1].split()[0])
            colours = {tuple(c) for c in prepared.reshape(-1, 3)}
            if mode.startswith("16"):
                self.assertEqual(fills, len(colours), "one fill per colour of the raster")
            else:
                # White is index 255, never traced; a level found only in
                # specks too small to trace has no layer either.
                self.assertTrue(8 < fills < len(colours), summary)
            self.assert_colours(mode, "geojson (shapely)", rgb(png), prepared, 0.99)

    def test_xfig(self):
        for mode in self.each_mode():
            fig, prepared = self.convert(mode, "xfig", ".fig")
            factor, left, bottom = fitted_on_paper(WIDTH, HEIGHT)
            png = self.path("fig.png")
            top = 792 - bottom - HEIGHT * factor
            run([PYTHON, os.path.join(WRITERS_TESTS, "render_fig.py"), fig, png, str(round(left)), str(round(top)),
                 str(round(WIDTH * factor)), str(round(HEIGHT * factor)), "--colour"], check=0)
            with Image.open(png) as page:
                rendered = np.asarray(page.convert("RGB").resize((WIDTH, HEIGHT), Image.BOX), dtype=np.int32)
            self.assert_colours(mode, "xfig (fig2dev)", rendered, prepared, 0.97)

    def test_pgm(self):
        """Each layer in the grey of its colour, through the writer's gamma."""
        table = gamma_table(GAMMA)
        for mode in self.each_mode():
            pgm, prepared = self.convert(mode, "pgm", ".pgm")
            self.assertEqual(run(["pamfile", pgm], check=0).stdout.split(":", 1)[1].split(),
                             ["PGM", "raw,", str(WIDTH), "by", str(HEIGHT), "maxval", "255"])
            png = self.path("pgm.png")
            with open(png, "wb") as out:
                subprocess.run(["pnmtopng", pgm], stdout=out, check=True)
            with Image.open(png) as image:
                grey = np.asarray(image, dtype=np.int32)
            luminance = (299 * prepared[..., 0] + 587 * prepared[..., 1] + 114 * prepared[..., 2]) // 1000
            expected = table[luminance]
            self.assert_colours(mode, "pgm (netpbm)", np.repeat(grey[..., None], 3, axis=2),
                                np.repeat(expected[..., None], 3, axis=2), 0.99, tolerance=1)

    def test_svg(self):
        for mode in self.each_mode():
            svg, prepared = self.convert(mode, "svg", ".svg")
            png = self.path("svg.png")
            run(["rsvg-convert", "-w", str(WIDTH), "-h", str(HEIGHT), "-b", "white", "-o", png, svg], check=0)
            self.assert_colours(mode, "svg (rsvg)", rgb(png), prepared, 0.99)


if __name__ == "__main__":
    import unittest

    unittest.main()
