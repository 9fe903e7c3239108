"""Transparent backgrounds: a fitted palette and stacked layers leave the
transparent pixels of every format that carries them out of the drawing
(rendered with rsvg-convert on a transparent page), --background paints
them over a colour as the standard modes always do, and the prepared
raster marks them."""
import os
import struct

import numpy as np
from PIL import Image, ImageDraw, ImageSequence

from e2e_support import CONVERT, TempFolderTest, run

SIZE = (120, 90)
BLUE, ORANGE, GREEN = (20, 50, 120), (240, 130, 20), (30, 140, 60)
CLEAR = (0, 0, 0, 0)


def picture():
    """Three flat colours on a transparent background that also shows
    through a hole in the ring; every pixel fully opaque or fully clear."""
    image = Image.new("RGBA", SIZE, CLEAR)
    d = ImageDraw.Draw(image)
    d.ellipse((8, 8, 78, 78), fill=BLUE + (255,))
    d.ellipse((28, 28, 58, 58), fill=CLEAR)
    d.rectangle((70, 20, 112, 72), fill=ORANGE + (255,))
    d.rectangle((80, 32, 102, 60), fill=GREEN + (255,))
    return image


def as_palette(image):
    """The picture as palette indexes, index 0 the clear one."""
    colours = [CLEAR[:3], BLUE, ORANGE, GREEN]
    rgba = np.asarray(image)
    indexes = np.zeros(rgba.shape[:2], np.uint8)
    for i, colour in enumerate(colours[1:], 1):
        indexes[(rgba[:, :, 3] == 255) & np.all(rgba[:, :, :3] == colour, axis=2)] = i
    palette = Image.fromarray(indexes, "P")
    palette.putpalette([v for c in colours for v in c])
    return palette


def bmp_with_alpha_mask(image):
    """A 32-bit BMP with a version 5 header whose alpha mask holds the alpha."""
    rgba = np.asarray(image)
    rows = np.ascontiguousarray(rgba[::-1][:, :, [2, 1, 0, 3]]).tobytes()
    width, height = image.size
    info = struct.pack("<IiiHHIIiiII", 124, width, height, 1, 32, 3, len(rows), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0xff0000, 0xff00, 0xff, 0xff000000) + b"\0" * (124 - 56)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + rows


def flattened(image, background=(255, 255, 255)):
    """The picture painted over a colour, as the converter paints it."""
    rgba = np.asarray(image).astype(np.int64)
    alpha = rgba[:, :, 3:]
    rgb = (rgba[:, :, :3] * alpha + np.array(background) * (255 - alpha) + 127) // 255
    return Image.fromarray(rgb.astype(np.uint8), "RGB")


def spread(mask):
    """Pixels next to a pixel of the mask, or on it."""
    height, width = mask.shape
    padded = np.pad(mask, 1)
    result = np.zeros(mask.shape, bool)
    for dy in range(3):
        for dx in range(3):
            result |= padded[dy:dy + height, dx:dx + width]
    return result


def interior(colours):
    """Pixels whose neighbours all have their colour."""
    height, width = colours.shape[:2]
    padded = np.pad(colours, ((1, 1), (1, 1), (0, 0)), mode="edge")
    same = np.ones((height, width), bool)
    for dy in range(3):
        for dx in range(3):
            same &= np.all(padded[dy:dy + height, dx:dx + width] == colours, axis=2)
    return same


def read(path):
    with open(path, "rb") as f:
        return f.read()


class TransparentBackgrounds(TempFolderTest):
    def convert(self, source, *options, name="out"):
        out = self.path(name)
        run([CONVERT, "-q", "-o", out, *options, source], check=0)
        stem = os.path.splitext(os.path.basename(source))[0]
        return os.path.join(out, stem + ".svg")

    def rendered(self, svg, *options):
        png = svg + ".png"
        run(["rsvg-convert", "-w", str(SIZE[0]), "-h", str(SIZE[1]), *options, "-o", png, svg], check=0)
        with Image.open(png) as image:
            return np.asarray(image.convert("RGBA"), dtype=np.int32)

    def assert_transparency_kept(self, svg, image, prepared=None):
        """Transparent pixels away from the shapes stay clear; opaque pixels
        away from the transparency and from other colours are covered in
        their colour (the prepared raster's, when given)."""
        wanted = np.asarray(image, dtype=np.int32)
        opaque = wanted[:, :, 3] == 255
        if prepared:
            with Image.open(prepared) as raster:
                wanted[:, :, :3] = np.asarray(raster.convert("RGB"))
        drawn = self.rendered(svg)
        clear_but_covered = ~spread(opaque) & (drawn[:, :, 3] > 0)
        self.assertEqual(np.count_nonzero(clear_but_covered), 0,
                         f"covered at {list(zip(*np.nonzero(clear_but_covered)))[:5]}")
        inside = interior(wanted) & opaque
        off = inside & ((drawn[:, :, 3] < 255) | (np.abs(drawn[:, :, :3] - wanted[:, :, :3]).max(axis=2) > 8))
        self.assertEqual(np.count_nonzero(off), 0, f"not covered in colour at {list(zip(*np.nonzero(off)))[:5]}")

    def test_every_format_that_carries_transparency_gives_the_same_drawing(self):
        image = picture()
        palette = as_palette(image)
        sources = {"rgba.png": lambda p: image.save(p), "trns.png": lambda p: palette.save(p, transparency=0),
                   "transparent.gif": lambda p: palette.save(p, transparency=0), "rgba.tif": lambda p: image.save(p)}
        for name, save in sources.items():
            save(self.path(name))
        with open(self.path("alpha-mask.bmp"), "wb") as f:
            f.write(bmp_with_alpha_mask(image))
        drawings = {name: read(self.convert(self.path(name), "-c", "auto", name=name + "-out"))
                    for name in [*sources, "alpha-mask.bmp"]}
        for name, drawing in drawings.items():
            with self.subTest(source=name):
                self.assertEqual(drawing, drawings["rgba.png"])
        self.assert_transparency_kept(self.convert(self.path("rgba.png"), "-c", "auto"), image)

    def test_a_small_icon_in_pixel_steps_keeps_its_notch_clear(self):
        """A 40-pixel diamond in one-pixel steps, a light band inside a dark
        rim, a notch two pixels wide cut into its top: rendered at its size,
        every transparent pixel stays less than half covered, at the notch's
        end too, where layers traced each on its own bridged it, and at most
        1 % of the opaque ones are not (the one-pixel horns beside the notch
        may lose their tips)."""
        y, x = np.mgrid[0:40, 0:40]
        distance = np.abs(x - 19.5) + np.abs(y - 19.5)
        pixels = np.zeros((40, 40, 4), np.uint8)
        pixels[distance <= 17] = (40, 40, 40, 255)
        pixels[distance <= 13] = (200, 200, 200, 255)
        pixels[distance <= 8] = (40, 40, 40, 255)
        pixels[(np.abs(x - 19.5) < 1.5) & (y < 12)] = 0
        source = self.path("icon.png")
        Image.fromarray(pixels, "RGBA").save(source)
        svg = self.convert(source, "-c", "auto")
        png = self.path("icon-rendered.png")
        run(["rsvg-convert", "-w", "40", "-h", "40", "-o", png, svg], check=0)
        with Image.open(png) as image:
            covered = np.asarray(image.convert("RGBA"))[:, :, 3] >= 128
        opaque = pixels[:, :, 3] == 255
        self.assertEqual(list(zip(*np.nonzero(covered & ~opaque))), [])
        self.assertLessEqual(np.count_nonzero(opaque & ~covered), np.count_nonzero(opaque) // 100)

    def test_stacked_and_separate_layers_of_every_palette(self):
        image = picture()
        source = self.path("picture.png")
        image.save(source)
        for options in (["-c", "auto:2"], ["-c", "auto:256"], ["-c", "auto", "--layers", "separate"],
                        ["-c", "16", "--layers", "stacked"], ["-c", "256", "--layers", "stacked"]):
            with self.subTest(options=options):
                prepared = self.path("-".join(options) + ".bmp")
                svg = self.convert(source, "--save-prepared", prepared, *options, name="-".join(options))
                self.assert_transparency_kept(svg, image, prepared)

    def test_background_paints_over_a_colour_as_the_standard_modes_do(self):
        image = picture()
        source = self.path("picture.png")
        image.save(source)
        white = self.path("white.png")
        flattened(image).save(white)
        navy = self.path("navy.png")
        flattened(image, (32, 64, 128)).save(navy)
        cases = [(["-c", "auto", "--background", "white"], white), (["-c", "auto", "--background", "#204080"], navy),
                 (["-c", "16", "--layers", "stacked", "--background", "#FFFFFF"], white),
                 (["-c", "16"], white), (["-c", "256"], white), ([], white), (["-c", "16", "-f", "pdf"], white)]
        for options, painted in cases:
            with self.subTest(options=options):
                tag = "-".join(options).replace("#", "") or "bw"
                out = self.path(tag)
                run([CONVERT, "-q", "-o", out, *options, source], check=0)
                run([CONVERT, "-q", "-o", os.path.join(out, "painted"), *options, painted], check=0)
                (drawing,) = [n for n in os.listdir(out) if n != "painted"]
                (expected,) = os.listdir(os.path.join(out, "painted"))
                self.assertEqual(read(os.path.join(out, drawing)), read(os.path.join(out, "painted", expected)))
        result = run([CONVERT, "--background", "red", source], check=2)
        self.assertIn("invalid value 'red' for --background (allowed: white or #rrggbb)", result.stderr)

    def test_the_prepared_raster_marks_transparent_pixels(self):
        image = picture()
        source = self.path("picture.png")
        image.save(source)
        for options, entry in ((["-c", "auto"], 3), (["-c", "16", "--layers", "stacked"], 16),
                               (["-c", "256", "--layers", "stacked"], 255)):
            with self.subTest(options=options):
                prepared = self.path("prepared.bmp")
                run([CONVERT, "-q", "-o", self.path("out"), "--save-prepared", prepared, *options, source], check=0)
                data = read(prepared)
                header_end = 14 + struct.unpack_from("<I", data, 14)[0]
                marked = [i for i in range((struct.unpack_from("<I", data, 10)[0] - header_end) // 4)
                          if data[header_end + 4 * i + 3] == 255]
                self.assertEqual(marked, [entry])
                with Image.open(prepared) as raster:
                    indexes = np.asarray(raster)
                self.assertTrue(np.array_equal(indexes == entry, np.asarray(image)[:, :, 3] == 0))

    def test_every_frame_of_a_transparent_animation_as_the_frame_alone(self):
        frames = []
        for i in range(3):
            frame = picture()
            ImageDraw.Draw(frame).ellipse((20 + 15 * i, 62, 34 + 15 * i, 76), fill=GREEN + (255,))
            frames.append(as_palette(frame))
        gif = self.path("moving.gif")
        frames[0].save(gif, save_all=True, append_images=frames[1:], transparency=0, duration=100, disposal=1)
        with Image.open(gif) as stored:
            shown = [frame.convert("RGBA") for frame in ImageSequence.Iterator(stored)]
        out = self.path("out")
        run([CONVERT, "-q", "--all-pages", "-c", "auto", "-o", out, gif], check=0)
        for number, frame in enumerate(shown, 1):
            with self.subTest(frame=number):
                alone = self.path(f"frame{number}.png")
                frame.save(alone)
                self.assertEqual(read(os.path.join(out, f"moving-{number}.svg")),
                                 read(self.convert(alone, "-c", "auto", name=f"alone{number}")))
                self.assert_transparency_kept(os.path.join(out, f"moving-{number}.svg"), frame)
