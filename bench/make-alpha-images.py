"""Writes the colour benchmark's images with transparency into a folder:

  logo-alpha.png     800 x 400  the logo of make-colour-images.py on a
                                transparent background, antialiased edges
  logo-alpha.gif     800 x 400  the same through a palette with a
                                transparent index
  logo-alpha.tif     800 x 400  the same as RGBA TIFF (unassociated alpha)
  sticker-alpha.png  600 x 600  shapes with a soft shadow and a tinted glass
                                pane whose alpha runs across one half

and copies four icons with alpha from Debian's Adwaita icon theme (package
adwaita-icon-theme), and a small one from hicolor, when they are installed.

usage: /usr/bin/python3 bench/make-alpha-images.py OUTDIR
"""
import os
import shutil
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

SUPERSAMPLE = 3
ICONS = [
    "/usr/share/icons/Adwaita/256x256/places/user-trash.png",
    "/usr/share/icons/Adwaita/256x256/mimetypes/x-package-repository.png",
    "/usr/share/icons/Adwaita/512x512/places/folder-pictures.png",
    "/usr/share/icons/Adwaita/512x512/devices/input-gaming.png",
    "/usr/share/icons/hicolor/48x48/apps/gvim.png",
]


def antialiased_rgba(width, height, draw_fn):
    """Drawn large on transparency and reduced with the alpha multiplied in,
    so that the edges blend into transparency rather than into a colour."""
    big = Image.new("RGBA", (width * SUPERSAMPLE, height * SUPERSAMPLE), (0, 0, 0, 0))
    draw_fn(ImageDraw.Draw(big), SUPERSAMPLE)
    return big.convert("RGBa").resize((width, height), Image.LANCZOS).convert("RGBA")


def logo():
    def draw(d, s):
        d.ellipse([40 * s, 40 * s, 360 * s, 360 * s], fill=(20, 50, 120, 255))
        d.ellipse([110 * s, 110 * s, 290 * s, 290 * s], fill=(0, 0, 0, 0))
        d.polygon([(200 * s, 60 * s), (330 * s, 300 * s), (70 * s, 300 * s)], fill=(240, 130, 20, 255))
        for i in range(4):
            x0 = 410 + i * 95
            d.rounded_rectangle([x0 * s, 120 * s, (x0 + 70) * s, 280 * s], radius=18 * s,
                                fill=(20, 50, 120, 255) if i % 2 == 0 else (240, 130, 20, 255))
        d.rectangle([410 * s, 300 * s, 760 * s, 330 * s], fill=(20, 50, 120, 255))

    return antialiased_rgba(800, 400, draw)


def sticker():
    width = height = 600
    shadow = Image.new("L", (width, height), 0)
    ImageDraw.Draw(shadow).ellipse((130, 150, 510, 530), fill=200)
    shadow = shadow.filter(ImageFilter.GaussianBlur(25))
    image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    image.putalpha(shadow)

    def draw(d, s):
        d.ellipse((100 * s, 100 * s, 480 * s, 480 * s), fill=(200, 40, 60, 255))
        d.regular_polygon((290 * s, 290 * s, 120 * s), 5, fill=(250, 220, 60, 255))
        d.rectangle((60 * s, 60 * s, 200 * s, 160 * s), fill=(40, 150, 90, 255))

    image = Image.alpha_composite(image, antialiased_rgba(width, height, draw))
    # A glass pane: its alpha falls from 0.8 to 0.2 across it.
    pane = np.zeros((height, width, 4), np.uint8)
    pane[380:560, 330:570, :3] = (60, 120, 220)
    pane[380:560, 330:570, 3] = np.linspace(204, 51, 240).astype(np.uint8)[None, :]
    return Image.alpha_composite(image, Image.fromarray(pane, "RGBA"))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    drawn = logo()
    drawn.save(os.path.join(out, "logo-alpha.png"))
    drawn.save(os.path.join(out, "logo-alpha.tif"))
    # A palette of 31 colours and a transparent index for the pixels below
    # half cover.
    alpha = np.asarray(drawn)[:, :, 3]
    palette = drawn.convert("RGB").quantize(31, dither=Image.Dither.NONE)
    indexes = np.asarray(palette).copy()
    indexes[alpha < 128] = 31
    gif = Image.fromarray(indexes, "P")
    gif.putpalette(palette.getpalette()[:93] + [255, 255, 255])
    gif.save(os.path.join(out, "logo-alpha.gif"), transparency=31)
    sticker().save(os.path.join(out, "sticker-alpha.png"))
    for icon in ICONS:
        if os.path.exists(icon):
            shutil.copy(icon, out)


if __name__ == "__main__":
    main()
