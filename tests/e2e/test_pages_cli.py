"""linovra-convert --all-pages: every page of a multi-page TIFF and every
frame of an animated GIF, into one document for the writers that hold
several pages (read back with qpdf, poppler and Ghostscript) and into one
file per page for the others; each page converts as the same picture given
on its own would."""
import json
import os
import subprocess

import numpy as np
from PIL import Image, ImageDraw, ImageSequence

from e2e_support import CONVERT, TempFolderTest, iou, run, scan_like

SIZES = ((180, 130), (130, 180), (160, 160))


def pages():
    """Three different drawings of three sizes."""
    drawn = []
    for i, size in enumerate(SIZES):
        image = scan_like(*size)
        ImageDraw.Draw(image).rectangle((10 + 20 * i, 100, 40 + 20 * i, 120), fill=20)
        drawn.append(image)
    return drawn


def animation():
    """Frames that change only in part, so that the file stores the later
    frames as smaller pictures drawn over the earlier ones."""
    base = scan_like(200, 150)
    frames = [base]
    for i in range(1, 4):
        frame = frames[-1].copy()
        ImageDraw.Draw(frame).ellipse((20 + 40 * i, 90, 50 + 40 * i, 120), fill=10)
        frames.append(frame)
    return frames


class AllPages(TempFolderTest):
    def alone(self, image, name, *options):
        """The drawing and prepared raster of one picture converted on its own."""
        out = self.path("alone-" + name)
        os.makedirs(out, exist_ok=True)
        path = os.path.join(out, name + ".png")
        image.save(path)
        prepared = os.path.join(out, name + ".prepared.bmp")
        run([CONVERT, "-q", "-o", out, "--save-prepared", prepared, *options, path], check=0)
        return os.path.join(out, name + ".svg"), prepared

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_tiff_pages_to_files_of_their_own(self):
        tiff = self.path("scan.tif")
        first, *rest = pages()
        first.save(tiff, save_all=True, append_images=rest, compression="tiff_lzw")
        out = self.path("out")
        report = self.path("report.jsonl")
        run([CONVERT, "-q", "--all-pages", "-o", out, "--report", report, tiff], check=0)
        self.assertEqual(sorted(os.listdir(out)), ["scan-1.svg", "scan-2.svg", "scan-3.svg"])
        for number, page in enumerate(pages(), 1):
            with self.subTest(page=number):
                svg, prepared = self.alone(page, f"page{number}")
                self.assertEqual(self.read(os.path.join(out, f"scan-{number}.svg")), self.read(svg))
        (line,) = [json.loads(l) for l in open(report)]
        self.assertEqual((line["status"], line["pages"], line["output"]), ("ok", 3, os.path.join(out, "scan-1.svg")))

        # Without the option, the first page as ever; a second run with
        # --skip-existing passes the input by.
        run([CONVERT, "-q", "-o", self.path("first"), tiff], check=0)
        self.assertEqual(os.listdir(self.path("first")), ["scan.svg"])
        self.assertEqual(self.read(self.path("first", "scan.svg")), self.read(os.path.join(out, "scan-1.svg")))
        run([CONVERT, "-q", "--all-pages", "--skip-existing", "-o", out, "--report", report, tiff], check=0)
        self.assertEqual(json.loads(open(report).readlines()[-1])["status"], "skipped")

    def test_tiff_pages_in_one_pdf_and_one_postscript_document(self):
        tiff = self.path("scan.tif")
        first, *rest = pages()
        first.save(tiff, save_all=True, append_images=rest)
        prepared = [self.alone(page, f"page{n}")[1] for n, page in enumerate(pages(), 1)]
        run([CONVERT, "-q", "--all-pages", "-f", "pdf", tiff], check=0)
        pdf = self.path("scan.pdf")
        run(["qpdf", "--check", pdf], check=0)
        info = run(["pdfinfo", pdf], check=0).stdout
        self.assertRegex(info, r"Pages:\s+3\n")
        for number, (width, height) in enumerate(SIZES, 1):
            with self.subTest(page=number):
                png = self.path(f"pdf-{number}")
                run(["pdftoppm", "-r", "72", "-gray", "-png", "-singlefile", "-f", str(number), "-l", str(number),
                     pdf, png], check=0)
                self.assertEqual(Image.open(png + ".png").size, (width, height))
                self.assertGreater(iou(png + ".png", prepared[number - 1]), 0.95)

        run([CONVERT, "-q", "--all-pages", "-f", "ps", tiff], check=0)
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r20",
             f"-sOutputFile={self.path('ps-%d.png')}", self.path("scan.ps")], check=0)
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if n.startswith("ps-")),
                         ["ps-1.png", "ps-2.png", "ps-3.png"])

    def test_colour_pages_in_one_pdf_as_each_page_alone(self):
        tiff = self.path("colour.tif")
        drawn = [scan_like(*size, colour=True) for size in SIZES]
        drawn[0].save(tiff, save_all=True, append_images=drawn[1:])
        for options in (["-c", "16"], ["-c", "auto:6"]):
            with self.subTest(options=options):
                out = self.path("out" + options[1].replace(":", ""))
                run([CONVERT, "-q", "--all-pages", "-f", "pdf", "-o", out, *options, tiff], check=0)
                pdf = os.path.join(out, "colour.pdf")
                run(["qpdf", "--check", pdf], check=0)
                self.assertRegex(run(["pdfinfo", pdf], check=0).stdout, r"Pages:\s+3\n")
                for number, page in enumerate(drawn, 1):
                    alone = os.path.join(out, f"alone{number}")
                    os.makedirs(alone)
                    page.save(os.path.join(alone, "page.png"))
                    run([CONVERT, "-q", "-f", "pdf", "-o", alone, *options, os.path.join(alone, "page.png")], check=0)
                    rendered = []
                    for source, first in ((pdf, number), (os.path.join(alone, "page.pdf"), 1)):
                        png = os.path.join(alone, f"render-{len(rendered)}")
                        run(["pdftoppm", "-r", "72", "-png", "-singlefile", "-f", str(first), "-l", str(first),
                             source, png], check=0)
                        rendered.append(np.asarray(Image.open(png + ".png").convert("RGB")))
                    np.testing.assert_array_equal(rendered[0], rendered[1])

    def test_gif_frames_as_the_animation_shows_them(self):
        gif = self.path("moving.gif")
        frames = animation()
        frames[0].save(gif, save_all=True, append_images=frames[1:], duration=100, loop=0)
        with Image.open(gif) as stored:
            shown = [frame.convert("RGB") for frame in ImageSequence.Iterator(stored)]
            self.assertEqual(len(shown), 4)
        # The file holds later frames as pieces; what a reader shows is whole.
        out = self.path("out")
        run([CONVERT, "-q", "--all-pages", "-o", out, gif], check=0)
        self.assertEqual(sorted(os.listdir(out)), [f"moving-{n}.svg" for n in range(1, 5)])
        for number, frame in enumerate(shown, 1):
            with self.subTest(frame=number):
                svg, _ = self.alone(frame, f"frame{number}")
                self.assertEqual(self.read(os.path.join(out, f"moving-{number}.svg")), self.read(svg))

    def test_all_pages_through_standard_streams(self):
        tiff = self.path("scan.tif")
        first, *rest = pages()
        first.save(tiff, save_all=True, append_images=rest)
        with open(tiff, "rb") as f:
            data = f.read()
        result = subprocess.run([CONVERT, "--all-pages", "-f", "pdf", "-o", "-", "-"], input=data, capture_output=True)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(self.path("piped.pdf"), "wb") as f:
            f.write(result.stdout)
        run(["qpdf", "--check", self.path("piped.pdf")], check=0)
        self.assertRegex(run(["pdfinfo", self.path("piped.pdf")], check=0).stdout, r"Pages:\s+3\n")

    def test_usage_errors(self):
        tiff = self.path("scan.tif")
        pages()[0].save(tiff)
        for args in (["--all-pages", "-o", "-", tiff], ["--all-pages", "--save-prepared", self.path("p.bmp"), tiff]):
            with self.subTest(args=args):
                self.assertIn("--all-pages", run([CONVERT, *args], check=2).stderr)


if __name__ == "__main__":
    import unittest

    unittest.main()
