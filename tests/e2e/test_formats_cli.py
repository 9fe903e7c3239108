"""Every writer from the command line, each output opened by a real reader of
its format and its pixels compared with the prepared raster that was traced."""
import os
import subprocess

from PIL import Image

from e2e_support import CONVERT, TempFolderTest, iou, run, scan_like

WRITERS_TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "writers")
PYTHON = "/usr/bin/python3"
PAPER = (612, 792)


def fitted_on_paper(width, height):
    """Where the fixed-page writers put a drawing with the default settings:
    scaled into 468 x 648 points and centred on the 612 x 792 page."""
    factor = min((PAPER[0] - 144) / width, (PAPER[1] - 144) / height)
    left = (PAPER[0] - width * factor) / 2
    bottom = (PAPER[1] - height * factor) / 2
    return factor, left, bottom


# A raster whose fitting factor is 2: the page renders at 36 dpi to exactly
# 306 x 396 pixels, one pixel per raster pixel, so no renderer rounds.
FIXED_PAGE_RASTER = (234, 162)


def render_page_region(command, png, width, height):
    """Renders a page at the resolution that makes one raster pixel one device
    pixel and crops the drawing out of it."""
    factor, left, bottom = fitted_on_paper(width, height)
    dpi = 72 / factor
    page = png + ".page.png"
    run(command(dpi, page), check=0)
    top = round((PAPER[1] - bottom) / factor - height)
    with Image.open(page) as image:
        image.crop((round(left / factor), top, round(left / factor) + width, top + height)).save(png)


class EveryWriterFromTheCommandLine(TempFolderTest):
    def convert(self, writer, extension, image_size=(240, 180)):
        image = self.path("drawing.png")
        scan_like(*image_size).save(image)
        prepared = self.path("prepared.bmp")
        run([CONVERT, "-q", "-f", writer, "--save-prepared", prepared, image], check=0)
        output = self.path("drawing" + extension)
        self.assertTrue(os.path.getsize(output) > 0)
        return output, prepared, image_size

    def assert_matches(self, render, prepared, at_least):
        self.assertGreater(iou(render, prepared), at_least)

    def test_svg_and_gimppath(self):
        for writer in ("svg", "gimppath"):
            with self.subTest(writer=writer):
                svg, prepared, (w, h) = self.convert(writer, ".svg")
                png = self.path(writer + ".png")
                run(["rsvg-convert", "-w", str(w), "-h", str(h), "-b", "white", "-o", png, svg], check=0)
                self.assert_matches(png, prepared, 0.95)

    def test_eps(self):
        eps, prepared, (w, h) = self.convert("eps", ".eps")
        png = self.path("eps.png")
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dGraphicsAlphaBits=4", "-sDEVICE=pnggray", "-r72",
             f"-g{w}x{h}", "-dEPSCrop", f"-sOutputFile={png}", eps], check=0)
        self.assert_matches(png, prepared, 0.95)

    def test_postscript_on_its_page(self):
        ps, prepared, (w, h) = self.convert("ps", ".ps", FIXED_PAGE_RASTER)
        png = self.path("ps.png")
        render_page_region(lambda dpi, page: ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dGraphicsAlphaBits=4",
                                              "-sDEVICE=pnggray", "-sPAPERSIZE=letter", f"-r{dpi:g}",
                                              f"-sOutputFile={page}", ps],
                           png, w, h)
        self.assert_matches(png, prepared, 0.93)

    def test_pdf_and_pdfpage(self):
        """qpdf checks the structure; poppler renders the pages."""
        pdf, prepared, (w, h) = self.convert("pdf", ".pdf")
        run(["qpdf", "--check", pdf], check=0)
        png = self.path("pdf")
        run(["pdftoppm", "-r", "72", "-gray", "-png", "-singlefile", pdf, png], check=0)
        self.assert_matches(png + ".png", prepared, 0.95)

        page, prepared, (w, h) = self.convert("pdfpage", ".pdf", FIXED_PAGE_RASTER)
        run(["qpdf", "--check", page], check=0)
        png = self.path("pdfpage.png")
        render_page_region(lambda dpi, out: ["pdftoppm", "-r", f"{dpi:.6f}", "-gray", "-png", "-singlefile",
                                             page, out[: -len(".png")]], png, w, h)
        self.assert_matches(png, prepared, 0.93)

    def test_dxf(self):
        dxf, prepared, (w, h) = self.convert("dxf", ".dxf")
        png = self.path("dxf.png")
        run([PYTHON, os.path.join(WRITERS_TESTS, "read_dxf.py"), dxf, "--raster", str(w), str(h), png], check=0)
        self.assert_matches(png, prepared, 0.95)

    def test_geojson(self):
        json_file, prepared, (w, h) = self.convert("geojson", ".json")
        png = self.path("geojson.png")
        run([PYTHON, os.path.join(WRITERS_TESTS, "read_geojson.py"), json_file, "--raster", str(w), str(h), png],
            check=0)
        self.assert_matches(png, prepared, 0.95)

    def test_pgm(self):
        pgm, prepared, _ = self.convert("pgm", ".pgm")
        # The gamma lightens the edge cells, so fewer stay below mid-grey.
        self.assert_matches(pgm, prepared, 0.93)

    def test_xfig(self):
        fig, prepared, (w, h) = self.convert("xfig", ".fig")
        factor, left, bottom = fitted_on_paper(w, h)
        png = self.path("fig.png")
        # render_fig.py crops in points; compare at that scale.
        top = PAPER[1] - bottom - h * factor
        run([PYTHON, os.path.join(WRITERS_TESTS, "render_fig.py"), fig, png, str(round(left)), str(round(top)),
             str(round(w * factor)), str(round(h * factor))], check=0)
        Image.open(png).resize((w, h), Image.BILINEAR).save(png)
        self.assert_matches(png, prepared, 0.85)


class MultiPage(TempFolderTest):
    def test_ps_document_of_three_concatenated_rasters(self):
        """Three PBM rasters in one stream through the tracing run: three pages."""
        frames = []
        for i, size in enumerate(((120, 90), (90, 120), (100, 100))):
            image = scan_like(*size).point(lambda v: 0 if v < 128 else 255).convert("1")
            path = self.path(f"page{i}.pbm")
            image.save(path)
            frames.append(path)
        stream = self.path("three.pbm")
        with open(stream, "wb") as out:
            for frame in frames:
                with open(frame, "rb") as f:
                    out.write(f.read())
        result = subprocess.run([os.environ["LINOVRA_TRACE_STREAM"], "ps", stream, self.path("three.ps")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("three.ps"), "rb") as f:
            text = f.read().decode("latin-1")
        self.assertIn("%%Pages: (atend)", text)
        for page in (1, 2, 3):
            self.assertIn(f"%%Page: {page} {page}\n", text)
        self.assertIn("%%Trailer\n%%Pages: 3\n%%EOF\n", text)
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r36",
             f"-sOutputFile={self.path('page%d.png')}", self.path("three.ps")], check=0)
        for page in (1, 2, 3):
            self.assertTrue(os.path.exists(self.path(f"page{page}.png")))
        self.assertFalse(os.path.exists(self.path("page4.png")))


if __name__ == "__main__":
    import unittest

    unittest.main()
