"""Prints the intersection over union of the black pixels of two rasters.

usage: compare_raster.py RENDERED REFERENCE [--save-diff PNG]

RENDERED is what a reader made of a writer's output (any format Pillow reads;
transparent pixels count as white, a pixel is black when its grey level is
below 128). REFERENCE is the raster that was traced (PBM, or any image, same
rule). Both must have the same size.
"""
import sys

import numpy as np
from PIL import Image


def black_mask(path):
    image = Image.open(path)
    if image.mode in ("RGBA", "LA", "PA") or (image.mode == "P" and "transparency" in image.info):
        image = image.convert("RGBA")
        white = Image.new("RGBA", image.size, (255, 255, 255, 255))
        image = Image.alpha_composite(white, image)
    return np.asarray(image.convert("L")) < 128


def sizes_differ(rendered, reference):
    """True, after saying so, when the two masks differ in size."""
    if rendered.shape == reference.shape:
        return False
    print(f"size differs: rendered {rendered.shape[::-1]}, reference {reference.shape[::-1]}")
    return True


def save_diff_if_asked(rendered, reference, argv):
    """With --save-diff PNG: both black, black; only rendered, red; only
    the reference, blue."""
    if "--save-diff" not in argv:
        return
    diff = np.full(rendered.shape + (3,), 255, np.uint8)
    diff[rendered & reference] = (0, 0, 0)
    diff[rendered & ~reference] = (255, 0, 0)
    diff[~rendered & reference] = (0, 0, 255)
    Image.fromarray(diff).save(argv[argv.index("--save-diff") + 1])


def main(argv):
    rendered, reference = black_mask(argv[1]), black_mask(argv[2])
    if sizes_differ(rendered, reference):
        return 1
    save_diff_if_asked(rendered, reference, argv)
    union = np.count_nonzero(rendered | reference)
    both = np.count_nonzero(rendered & reference)
    print(f"{(both / union if union else 1.0):.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
