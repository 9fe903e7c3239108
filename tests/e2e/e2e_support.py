"""Shared pieces of the end-to-end tests: the programs under test, test images
drawn with Pillow in every input format, and pixel comparison."""
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image, ImageDraw

CONVERT = os.environ.get("LINOVRA_CONVERT", "linovra-convert")
SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support")
sys.path.insert(0, SUPPORT)

from compare_raster import black_mask  # noqa: E402


def scan_like(width=360, height=260, colour=False):
    """Line art on uneven paper: rings, a frame with a shape inside, strokes."""
    ink = Image.new("L", (width, height), 0)
    d = ImageDraw.Draw(ink)
    u = min(width, height) / 100
    d.ellipse((8 * u, 8 * u, 48 * u, 48 * u), fill=255)
    d.ellipse((18 * u, 18 * u, 38 * u, 38 * u), fill=0)
    d.ellipse((24 * u, 24 * u, 32 * u, 32 * u), fill=255)
    d.rectangle((60 * u, 10 * u, 130 * u, 60 * u), fill=255)
    d.rectangle((68 * u, 18 * u, 122 * u, 52 * u), fill=0)
    d.polygon([(75 * u, 48 * u), (95 * u, 22 * u), (115 * u, 48 * u)], fill=255)
    for i, w in enumerate((2, 4, 7)):
        d.line((8 * u, (62 + 10 * i) * u, 120 * u, (70 + 10 * i) * u), fill=255, width=max(1, int(w * u / 2)))
    x = np.arange(width)[None, :] / width
    y = np.arange(height)[:, None] / height
    paper = 235 - 40 * x * y
    ink_level = np.asarray(ink, dtype=np.float64) / 255
    grey = paper * (1 - ink_level) + 25 * ink_level
    grey = np.clip(grey, 0, 255).astype(np.uint8)
    if not colour:
        return Image.fromarray(grey, "L")
    rgb = np.stack([grey, np.clip(grey.astype(int) + 10, 0, 255), np.clip(grey.astype(int) - 15, 0, 255)], axis=2)
    return Image.fromarray(rgb.astype(np.uint8), "RGB")


def save_in_every_format(folder):
    """Writes the test drawing in each input format and variant; returns the paths."""
    grey = scan_like()
    colour = scan_like(colour=True)
    paths = []

    def save(name, image, **options):
        path = os.path.join(folder, name)
        image.save(path, **options)
        paths.append(path)

    save("colour.bmp", colour)
    save("palette.bmp", colour.convert("P", palette=Image.ADAPTIVE, colors=256))
    save("grey.jpg", grey, quality=92)
    save("colour.jpg", colour, quality=92)
    save("colour.png", colour)
    rgba = colour.convert("RGBA")
    alpha = Image.new("L", rgba.size, 255)
    ImageDraw.Draw(alpha).rectangle((0, 0, rgba.size[0] // 3, rgba.size[1]), fill=0)
    rgba.putalpha(alpha)
    save("transparent.png", rgba)
    save("grey.png", grey)
    save("colours.gif", colour.convert("P", palette=Image.ADAPTIVE, colors=64))
    save("colour.tif", colour, compression="tiff_lzw")
    save("grey.tif", grey)
    return paths


def iou(rendered_path, reference_path):
    a, b = black_mask(rendered_path), black_mask(reference_path)
    if a.shape != b.shape:
        raise AssertionError(f"size differs: {a.shape} vs {b.shape}")
    union = np.count_nonzero(a | b)
    return np.count_nonzero(a & b) / union if union else 1.0


def run(args, env=None, check=None):
    result = subprocess.run(args, capture_output=True, text=True, env=env)
    if check is not None and result.returncode != check:
        raise AssertionError(f"{args} exited {result.returncode}, expected {check}\n{result.stderr}")
    return result


def run_on_terminal(args):
    """Runs a program with stderr on a pseudo-terminal; returns its exit
    status and what it wrote there."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    written = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the last writer closed the terminal
            break
        if not chunk:
            break
        written += chunk
    os.close(controller)
    return process.wait(), written.decode()


class TempFolderTest(unittest.TestCase):
    """A fresh folder per test, removed after it."""
    folder_prefix = "linovra-e2e-"

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *names):
        return os.path.join(self.folder, *names)
