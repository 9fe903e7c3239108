"""Draws samples/sample-drawing.png, the scan-like drawing the demo converts.

A sheet of slightly uneven paper with line art on it: lettering, rings with
holes, a shape inside a hole, a frame, strokes of varying width and a little
sensor noise, so that the adaptive threshold and the tracer both have work.
Deterministic: the same file every run.

usage: /usr/bin/python3 samples/make-sample.py [OUTPUT]
"""
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 1200, 850


def paper():
    # Light falls off towards the lower right corner, as on a flatbed scan.
    sheet = Image.new("L", (WIDTH, HEIGHT))
    pixels = sheet.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            pixels[x, y] = int(236 - 38 * (x / WIDTH) * (y / HEIGHT))
    return sheet


def draw_art(ink):
    d = ImageDraw.Draw(ink)
    font = ImageFont.load_default()
    # Lettering: the default bitmap font, enlarged so the strokes are thick.
    label = Image.new("L", (120, 14), 0)
    ImageDraw.Draw(label).text((0, 0), "LINOVRA 2.1", fill=255, font=font)
    label = label.resize((120 * 6, 14 * 6), Image.NEAREST)
    ink.paste(255, (60, 40), label)
    # Rings, one with a disc inside its hole.
    d.ellipse((80, 200, 380, 500), fill=255)
    d.ellipse((130, 250, 330, 450), fill=0)
    d.ellipse((190, 310, 270, 390), fill=255)
    d.ellipse((420, 260, 600, 440), outline=255, width=22)
    # A frame with a window.
    d.rectangle((660, 200, 1120, 520), fill=255)
    d.rectangle((700, 240, 1080, 480), fill=0)
    d.polygon([(740, 460), (890, 270), (1040, 460)], fill=255)
    # Strokes of varying width and a wavy line.
    for i, w in enumerate((3, 6, 10, 16)):
        d.line((80, 580 + 45 * i, 560, 620 + 45 * i), fill=255, width=w)
    points = [(620 + 8 * t, 700 + int(60 * ((t % 20) - 10) ** 2 / 100)) for t in range(64)]
    d.line(points, fill=255, width=9, joint="curve")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "samples/sample-drawing.png"
    ink = Image.new("L", (WIDTH, HEIGHT), 0)
    draw_art(ink)
    ink = ink.filter(ImageFilter.GaussianBlur(1.2))  # a scanner's soft edges
    sheet = paper()
    pixels, ink_pixels = sheet.load(), ink.load()
    rng = random.Random(2026)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            v = pixels[x, y] * (255 - ink_pixels[x, y]) // 255 + 22 * ink_pixels[x, y] // 255
            pixels[x, y] = max(0, min(255, v + rng.randint(-9, 9)))
    sheet.convert("RGB").save(out)


if __name__ == "__main__":
    main()
