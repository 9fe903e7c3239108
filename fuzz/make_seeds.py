"""Writes the seed corpora of the fuzz targets: the image kit's sample set
(every variant each decoder reads, written by tests/imaging/make_samples.py),
compressed and colour TIFFs, further JPEGs, plain and raw PNM images and
the readers' own fixtures for the raster readers.

usage: make_seeds.py OUTDIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

TARGETS = {
    "fuzz_load": (".bmp", ".jpg", ".gif", ".png", ".tif"),
    "fuzz_convert": (".bmp", ".jpg", ".gif", ".png", ".tif"),
    "fuzz_bmp": (".bmp",),
    "fuzz_jpeg": (".jpg",),
    "fuzz_gif": (".gif",),
    "fuzz_png": (".png",),
    "fuzz_tiff": (".tif",),
    "fuzz_raster_bw": (".bmp", ".pbm", ".pgm", ".ppm"),
    "fuzz_raster_index": (".bmp", ".pbm", ".pgm", ".ppm"),
}


def extra_tiffs(folder):
    """TIFF variants the sample set writes uncompressed only."""
    picture = Image.new("RGB", (19, 11))
    for y in range(11):
        for x in range(19):
            picture.putpixel((x, y), (x * 13 % 256, y * 23 % 256, (x + y) * 7 % 256))
    for compression in ("tiff_lzw", "tiff_adobe_deflate", "packbits", "jpeg"):
        picture.save(os.path.join(folder, f"tiff-rgb-{compression}.tif"), "TIFF", compression=compression)
    picture.convert("RGBA").save(os.path.join(folder, "tiff-rgba-lzw.tif"), "TIFF", compression="tiff_lzw")
    picture.convert("CMYK").save(os.path.join(folder, "tiff-cmyk.tif"), "TIFF")
    picture.convert("1").save(os.path.join(folder, "tiff-bilevel-g4.tif"), "TIFF", compression="group4")
    picture.convert("L").save(os.path.join(folder, "tiff-grey-lzw-tiled.tif"), "TIFF", compression="tiff_lzw",
                              tile=(16, 16))


def extra_jpegs(folder):
    """JPEG variants beside the sample set's."""
    picture = Image.new("RGB", (37, 21))
    for y in range(21):
        for x in range(37):
            picture.putpixel((x, y), (x * 7 % 256, y * 12 % 256, (x * y) % 256))
    picture.save(os.path.join(folder, "jpeg-progressive.jpg"), "JPEG", progressive=True, quality=80)
    picture.save(os.path.join(folder, "jpeg-420.jpg"), "JPEG", subsampling=2, quality=60)
    picture.convert("L").save(os.path.join(folder, "jpeg-grey-progressive.jpg"), "JPEG", progressive=True)
    picture.convert("CMYK").save(os.path.join(folder, "jpeg-cmyk.jpg"), "JPEG")


def pnms(folder):
    rows = [[(x * 3 + y * 5) % 7 for x in range(11)] for y in range(5)]
    plain_bits = "\n".join(" ".join("1" if v < 3 else "0" for v in row) for row in rows)
    with open(os.path.join(folder, "plain.pbm"), "w") as out:
        out.write("P1\n# comment\n11 5\n" + plain_bits + "\n")
    with open(os.path.join(folder, "plain.pgm"), "w") as out:
        out.write("P2\n11 5\n6\n" + "\n".join(" ".join(str(v) for v in row) for row in rows) + "\n")
    with open(os.path.join(folder, "plain.ppm"), "w") as out:
        out.write("P3\n11 5\n6\n" + "\n".join(" ".join(f"{v} {6 - v} {v}" for v in row) for row in rows) + "\n")
    picture = Image.new("L", (11, 5))
    for y, row in enumerate(rows):
        for x, v in enumerate(row):
            picture.putpixel((x, y), v * 40)
    picture.convert("1").save(os.path.join(folder, "raw.pbm"))
    picture.save(os.path.join(folder, "raw.pgm"))
    picture.convert("RGB").save(os.path.join(folder, "raw.ppm"))
    with open(os.path.join(folder, "raw-16bit.pgm"), "wb") as out:
        out.write(b"P5\n11 5\n1000\n" + bytes(v * 37 % 256 for v in range(11 * 5 * 2)))
    # Two images in one stream, as the readers accept.
    with open(os.path.join(folder, "raw.pgm"), "rb") as single, open(os.path.join(folder, "two.pgm"), "wb") as out:
        data = single.read()
        out.write(data + data)


def main():
    out = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "imaging", "make_samples.py"), work], check=True,
                       stdout=subprocess.DEVNULL)
        extra_tiffs(work)
        extra_jpegs(work)
        pnms(work)
        readers = os.path.join(ROOT, "tests", "fixtures", "readers")
        for name in os.listdir(readers):
            shutil.copy(os.path.join(readers, name), work)
        files = sorted(os.listdir(work))
        for target, extensions in TARGETS.items():
            folder = os.path.join(out, target)
            os.makedirs(folder, exist_ok=True)
            for name in files:
                if name.endswith(extensions):
                    shutil.copy(os.path.join(work, name), folder)


if __name__ == "__main__":
    main()
