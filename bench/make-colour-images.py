"""Draws the colour benchmark's inputs, deterministically, into a folder:

  cartoon.jpg  1104 x 1468  flat-coloured figures with black outlines, soft
                            shading and a sky gradient, antialiased, as JPEG
  photo.jpg    1200 x 900   a landscape of smooth gradients, texture and noise
  logo.png      800 x 400   three flat colours with antialiased edges
  scan.jpg     2480 x 3508  an A4 colour page at 300 dpi: text, coloured
                            headings, a bar chart and a photo patch on
                            unevenly lit paper, as a scanner saves it

usage: /usr/bin/python3 bench/make-colour-images.py OUTDIR
"""
import os
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

SUPERSAMPLE = 3


def antialiased(width, height, draw_fn, background):
    big = Image.new("RGB", (width * SUPERSAMPLE, height * SUPERSAMPLE), background)
    draw_fn(ImageDraw.Draw(big), SUPERSAMPLE)
    return big.resize((width, height), Image.LANCZOS)


def vertical_gradient(width, height, top, bottom):
    t = np.linspace(0, 1, height)[:, None, None]
    rgb = np.array(top)[None, None, :] * (1 - t) + np.array(bottom)[None, None, :] * t
    return np.broadcast_to(rgb, (height, width, 3)).astype(np.float64)


def cartoon(path):
    width, height = 1104, 1468
    rng = random.Random(10)
    fills = [(236, 92, 64), (250, 200, 60), (80, 170, 90), (70, 120, 210), (240, 160, 190), (150, 90, 60),
             (255, 235, 200), (120, 60, 150), (40, 170, 190)]
    shapes = []
    for _ in range(38):
        cx, cy = rng.uniform(60, width - 60), rng.uniform(60, height - 60)
        r = rng.uniform(30, 190)
        kind = rng.choice(["ellipse", "polygon", "ellipse"])
        shapes.append((kind, cx, cy, r, rng.uniform(0.5, 1.4), rng.choice(fills), rng.randint(3, 8)))

    def draw(d, s):
        for kind, cx, cy, r, aspect, fill, corners in shapes:
            box = [(cx - r) * s, (cy - r * aspect) * s, (cx + r) * s, (cy + r * aspect) * s]
            outline = 7 * s
            if kind == "ellipse":
                d.ellipse(box, fill=fill, outline=(20, 20, 20), width=outline)
                # a highlight and an eye-like detail
                d.ellipse([(cx - r * 0.5) * s, (cy - r * 0.6 * aspect) * s, (cx - r * 0.1) * s,
                           (cy - r * 0.25 * aspect) * s], fill=(255, 255, 255), outline=(20, 20, 20), width=3 * s)
                d.ellipse([(cx - r * 0.36) * s, (cy - r * 0.5 * aspect) * s, (cx - r * 0.22) * s,
                           (cy - r * 0.35 * aspect) * s], fill=(20, 20, 20))
            else:
                pts = []
                for k in range(corners):
                    a = 2 * np.pi * k / corners + rng.uniform(-0.2, 0.2)
                    pts.append(((cx + r * np.cos(a)) * s, (cy + r * aspect * np.sin(a)) * s))
                d.polygon(pts, fill=fill, outline=(20, 20, 20), width=outline)

    figure = antialiased(width, height, draw, (255, 0, 255))
    sky = vertical_gradient(width, height, (150, 200, 245), (250, 245, 230))
    fig = np.asarray(figure, dtype=np.float64)
    mask = np.all(np.abs(fig - np.array([255, 0, 255])) < 90, axis=2)
    # soft shading across the figures: darker towards the bottom right
    yy, xx = np.mgrid[0:height, 0:width]
    shade = 1.0 - 0.18 * ((xx / width + yy / height) / 2)
    out = np.where(mask[:, :, None], sky, fig * shade[:, :, None])
    Image.fromarray(np.clip(out, 0, 255).astype(np.uint8), "RGB").save(path, quality=90)


def photo(path):
    width, height = 1200, 900
    rng = np.random.default_rng(20)
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float64)
    img = vertical_gradient(width, height, (90, 140, 210), (230, 220, 200))
    # hills: two layers of smooth ridges with texture
    for base, amp, colour, seed in ((0.55, 60, (70, 110, 60), 1), (0.72, 45, (110, 140, 50), 2)):
        phase = np.random.default_rng(seed).uniform(0, 6, 3)
        ridge = height * base + amp * (np.sin(xx / 150 + phase[0]) + 0.5 * np.sin(xx / 47 + phase[1]) +
                                       0.25 * np.sin(xx / 13 + phase[2]))
        inside = yy > ridge
        depth = np.clip((yy - ridge) / (height * 0.4), 0, 1)[:, :, None]
        hill = np.array(colour)[None, None, :] * (1.0 - 0.45 * depth)
        img = np.where(inside[:, :, None], hill, img)
    # sun with a glow
    r = np.hypot(xx - 880, yy - 200)
    glow = np.clip(1 - r / 260, 0, 1)[:, :, None] ** 2
    img = img * (1 - glow) + np.array([255, 240, 190])[None, None, :] * glow
    img[r < 60] = (255, 250, 220)
    # a red house
    img[560:700, 260:420] = (170, 60, 50)
    img[600:660, 300:340] = (240, 220, 150)
    # texture and sensor noise, then lens softness
    texture = Image.fromarray(rng.normal(0, 1, (height // 4, width // 4)).astype(np.float32), "F")
    texture = np.asarray(texture.resize((width, height), Image.BICUBIC))
    img = img + 10 * texture[:, :, None] + rng.normal(0, 3, img.shape)
    pic = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB").filter(ImageFilter.GaussianBlur(1.2))
    pic.save(path, quality=85)


def logo(path):
    width, height = 800, 400

    def draw(d, s):
        d.ellipse([40 * s, 40 * s, 360 * s, 360 * s], fill=(20, 50, 120))
        d.ellipse([110 * s, 110 * s, 290 * s, 290 * s], fill=(255, 255, 255))
        d.polygon([(200 * s, 60 * s), (330 * s, 300 * s), (70 * s, 300 * s)], fill=(240, 130, 20))
        for i in range(4):
            x0 = 410 + i * 95
            d.rounded_rectangle([x0 * s, 120 * s, (x0 + 70) * s, 280 * s], radius=18 * s,
                                fill=(20, 50, 120) if i % 2 == 0 else (240, 130, 20))
        d.rectangle([410 * s, 300 * s, 760 * s, 330 * s], fill=(20, 50, 120))

    antialiased(width, height, draw, (255, 255, 255)).save(path)


def scan(path):
    width, height = 2480, 3508
    rng = random.Random(30)
    page = Image.new("RGB", (width, height), (255, 255, 255))
    d = ImageDraw.Draw(page)
    font = ImageFont.load_default()
    words = ["colour", "vector", "outline", "curve", "layer", "scan", "page", "palette", "the", "of", "and", "a"]
    y = 200
    for block in range(6):
        heading = Image.new("L", (300, 12), 0)
        ImageDraw.Draw(heading).text((0, 0), f"Section {block + 1}", fill=255, font=font)
        heading = heading.resize((1500, 60), Image.NEAREST)
        colour = [(180, 30, 40), (20, 80, 160), (30, 130, 60)][block % 3]
        page.paste(colour, (180, y), heading)
        y += 90
        for _ in range(8):
            line = Image.new("L", (700, 12), 0)
            ld = ImageDraw.Draw(line)
            x = 0
            while x < 640:
                w = rng.choice(words)
                ld.text((x, 0), w, fill=255, font=font)
                x += 6 * len(w) + 6
            page.paste((25, 25, 30), (180, y), line.resize((2100, 36), Image.NEAREST))
            y += 46
        y += 40
    # a bar chart
    d.rectangle((180, 2700, 1200, 3300), outline=(40, 40, 40), width=5)
    bars = [(220, 60, 50), (240, 170, 30), (60, 150, 80), (50, 100, 200), (150, 80, 170)]
    for i, colour in enumerate(bars):
        top = 3280 - rng.randint(150, 520)
        d.rectangle((240 + i * 190, top, 380 + i * 190, 3290), fill=colour)
    # a photo patch
    patch = np.asarray(Image.new("RGB", (1000, 600)), dtype=np.float64)
    yy, xx = np.mgrid[0:600, 0:1000]
    patch = np.stack([120 + 100 * np.sin(xx / 90), 140 + 60 * np.cos(yy / 70), 160 + 50 * np.sin((xx + yy) / 120)],
                     axis=2)
    page.paste(Image.fromarray(np.clip(patch, 0, 255).astype(np.uint8), "RGB"), (1300, 2700))
    page = page.filter(ImageFilter.GaussianBlur(1.0))

    # unevenly lit paper and sensor noise
    arr = np.asarray(page, dtype=np.float64)
    x = np.arange(width)[None, :, None] / width
    yy = np.arange(height)[:, None, None] / height
    light = 1.0 - 0.12 * x * yy - 0.04 * yy
    paper_tint = np.array([0.0, -3.0, -9.0])[None, None, :]
    arr = arr * light + paper_tint + np.random.default_rng(30).normal(0, 3.5, arr.shape)
    Image.fromarray(np.clip(arr, 0, 255).astype(np.uint8), "RGB").save(path, quality=90, dpi=(300, 300))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cartoon(os.path.join(out, "cartoon.jpg"))
    photo(os.path.join(out, "photo.jpg"))
    logo(os.path.join(out, "logo.png"))
    scan(os.path.join(out, "scan.jpg"))


if __name__ == "__main__":
    main()
