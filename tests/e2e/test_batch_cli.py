"""linovra-convert in scripts and batches: folders walked with -r, the
--report file, --skip-existing, standard input and output, the summary line
on a terminal, and a large batch stopped by SIGTERM and resumed."""
import json
import os
import re
import signal
import subprocess
import time

import numpy as np
from PIL import Image, ImageDraw

from e2e_support import CONVERT, TempFolderTest, run, run_on_terminal, scan_like


def small_drawing(seed, size=32):
    """A few filled shapes; each seed gives a different drawing."""
    rng = np.random.default_rng(seed)
    image = Image.new("L", (size, size), 240)
    d = ImageDraw.Draw(image)
    for _ in range(3):
        x0, y0 = rng.integers(0, size - 8, 2)
        w, h = rng.integers(4, 10, 2)
        d.rectangle((int(x0), int(y0), int(x0 + w), int(y0 + h)), fill=20)
    return image


def read_report(path):
    """Every line of the report, each parsed on its own: a line that is not
    a whole JSON object fails the test."""
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\n"):
        raise AssertionError(f"report ends inside a line: {data[-80:]!r}")
    return [json.loads(line) for line in data.decode("utf-8", "surrogateescape").splitlines()]


def svg_outlines(svg):
    with open(svg) as f:
        data = " ".join(re.findall(r' d="([^"]*)"', f.read()))
    return len(re.findall(r"[Mm]", data))


def render_svg(svg, png):
    run(["rsvg-convert", "-b", "white", "-o", png, svg], check=0)


def leftovers(folder):
    """Files a conversion leaves only while it runs: temporary outputs and
    hand-off rasters."""
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names if n.startswith(".") or n.startswith("Ombrelt")]
    return found


class Recursive(TempFolderTest):
    def make_tree(self):
        tree = self.path("scans")
        os.makedirs(os.path.join(tree, "b", "deep"))
        os.makedirs(os.path.join(tree, "empty"))
        small_drawing(1).save(os.path.join(tree, "one.png"))
        small_drawing(2).save(os.path.join(tree, "b", "two.tif"))
        # Found by content: a PNG with another extension, a GIF without one.
        small_drawing(3).save(os.path.join(tree, "b", "deep", "three.dat"), format="PNG")
        small_drawing(4).save(os.path.join(tree, "b", "deep", "four"), format="GIF")
        with open(os.path.join(tree, "notes.png"), "w") as f:
            f.write("not an image, whatever the name says\n")
        with open(os.path.join(tree, "b", "README"), "w") as f:
            f.write("text\n")
        os.symlink(os.path.join(tree, "b"), os.path.join(tree, "b", "deep", "loop"))
        os.symlink(os.path.join(tree, "gone.png"), os.path.join(tree, "dangling.png"))
        return tree

    def test_the_tree_is_mirrored_under_the_output_folder(self):
        tree = self.make_tree()
        out = self.path("out")
        result = run([CONVERT, "-q", "-r", "-o", out, tree], check=1)
        # The one file that cannot be read is reported; the rest pass quietly.
        self.assertEqual(result.stderr.strip().splitlines(),
                         [f"linovra-convert: {tree}/dangling.png: No such file or directory"])
        found = sorted(os.path.relpath(os.path.join(r, n), out) for r, _, ns in os.walk(out) for n in ns)
        self.assertEqual(found, ["b/deep/four.svg", "b/deep/three.svg", "b/two.svg", "one.svg"])
        # Each drawing is the one its file gives alone.
        for rel, source in (("b/deep/three.svg", "b/deep/three.dat"), ("one.svg", "one.png")):
            with self.subTest(rel=rel):
                alone = self.path("alone")
                run([CONVERT, "-q", "-o", alone, os.path.join(tree, source)], check=0)
                with open(os.path.join(out, rel), "rb") as a, open(os.path.join(alone, os.path.basename(rel)), "rb") as b:
                    self.assertEqual(a.read(), b.read())
                render_svg(os.path.join(out, rel), self.path("render.png"))

    def test_without_an_output_folder_each_drawing_lands_beside_its_image(self):
        tree = self.make_tree()
        os.remove(os.path.join(tree, "dangling.png"))
        run([CONVERT, "-q", "-r", tree + "/"], check=0)
        for rel in ("one.svg", "b/two.svg", "b/deep/three.svg", "b/deep/four.svg"):
            self.assertTrue(os.path.isfile(os.path.join(tree, rel)), rel)

    def test_a_folder_without_r_and_two_found_images_of_one_output_fail(self):
        tree = self.path("t")
        os.mkdir(tree)
        small_drawing(1).save(os.path.join(tree, "a.png"))
        small_drawing(2).save(os.path.join(tree, "a.tif"))
        result = run([CONVERT, "-q", tree], check=1)
        self.assertIn(f"linovra-convert: {tree}: is a folder (-r converts the images below it)", result.stderr)
        result = run([CONVERT, "-q", "-r", tree], check=1)
        self.assertEqual(result.stderr,
                         f"linovra-convert: {tree}/a.tif: its output {tree}/a.svg is also the output of {tree}/a.png\n")
        self.assertTrue(os.path.isfile(os.path.join(tree, "a.svg")))


class NamedFiles(TempFolderTest):
    def test_files_of_one_output_leave_the_last_one_whatever_the_jobs(self):
        # The first takes far longer than the second: run side by side, the
        # first would end last and its drawing would stay.
        first = self.path("a/page.png")
        last = self.path("b/page.png")
        os.makedirs(os.path.dirname(first))
        os.makedirs(os.path.dirname(last))
        scan_like(1600, 1200).save(first)
        small_drawing(3).save(last)
        expected = self.path("alone")
        run([CONVERT, "-q", "-o", expected, last], check=0)
        out = self.path("out")
        run([CONVERT, "-q", "-j", "2", "-o", out, first, last], check=0)
        with open(os.path.join(out, "page.svg"), "rb") as a, open(os.path.join(expected, "page.svg"), "rb") as b:
            self.assertEqual(a.read(), b.read())


class ReportAndSkip(TempFolderTest):
    def test_report_lines_describe_each_input(self):
        good = self.path("good.png")
        scan_like(200, 150).save(good)
        odd = self.path("caf\xe9-\udcff.png").encode("utf-8", "surrogateescape")
        small_drawing(7).save(odd.decode("utf-8", "surrogateescape"))
        broken = self.path("broken.png")
        with open(broken, "w") as f:
            f.write("no image\n")
        report = self.path("report.jsonl")
        run([CONVERT, "-q", "-j", "2", "--report", report, good, os.fsdecode(odd), broken], check=1)
        lines = {line["input"]: line for line in read_report(report)}
        self.assertEqual(set(lines), {good, os.fsdecode(odd), broken})
        self.assertEqual(os.fsencode(lines[os.fsdecode(odd)]["input"]), odd, "file names keep their bytes")
        ok = lines[good]
        self.assertEqual((ok["status"], ok["output"], ok["reason"], ok["layers"], ok["pages"]),
                         ("ok", self.path("good.svg"), None, 1, 1))
        self.assertEqual(ok["paths"], svg_outlines(self.path("good.svg")))
        self.assertGreater(ok["paths"], 3)
        self.assertGreaterEqual(ok["seconds"], 0)
        failed = lines[broken]
        self.assertEqual((failed["status"], failed["paths"], failed["layers"]), ("failed", None, None))
        self.assertTrue(failed["reason"])

        # A second run appends; a line cut short by a crash is dropped first.
        with open(report, "ab") as f:
            f.write(b'{"input": "half')
        run([CONVERT, "-q", "--report", report, good], check=0)
        self.assertEqual(len(read_report(report)), 4)

    def test_report_that_cannot_be_opened_is_an_error_before_any_conversion(self):
        good = self.path("good.png")
        small_drawing(1).save(good)
        result = run([CONVERT, "-q", "--report", self.path("no", "such", "r.jsonl"), good], check=1)
        self.assertIn("linovra-convert: cannot open report ", result.stderr)
        self.assertFalse(os.path.exists(self.path("good.svg")))

    def test_skip_existing_passes_by_outputs_that_are_not_older(self):
        inputs = []
        for i in range(3):
            inputs.append(self.path(f"in{i}.png"))
            small_drawing(i).save(inputs[-1])
        out = self.path("out")
        run([CONVERT, "-q", "-o", out, *inputs[:2]], check=0)
        # in1 changes after its drawing was made; in2 has none yet.
        later = os.path.getmtime(os.path.join(out, "in1.svg")) + 5
        os.utime(inputs[1], (later, later))
        report = self.path("r.jsonl")
        run([CONVERT, "-q", "-o", out, "--skip-existing", "--report", report, *inputs], check=0)
        status = {os.path.basename(l["input"]): l["status"] for l in read_report(report)}
        self.assertEqual(status, {"in0.png": "skipped", "in1.png": "ok", "in2.png": "ok"})


class StandardStreams(TempFolderTest):
    def test_image_in_drawing_out(self):
        image = self.path("a.png")
        scan_like(200, 150).save(image)
        run([CONVERT, "-q", "-o", self.path("file"), image], check=0)
        with open(self.path("file", "a.svg"), "rb") as f:
            expected = f.read()
        tmp = self.path("tmp")
        os.mkdir(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        with open(image, "rb") as f:
            data = f.read()
        # Through a pipe, and from a file given as standard input.
        piped = subprocess.run([CONVERT, "-o", "-", "-"], input=data, capture_output=True, env=env)
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))
        self.assertEqual(piped.stdout, expected)
        with open(image, "rb") as f:
            redirected = subprocess.run([CONVERT, "-o", "-", "-"], stdin=f, capture_output=True, env=env)
        self.assertEqual(redirected.stdout, expected)
        # A file in, a PDF out, read by its own checker.
        pdf = subprocess.run([CONVERT, "-f", "pdf", "-o", "-", image], capture_output=True, env=env)
        with open(self.path("out.pdf"), "wb") as f:
            f.write(pdf.stdout)
        run(["qpdf", "--check", self.path("out.pdf")], check=0)
        self.assertEqual(leftovers(self.folder), [])
        self.assertEqual(sorted(os.listdir(self.folder)), ["a.png", "file", "out.pdf", "tmp"])

    def test_a_failure_writes_nothing_to_standard_output(self):
        for data in (b"not an image at all\n", b"\x89PNG\r\n\x1a\n" + b"\0" * 40, b""):
            with self.subTest(data=data[:12]):
                result = subprocess.run([CONVERT, "-o", "-", "-"], input=data, capture_output=True)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(b"linovra-convert: -: "), result.stderr)

    def test_usage_errors(self):
        image = self.path("a.png")
        small_drawing(1).save(image)
        for args in (["-o", "-", "-", image], ["-"], ["-o", self.path("x"), "-"], ["-o", "-", image, image],
                     ["-r", "-o", "-", self.folder]):
            with self.subTest(args=args):
                result = run([CONVERT, *args], check=2)
                self.assertEqual(result.stdout, "")


class SummaryLine(TempFolderTest):
    def test_counts_and_time_at_the_end_of_a_batch_on_a_terminal(self):
        inputs = []
        for i in range(3):
            inputs.append(self.path(f"in{i}.png"))
            small_drawing(i).save(inputs[-1])
        broken = self.path("broken.png")
        with open(broken, "w") as f:
            f.write("x")
        run([CONVERT, "-q", inputs[0]], check=0)
        code, shown = run_on_terminal([CONVERT, "--skip-existing", *inputs, broken])
        self.assertEqual(code, 1)
        last = shown.replace("\r\n", "\n").rstrip("\n").split("\n")[-1]
        self.assertRegex(last, r"^linovra-convert: 2 converted, 1 skipped, 1 failed in \d+\.\d s$")
        code, shown = run_on_terminal([CONVERT, "-q", *inputs])
        self.assertEqual((code, shown), (0, ""))
        # Not on a terminal: nothing.
        self.assertEqual(run([CONVERT, *inputs], check=0).stderr, "")


class InterruptedBatch(TempFolderTest):
    """A few hundred small images through -r --skip-existing --report, stopped
    by SIGTERM part of the way and run again to the end."""

    COUNT = 300

    def test_resumes_where_it_stopped(self):
        tree = self.path("in")
        expected = set()
        for i in range(self.COUNT):
            folder = os.path.join(tree, f"set{i % 7}", f"part{i % 3}")
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, f"d{i:03}.png")
            small_drawing(i).save(path)
            expected.add(path)
        out = self.path("out")
        report = self.path("report.jsonl")
        tmp = self.path("tmp")
        os.mkdir(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        command = [CONVERT, "-q", "-j", "2", "-r", "--skip-existing", "--report", report, "-o", out, tree]

        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seen = 0
        while seen < self.COUNT // 3:
            time.sleep(0.02)
            if os.path.exists(report):
                seen = len(read_report(report))  # valid at every point
            self.assertIsNone(process.poll(), "the batch ended before it was stopped")
        process.send_signal(signal.SIGTERM)
        _, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, -signal.SIGTERM, stderr)

        first = read_report(report)
        done_first = {l["input"] for l in first if l["status"] == "ok"}
        self.assertEqual([l for l in first if l["status"] != "ok"], [])
        self.assertLess(len(done_first), self.COUNT, "the stop came too late to test anything")
        self.assertEqual(leftovers(out) + leftovers(tmp), [], "nothing half-written stays")
        made = {os.path.join(r, n) for r, _, ns in os.walk(out) for n in ns}
        self.assertEqual(made, {os.path.join(out, os.path.relpath(p, tree))[:-4] + ".svg" for p in done_first})

        run(command, env=env, check=0)
        second = read_report(report)[len(first):]
        status = {}
        for line in second:
            self.assertNotIn(line["input"], status, "one line per input")
            status[line["input"]] = line["status"]
        self.assertEqual(set(status), expected)
        self.assertEqual({p for p, s in status.items() if s == "skipped"}, done_first)
        self.assertEqual({p for p, s in status.items() if s == "ok"}, expected - done_first)
        self.assertEqual(leftovers(out) + leftovers(tmp), [])
        for path in expected:
            svg = os.path.join(out, os.path.relpath(path, tree))[:-4] + ".svg"
            with open(svg) as f:
                self.assertTrue(f.read().rstrip().endswith("</svg>"), svg)


if __name__ == "__main__":
    import unittest

    unittest.main()
