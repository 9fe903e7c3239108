"""examples/dask_batch.py on a local cluster of two worker processes: the same
bytes and report lines as linovra-convert for every image, a corrupt image
failing alone with the converter's reason, a second run that skips
everything; images from a list, and images that would share an output."""
import json
import os
import subprocess
import sys
import unittest
import urllib.parse

from PIL import Image, ImageDraw

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.dirname(TESTS)
SCRIPT = os.path.join(SOURCE, "examples", "dask_batch.py")
CONVERT = os.environ["LINOVRA_CONVERT"]
sys.path.insert(0, os.path.join(TESTS, "e2e"))

from e2e_support import TempFolderTest  # noqa: E402


def drawing(index):
    """A small drawing that differs from image to image; every tenth in colour."""
    colour = index % 10 == 3
    image = Image.new("RGB" if colour else "L", (100, 80), (240, 236, 228) if colour else 235)
    d = ImageDraw.Draw(image)
    ink = (30, 60, 160) if colour else 20
    x = 5 + index % 30
    d.ellipse((x, 6, x + 20 + index % 17, 40), outline=ink, width=1 + index % 4)
    d.rectangle((50, 10 + index % 20, 92, 70), fill=ink)
    d.line((4, 75, 95, 45 + index % 30), fill=(200, 40, 30) if colour else 90, width=3)
    return image


def converter_outputs(inputs, folder):
    """What linovra-convert writes for the inputs, by output name."""
    result = subprocess.run([CONVERT, "-q", "-o", folder, *inputs], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    outputs = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            outputs[name] = f.read()
    return outputs


def converter_reasons(paths):
    """The reason linovra-convert gives for each input it fails on."""
    result = subprocess.run([CONVERT, "-q", *paths], capture_output=True, text=True)
    return {path: line.split(f"{path}: ", 1)[1] for line in result.stderr.splitlines()
            for path in paths if line.startswith(f"linovra-convert: {path}: ")}


def read_report(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


class DaskBatch(TempFolderTest):
    folder_prefix = "linovra-dask-"

    def batch(self, *args):
        return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True, timeout=300)

    def test_cluster_matches_the_converter_and_resumes(self):
        images = self.path("images")
        os.mkdir(images)
        inputs = []
        for index in range(50):
            path = os.path.join(images, f"scan-{index:02d}.{('png', 'bmp', 'jpg')[index % 3]}")
            drawing(index).save(path)
            inputs.append(path)
        corrupt = os.path.join(images, "torn.png")
        with open(os.path.join(inputs[0]), "rb") as f:
            data = f.read()
        with open(corrupt, "wb") as f:
            f.write(data[: len(data) // 2])
        inputs.append(corrupt)
        with open(os.path.join(images, ".hidden.png"), "wb") as f:
            f.write(data)

        expected = self.path("converter")
        os.mkdir(expected)
        cli_report = self.path("converter.jsonl")
        options = ["--format", "svg", "--colors", "16"]
        cli = subprocess.run([CONVERT, "-q", "-j", "2", *options, "--report", cli_report, "-o", expected, *inputs],
                             capture_output=True, text=True)
        self.assertEqual(cli.returncode, 1, cli.stderr)
        cli_reason = {line["input"]: line["reason"] for line in read_report(cli_report)}[corrupt]

        out = self.path("out")
        report = self.path("batch.jsonl")
        first = self.batch(images, out, *options, "--report", report, "-j", "2")
        self.assertEqual(first.returncode, 1, first.stderr)
        lines = {line["input"]: line for line in read_report(report)}
        self.assertEqual(sorted(lines), sorted(inputs))
        failed = [path for path, line in lines.items() if line["status"] != "ok"]
        self.assertEqual(failed, [corrupt])
        self.assertEqual(lines[corrupt]["status"], "failed")
        self.assertEqual(lines[corrupt]["reason"], cli_reason)
        self.assertEqual(lines[corrupt]["output"], os.path.join(out, "torn.svg"))
        # The converter's report lines, counts included, but for the time taken.
        for expected_line in read_report(cli_report):
            line = dict(lines[expected_line["input"]])
            self.assertIsInstance(line.pop("seconds"), float)
            del expected_line["seconds"]
            expected_line["output"] = os.path.join(out, os.path.basename(expected_line["output"]))
            self.assertEqual(line, expected_line)
        self.assertEqual(sorted(os.listdir(out)), sorted(os.listdir(expected)))
        for name in os.listdir(expected):
            with open(os.path.join(expected, name), "rb") as f, open(os.path.join(out, name), "rb") as g:
                self.assertEqual(g.read(), f.read(), name)
        for path in inputs[:-1]:
            self.assertEqual(lines[path]["output"], os.path.join(out, os.path.basename(path).rsplit(".", 1)[0] + ".svg"))

        # A second run converts nothing that is up to date; the corrupt image fails again.
        second = self.batch(images, out, *options, "--report", report, "-j", "2")
        self.assertEqual(second.returncode, 1, second.stderr)
        rerun = read_report(report)[len(inputs):]
        self.assertEqual(len(rerun), len(inputs))
        self.assertEqual({line["input"]: line["status"] for line in rerun},
                         {path: "failed" if path == corrupt else "skipped" for path in inputs})

    def test_subfolders_are_mirrored(self):
        images = self.path("images")
        os.makedirs(os.path.join(images, "a", "b"))
        drawing(1).save(os.path.join(images, "top.png"))
        drawing(2).save(os.path.join(images, "a", "b", "deep.png"))
        out = self.path("out")
        result = self.batch(images, out, "-j", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(out, "top.svg")))
        self.assertTrue(os.path.isfile(os.path.join(out, "a", "b", "deep.svg")))

    def test_images_from_a_list(self):
        a, b = self.path("a"), self.path("b b")
        os.mkdir(a)
        os.mkdir(b)
        for index, path in enumerate((os.path.join(a, "one.png"), os.path.join(b, "two.png"),
                                      os.path.join(a, "three.jpg"), os.path.join(b, "one.bmp"))):
            drawing(index).save(path)
        two_url = "file://" + urllib.parse.quote(os.path.join(b, "two.png"))
        entries = [
            os.path.join(a, "one.png"),
            two_url,
            "a/three.jpg",                       # from the current folder
            "http://example.com/four.png",
            "file://elsewhere/srv/five.png",
            "",
            os.path.join(b, "one.bmp"),          # the output of a/one.png
            self.path("missing.png"),
        ]
        out = self.path("out")
        report = self.path("report.jsonl")
        result = subprocess.run([sys.executable, SCRIPT, "--from-list", "-", out, "--report", report, "-j", "2"],
                                input="\n".join(entries) + "\n", capture_output=True, text=True, timeout=300,
                                cwd=self.folder)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["one.svg", "three.svg", "two.svg"])
        expected = converter_outputs([os.path.join(a, "one.png"), os.path.join(b, "two.png"),
                                      os.path.join(a, "three.jpg")], self.path("converter"))
        for name, data in expected.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        lines = {line["input"]: line for line in read_report(report)}
        self.assertEqual(sorted(lines), sorted(entry for entry in entries if entry))
        self.assertEqual({entry: line["status"] for entry, line in lines.items()},
                         {entry: "ok" if index < 3 else "failed" for index, entry in enumerate(entries) if entry})
        self.assertEqual(lines["a/three.jpg"]["output"], os.path.join(out, "three.svg"))
        self.assertEqual(lines[two_url]["output"], os.path.join(out, "two.svg"))
        self.assertIn("http://", lines["http://example.com/four.png"]["reason"])
        self.assertIn("elsewhere", lines["file://elsewhere/srv/five.png"]["reason"])
        self.assertEqual(lines[os.path.join(b, "one.bmp")]["reason"],
                         f"its output {os.path.join(out, 'one.svg')} is also the output of {os.path.join(a, 'one.png')}")
        self.assertIsNone(lines[os.path.join(b, "one.bmp")]["output"])
        missing = self.path("missing.png")
        self.assertEqual(lines[missing]["reason"], converter_reasons([missing])[missing])
        self.assertEqual(lines[missing]["output"], os.path.join(out, "missing.svg"))

    def test_images_of_one_name_in_a_folder_fail_and_other_files_pass_as_in_the_converter(self):
        images = self.path("images")
        os.makedirs(images)
        for index, name in enumerate(("scan.png", "scan.jpg", "plan.tif")):
            drawing(index).save(os.path.join(images, name))
        # Not images: passed over, as -r passes them over, and no share in an output.
        with open(os.path.join(images, "scan.txt"), "w") as f:
            f.write("notes on the scan\n")
        out, cli_out = self.path("out"), self.path("cli")
        cli_report, report = self.path("cli.jsonl"), self.path("report.jsonl")
        cli = subprocess.run([CONVERT, "-q", "-r", "--report", cli_report, "-o", cli_out, images],
                             capture_output=True, text=True)
        self.assertEqual(cli.returncode, 1, cli.stderr)
        result = self.batch(images, out, "--report", report, "-j", "1")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(sorted(os.listdir(out)), sorted(os.listdir(cli_out)))
        expected = {line["input"]: line for line in read_report(cli_report)}
        lines = {line["input"]: line for line in read_report(report)}
        self.assertEqual(sorted(lines), sorted(expected))
        for path, line in lines.items():
            self.assertEqual((line["status"], line["reason"] and line["reason"].replace(out, cli_out)),
                             (expected[path]["status"], expected[path]["reason"]), path)
        self.assertEqual([path for path, line in lines.items() if line["status"] == "failed"],
                         [os.path.join(images, "scan.png")])

    def test_usage_errors(self):
        for args in ([], [self.path("missing"), self.path("out")], [self.folder, self.path("out"), "-j", "0"],
                     ["--from-list", self.path("missing.txt"), self.path("out")],
                     ["--from-list", "-", self.folder, self.path("out")], ["--from-list", "-"]):
            with self.subTest(args=args):
                self.assertEqual(self.batch(*args).returncode, 2)


if __name__ == "__main__":
    unittest.main()
