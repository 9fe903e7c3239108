"""The progress line: a conversion that runs for more than a second shows its
stage and percentage on one line of a terminal, rewritten in place; nothing
with -q, and nothing when stderr is not a terminal."""
import os
import re
import unittest

import numpy as np
from PIL import Image

from e2e_support import CONVERT, TempFolderTest, run, run_on_terminal

# One line rewritten in place: carriage return, erase to the end of the line.
REDRAW = "\r\x1b[K"


class ProgressLine(TempFolderTest):
    def setUp(self):
        super().setUp()
        # A colour page large enough for the 256-colour filter to run for
        # seconds: soft colour gradients with rings in them.
        height, width = 1700, 2400
        y, x = np.mgrid[0:height, 0:width]
        rings = np.sin(np.hypot(x - 900, y - 700) / 9.0)
        rgb = np.stack([120 + 100 * rings, 60 + x / 24, 200 - y / 12], axis=2)
        self.image = self.path("page.png")
        Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB").save(self.image)

    def test_a_long_conversion_shows_stage_and_percentage_in_place(self):
        status, written = run_on_terminal([CONVERT, "-c", "256", "-o", self.folder, self.image])
        self.assertEqual(status, 0, written)
        self.assertIn(REDRAW, written)
        stages = re.findall(re.escape(self.image) + r": (preparing|tracing|writing)(?: (\d+)%)?", written)
        self.assertTrue(stages, written)
        percentages = [int(p) for _, p in stages if p]
        self.assertTrue(percentages, written)
        self.assertTrue(all(0 <= p <= 100 for p in percentages), percentages)
        self.assertNotIn("\n", written.replace("\r\n", "\n").rstrip("\n"), "one line, rewritten")
        self.assertTrue(os.path.exists(self.path("page.svg")))

    def test_quiet_or_not_a_terminal_shows_nothing(self):
        status, written = run_on_terminal([CONVERT, "-q", "-c", "256", "-o", self.folder, self.image])
        self.assertEqual((status, written), (0, ""))
        result = run([CONVERT, "-c", "256", "-o", self.folder, self.image], check=0)
        self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
