"""Converts images with two builds of linovra-convert in every colour mode and
layer style with every writer, and compares the outputs byte for byte:
a change that should leave the drawings alone is checked against a build
of the commit before it. Prints one line per conversion with both builds'
processor time (all threads) and peak memory, and exits 1 when any output
differs or a conversion fails in one build only.

usage: /usr/bin/python3 bench/compare-builds.py [options] BEFORE AFTER IMAGE...

  BEFORE, AFTER   the two linovra-convert programs
  --modes LIST    comma-separated subset of the modes below, by name
  --formats LIST  comma-separated subset of the writers
  --keep DIR      keep the outputs under DIR instead of a temporary folder

Multi-page TIFF and GIF inputs are converted with --all-pages.
"""
import argparse
import filecmp
import os
import subprocess
import sys
import tempfile

MODES = {
    "bw": [],
    "256": ["-c", "256"],
    "16": ["-c", "16"],
    "auto": ["-c", "auto"],
    "auto:8": ["-c", "auto:8"],
    "256-stacked": ["-c", "256", "--layers", "stacked"],
    "16-stacked": ["-c", "16", "--layers", "stacked"],
    "auto-separate": ["-c", "auto", "--layers", "separate"],
    "16-planar": ["-c", "16", "--layers", "planar"],
    "centerline": ["--trace", "centerline"],
    "16-centerline": ["-c", "16", "--trace", "centerline"],
}
FORMATS = ["svg", "gimppath", "pdf", "pdfpage", "eps", "postscript", "ps", "dxf", "geojson", "pgm", "xfig"]


def start(converter, image, mode, writer, folder):
    os.makedirs(folder, exist_ok=True)
    options = MODES[mode] + ["-f", writer, "-q", "-j", "1", "-o", folder]
    if image.lower().endswith((".tif", ".tiff", ".gif")):
        options.append("--all-pages")
    return subprocess.Popen([converter] + options + [image], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def finish(process):
    errors = process.stderr.read().decode(errors="replace").strip()
    process.stderr.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, errors


def same_folders(a, b):
    names = sorted(set(os.listdir(a)) | set(os.listdir(b)))
    for name in names:
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        if not (os.path.isfile(pa) and os.path.isfile(pb) and filecmp.cmp(pa, pb, shallow=False)):
            return False, name
    return True, None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("images", nargs="+")
    parser.add_argument("--modes", default=",".join(MODES))
    parser.add_argument("--formats", default=",".join(FORMATS))
    parser.add_argument("--keep")
    args = parser.parse_args()
    modes = args.modes.split(",")
    formats = args.formats.split(",")
    for name in modes:
        if name not in MODES:
            parser.error("unknown mode %s (known: %s)" % (name, ", ".join(MODES)))

    root = args.keep or tempfile.mkdtemp(prefix="compare-builds-")
    faults = 0
    print("%-24s %-14s %-10s %10s %10s %9s %9s  %s" %
          ("image", "mode", "writer", "before cpu", "after cpu", "before MB", "after MB", "bytes"))
    for image in args.images:
        stem = os.path.splitext(os.path.basename(image))[0]
        for mode in modes:
            for writer in formats:
                folders = [os.path.join(root, side, stem, mode, writer) for side in ("before", "after")]
                runs = [start(program, image, mode, writer, folder)
                        for program, folder in zip((args.before, args.after), folders)]
                (code_b, secs_b, mb_b, err_b), (code_a, secs_a, mb_a, err_a) = [finish(p) for p in runs]
                if code_b != 0 or code_a != 0:
                    verdict = "same failure" if code_b == code_a and err_b == err_a else "FAILED: %s | %s" % (
                        err_b, err_a)
                else:
                    same, name = same_folders(*folders)
                    verdict = "same" if same else "DIFFERENT: %s" % name
                if not verdict.startswith("same"):
                    faults += 1
                print("%-24s %-14s %-10s %10.2f %10.2f %9.0f %9.0f  %s" %
                      (stem[:24], mode, writer, secs_b, secs_a, mb_b, mb_a, verdict), flush=True)
    print("%d conversions differ or fail" % faults if faults else "every output is the same", flush=True)
    if not args.keep:
        subprocess.run(["rm", "-rf", root])
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
