"""Renders an XFig file the way a reader of the format shows it.

usage: render_fig.py FIG PNG LEFT TOP WIDTH HEIGHT [--colour] [--exact-edges]

fig2dev turns the drawing into a PostScript page, with the figure where the
file puts it on its paper (not centred), and Ghostscript renders that page
with anti-aliasing at 72 dots per inch, one pixel per point. The box of
WIDTH x HEIGHT points whose upper left corner lies LEFT and TOP points from
the upper left corner of the paper is saved as PNG, in grey levels, or in
colour with --colour. Ghostscript widens painted edges by a fraction of a
pixel and rounds line widths to whole pixels; --exact-edges turns both off,
so that lines are as wide as the file says. Exits 1 with the tools'
complaints when either fails.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        print(" ".join(command), result.stdout, result.stderr)
        sys.exit(1)


def main(argv):
    fig, png = argv[1], argv[2]
    left, top, width, height = (int(v) for v in argv[3:7])
    device = "png16m" if "--colour" in argv[7:] else "pnggray"
    with tempfile.TemporaryDirectory() as scratch:
        ps = os.path.join(scratch, "drawing.ps")
        page = os.path.join(scratch, "page.png")
        run(["fig2dev", "-L", "ps", "-e", fig, ps])
        exact = ["-c", "0 0 .setfilladjust2 false setstrokeadjust", "-f"] if "--exact-edges" in argv[7:] else []
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", f"-sDEVICE={device}", "-r72",
             "-dGraphicsAlphaBits=4", "-o", page] + exact + [ps])
        Image.open(page).crop((left, top, left + width, top + height)).save(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
