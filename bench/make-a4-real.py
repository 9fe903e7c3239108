"""Draws a realistic benchmark page: an A4 page scanned at 300 dpi
(2480 x 3508) with anti-aliased text at several sizes and greys (headings,
body text, small print, a grey caption), a colour photo block, uneven paper
with noise, a slight tilt and the softness of a scanner's optics. Unlike the
other benchmark pages, whose text is drawn without anti-aliasing, its edges
take every grey between ink and paper, so the colour modes find many layers
and long thin outlines, as on a real scan. Saved as PNG (or as JPEG when
the name ends in .jpg). Deterministic; needs the DejaVu fonts
(fonts-dejavu-core).

usage: /usr/bin/python3 bench/make-a4-real.py OUTPUT.png
"""
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 2480, 3508
FONTS = "/usr/share/fonts/truetype/dejavu/"
WORDS = ["raster", "vector", "outline", "curve", "trace", "layer", "colour", "page", "scan", "paper", "ink",
         "the", "of", "and", "a", "to", "in", "with", "each", "grey"]


def font(name, points):
    # Points at 300 dpi.
    return ImageFont.truetype(FONTS + name, round(points * 300 / 72))


def paragraph(draw, rng, x, y, width, face, ink, lines, leading):
    for _ in range(lines):
        words = []
        while draw.textlength(" ".join(words + ["vector"]), font=face) < width:
            words.append(rng.choice(WORDS))
        draw.text((x, y), " ".join(words), fill=ink, font=face)
        y += leading
    return y


def photo_block(rng, width, height):
    # A smooth landscape-like picture: sky gradient, hills, a sun and some
    # texture, the kind of content a page's photograph brings.
    yy, xx = np.mgrid[0:height, 0:width] / np.array([height, width])[:, None, None]
    sky = np.stack([120 + 90 * yy, 160 + 70 * yy, 230 - 30 * yy], axis=-1)
    hill = 0.55 + 0.08 * np.sin(7 * xx + 1.0) + 0.05 * np.sin(17 * xx)
    ground = np.stack([60 + 60 * xx, 120 + 40 * np.sin(5 * xx), 40 + 20 * yy], axis=-1)
    picture = np.where((yy > hill)[..., None], ground, sky)
    sun = np.exp(-(((xx - 0.75) * width) ** 2 + ((yy - 0.25) * height) ** 2) / (2 * 60.0 ** 2))
    picture += sun[..., None] * np.array([120, 90, 0])
    picture += np.random.default_rng(rng.randrange(1 << 30)).normal(0, 10, picture.shape)
    image = Image.fromarray(np.clip(picture, 0, 255).astype(np.uint8), "RGB")
    return image.filter(ImageFilter.GaussianBlur(1.5))


def main():
    rng = random.Random(2480)
    page = Image.new("RGB", (WIDTH, HEIGHT), (255, 255, 255))
    d = ImageDraw.Draw(page)
    serif = "DejaVuSerif.ttf"
    sans = "DejaVuSans.ttf"
    bold = "DejaVuSans-Bold.ttf"

    d.text((180, 170), "Layers of a scanned page", fill=(10, 10, 10), font=font(bold, 24))
    d.text((180, 310), "Anti-aliased text, a photograph and paper", fill=(90, 90, 90), font=font(sans, 14))
    y = 460
    for size, ink in ((10, (20, 20, 20)), (11, (45, 45, 45)), (12, (20, 20, 20))):
        d.text((180, y), "Section in %d points" % size, fill=(15, 15, 15), font=font(bold, size + 4))
        y += round((size + 10) * 300 / 72)
        y = paragraph(d, rng, 180, y, 2100, font(serif, size), ink, 7, round(size * 1.35 * 300 / 72)) + 50

    photo = photo_block(rng, 1300, 760)
    page.paste(photo, (180, y))
    d.text((180, y + 780), "A photograph set into the text, with a grey caption", fill=(110, 110, 110),
           font=font(sans, 9))
    paragraph(d, rng, 1560, y, 740, font(serif, 9), (30, 30, 30), 16, round(9 * 1.4 * 300 / 72))
    y += 900
    y = paragraph(d, rng, 180, y, 2100, font(sans, 7), (60, 60, 60), 6, round(7 * 1.4 * 300 / 72)) + 40
    d.line((180, y, 2300, y), fill=(40, 40, 40), width=3)

    # The scanner: paper unevenly lit, a slight tilt, soft optics, sensor
    # noise.
    page = page.rotate(0.6, resample=Image.BICUBIC, fillcolor=(255, 255, 255))
    page = page.filter(ImageFilter.GaussianBlur(0.7))
    pixels = np.asarray(page, dtype=np.float64)
    x = np.arange(WIDTH)[None, :] / WIDTH
    yy = np.arange(HEIGHT)[:, None] / HEIGHT
    paper = (247 - 12 * x * yy - 5 * yy)[..., None] * np.array([1.0, 0.995, 0.975])
    pixels = pixels / 255 * paper
    pixels += np.random.default_rng(300).normal(0, 3.0, pixels.shape)
    scanned = Image.fromarray(np.clip(pixels + 0.5, 0, 255).astype(np.uint8), "RGB")
    if sys.argv[1].lower().endswith((".jpg", ".jpeg")):
        scanned.save(sys.argv[1], quality=90, dpi=(300, 300))
    else:
        scanned.save(sys.argv[1], dpi=(300, 300))


if __name__ == "__main__":
    main()
