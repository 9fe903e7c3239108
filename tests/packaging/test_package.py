"""The installed program as a Debian user meets it: the desktop entry, manual
pages, bash completion and icons as the desktop's own tools read them, and the
.deb that cpack builds from the install layout, checked with dpkg and lintian
and unpacked to convert a sample."""
import filecmp
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

SOURCE = os.environ["LINOVRA_SOURCE_DIR"]
PACKAGING = os.path.join(SOURCE, "packaging")
CONVERT = os.environ["LINOVRA_CONVERT"]
VERSION = os.environ["LINOVRA_VERSION"]
# Empty when the dialog is not built.
DIALOG = os.environ.get("LINOVRA_DIALOG", "")
PACKAGE_DIR = os.environ.get("LINOVRA_PACKAGE_DIR", "")
SAMPLE = os.path.join(SOURCE, "samples", "sample-drawing.png")
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

from geotiff_fixture import write_geotiff  # noqa: E402
DASK_SCRIPT = os.path.join(SOURCE, "examples", "dask_batch.py")

# Empty when the Python module is not built.
PYTHON_MODULE = os.environ.get("LINOVRA_PYTHON_MODULE", "")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
WRITERS = ["eps", "postscript", "ps", "pdf", "pdfpage", "svg", "dxf", "geojson", "pgm", "gimppath", "xfig", "gpkg",
           "fgb"]
# Set when the GIS plugin is built: its package beside the main one.
GIS = bool(os.environ.get("LINOVRA_GIS"))


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def render_man(path):
    """The page as man shows it at 80 columns, and what man and groff warned."""
    env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", path], env=env)
    return result.returncode, result.stdout, result.stderr


OPTION = r"(?<![\w-])(--?[A-Za-z][\w-]*)"
# The first column of an option's line in a --help text: "  -f, --format NAME",
# "      --quiet"; a value's name is in capitals.
HELP_HEADING = r"(?m)^ {2,6}((?:-\w, )?--[\w-]+(?: [A-Z][A-Z:]*)?)"


def help_text(program):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return run([*program, "--help"], env=env, check=True).stdout


def help_options(program):
    """Every option the program's --help lists, short and long."""
    return sorted(set(re.findall(OPTION, help_text(program).split("\n", 1)[1])))


def help_options_with_values(program):
    """The options whose line in --help names a value."""
    headings = re.findall(HELP_HEADING, help_text(program))
    return sorted(o for h in headings if " " in h.split("--", 1)[1] for o in re.findall(OPTION, h))


def man_options(page):
    """The options a manual page gives an entry of their own under OPTIONS:
    the lines of the section that a paragraph indented further follows."""
    _, text, _ = render_man(os.path.join(PACKAGING, page))
    section = re.split(r"(?m)^[A-Z][A-Z ]+$", text.split("\nOPTIONS\n", 1)[1], maxsplit=1)[0]
    headings = re.findall(r"(?m)^ {7}(-.*)\n {14}\S", section)
    return sorted(set(re.findall(OPTION, " ".join(headings))))


def readme_options():
    """The options of the README's summary of linovra-convert's command line."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    block = text.split("    linovra-convert [OPTIONS] IMAGE...\n", 1)[1].split("\n\n", 1)[0]
    return sorted(set(re.findall(OPTION, block)))


def completion_value_options():
    """The options whose value the completion offers (or whose line ends
    there): the patterns of its `case $prev`."""
    with open(os.path.join(PACKAGING, "linovra-convert.bash-completion"), encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    block = text.split("case $prev in", 1)[1].split("esac", 1)[0]
    patterns = re.findall(r"(?m)^\s+(-[^)\n]*)\)\s*$", block)
    return sorted({o.strip() for p in patterns for o in p.split("|")})


def complete(line, cwd, path_dir):
    """The words bash completion offers for `line` (the cursor at its end)."""
    script = f"""
        source /usr/share/bash-completion/bash_completion
        source {shlex.quote(os.path.join(PACKAGING, 'linovra-convert.bash-completion'))}
        COMP_LINE={shlex.quote(line)}
        COMP_POINT=${{#COMP_LINE}}
        read -ra COMP_WORDS <<< "$COMP_LINE"
        [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
        COMP_CWORD=$(( ${{#COMP_WORDS[@]}} - 1 ))
        _linovra_convert linovra-convert "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
        printf '%s\\n' "${{COMPREPLY[@]}}"
    """
    env = dict(os.environ, PATH=path_dir + os.pathsep + os.environ["PATH"])
    result = run(["bash", "-c", script], cwd=cwd, env=env)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return sorted(w for w in result.stdout.split("\n") if w)


class InstalledFiles(unittest.TestCase):
    def test_desktop_entry_validates_and_opens_images(self):
        entry = os.path.join(PACKAGING, "linovra.desktop")
        result = run(["desktop-file-validate", entry])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(entry, encoding="utf-8") as f:
            fields = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(fields["Exec"], "linovra %f")
        self.assertEqual(fields["Icon"], "linovra")
        self.assertIn("Graphics;", fields["Categories"])
        self.assertIn("VectorGraphics;", fields["Categories"])
        for mime in ("image/bmp", "image/jpeg", "image/png", "image/gif", "image/tiff"):
            self.assertIn(mime + ";", fields["MimeType"])

    def test_man_pages_render_without_warnings(self):
        for page in ("linovra.1", "linovra-convert.1"):
            with self.subTest(page):
                status, text, warnings = render_man(os.path.join(PACKAGING, page))
                self.assertEqual((status, warnings), (0, ""))
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
                    self.assertRegex(text, rf"(?m)^{section}$")

    def test_help_manual_pages_readme_and_completion_list_the_same_options(self):
        programs = [([CONVERT], "linovra-convert.1", "--format"),
                    ([sys.executable, DASK_SCRIPT], "linovra-dask.1", "--scheduler")]
        if DIALOG:
            programs.append(([DIALOG], "linovra.1", "--version"))
        for program, page, an_option in programs:
            with self.subTest(page):
                listed = help_options(program)
                self.assertIn(an_option, listed)
                self.assertEqual(man_options(page), listed, f"--help and packaging/{page}")
        options = help_options([CONVERT])
        self.assertEqual(readme_options(), options, "--help and the README's command line")
        with tempfile.TemporaryDirectory() as work:
            offered = complete("linovra-convert -", work, os.path.dirname(CONVERT))
        self.assertEqual(sorted(o for o in options if o.startswith("--")),
                         sorted(o.rstrip("=") for o in offered if o.startswith("--")))
        # After an option that takes a value the completion offers values
        # (or nothing), never image files; after help or the version, nothing.
        self.assertEqual(completion_value_options(),
                         sorted(help_options_with_values([CONVERT]) + ["-h", "--help", "--version"]))

    def test_writer_names_everywhere_are_the_converter_s(self):
        for name in WRITERS:
            with self.subTest(name):
                # -f is read before --version, so a name the registry does
                # not hold ends in a usage error.
                self.assertEqual(run([CONVERT, "-f", name, "--version"]).returncode, 0)
        _, text, _ = render_man(os.path.join(PACKAGING, "linovra-convert.1"))
        table = text.split("\nFORMATS\n", 1)[1].split("\n\n", 1)[0].splitlines()[1:]
        in_man = [n.strip() for row in table for n in row.strip().split("  ", 1)[0].split(",")]
        self.assertEqual(sorted(in_man), sorted(WRITERS))

    def test_completion(self):
        with tempfile.TemporaryDirectory() as work:
            for name in ("a.png", "Scan.JPG", "b.tiff", "notes.txt", "raster.bmp"):
                open(os.path.join(work, name), "wb").close()
            os.mkdir(os.path.join(work, "sub"))
            cases = [
                ("linovra-convert --form", ["--format"]),
                ("linovra-convert -f p", ["pdf", "pdfpage", "pgm", "postscript", "ps"]),
                ("linovra-convert --format=g", ["geojson", "gimppath", "gpkg"]),
                ("linovra-convert --crs ", ["source", "wgs84"]),
                ("linovra-convert -c ", ["16", "256", "auto", "bw", "classes"]),
                ("linovra-convert --colors=b", ["bw"]),
                ("linovra-convert --layers ", ["planar", "separate", "stacked"]),
                ("linovra-convert --background ", ["white"]),
                ("linovra-convert -s 1:1", ["1:1", "1:10"]),
                ("linovra-convert -o ", ["sub"]),
                ("linovra-convert -j ", []),
                ("linovra-convert -q ", ["Scan.JPG", "a.png", "b.tiff", "raster.bmp", "sub"]),
                ("linovra-convert --save-prepared ", ["raster.bmp", "sub"]),
            ]
            for line, expected in cases:
                with self.subTest(line):
                    self.assertEqual(complete(line, work, os.path.dirname(CONVERT)), expected)

    def test_icons_are_rendered_from_the_program_s_icon(self):
        source = os.path.join(SOURCE, "app", "resources", "icon128.svg")
        with tempfile.TemporaryDirectory() as work:
            for size in ICON_SIZES:
                with self.subTest(size):
                    fresh = os.path.join(work, f"{size}.png")
                    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), source, "-o", fresh],
                                   check=True)
                    shipped = Image.open(os.path.join(PACKAGING, "icons", f"{size}x{size}", "linovra.png"))
                    self.assertEqual(shipped.size, (size, size))
                    difference = np.abs(np.asarray(shipped.convert("RGBA"), dtype=int) -
                                        np.asarray(Image.open(fresh).convert("RGBA"), dtype=int))
                    self.assertLessEqual(difference.max(), 2, "run packaging/make-icons")


def expected_contents():
    files = {
        "./usr/bin/linovra-convert": 0o755,
        "./usr/share/man/man1/linovra-convert.1.gz": 0o644,
        "./usr/share/bash-completion/completions/linovra-convert": 0o644,
        "./usr/share/doc/linovra/README.md": 0o644,
        "./usr/share/doc/linovra/copyright": 0o644,
        "./usr/share/doc/linovra/changelog.gz": 0o644,
    }
    if PYTHON_MODULE:
        files.update({
            f"./usr/lib/python3/dist-packages/{PYTHON_MODULE}": 0o644,
            "./usr/lib/python3/dist-packages/linovra.pyi": 0o644,
            "./usr/bin/linovra-dask": 0o755,
            "./usr/share/man/man1/linovra-dask.1.gz": 0o644,
        })
    if DIALOG:
        files.update({
            "./usr/bin/linovra": 0o755,
            "./usr/share/man/man1/linovra.1.gz": 0o644,
            "./usr/share/applications/linovra.desktop": 0o644,
            "./usr/share/icons/hicolor/scalable/apps/linovra.svg": 0o644,
            "./usr/share/doc/linovra/manual.html": 0o644,
            "./usr/share/doc/linovra/docs/screenshot.png": 0o644,
            "./usr/share/doc/linovra/docs/colour-layers.png": 0o644,
        })
        files.update({f"./usr/share/icons/hicolor/{s}x{s}/apps/linovra.png": 0o644 for s in ICON_SIZES})
    return files


@unittest.skipUnless(PACKAGE_DIR, "no package folder given")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = os.path.join(PACKAGE_DIR, f"linovra_{VERSION}_amd64.deb")
        cls.gis_deb = os.path.join(PACKAGE_DIR, f"linovra-gis_{VERSION}_amd64.deb")
        for deb in [cls.deb] + ([cls.gis_deb] if GIS else []):
            if not os.path.exists(deb):
                raise AssertionError(f"{deb} was not built; found {os.listdir(PACKAGE_DIR)}")

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name], check=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "linovra")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertEqual(self.field("Section"), "graphics")
        summary, *extended = self.field("Description").splitlines()
        self.assertIn("vector", summary)
        self.assertGreater(len(extended), 3)
        # Worked out from the binaries: the packages of the libraries they
        # link (zlib only through libpng and libtiff in an optimised build).
        depends = {re.split(r"[ (]", d.strip())[0] for d in self.field("Depends").split(",")}
        wanted = {"libc6", "libstdc++6", "libpotrace0", "libpng16-16", "libjpeg62-turbo", "libtiff6", "libgif7"}
        if DIALOG:
            wanted |= {"libqt6widgets6", "libqt6gui6", "libqt6core6"}
        self.assertEqual(sorted(wanted - depends), [])

    def test_contents_list(self):
        listing = run(["dpkg-deb", "-c", self.deb], check=True).stdout.splitlines()
        modes = {"-": 0, "d": 0}
        seen = {}
        for line in listing:
            perms, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            if perms.startswith("d"):
                self.assertEqual(perms, "drwxr-xr-x", path)
                continue
            mode = sum(modes.get(c, 1) << (8 - i) for i, c in enumerate(perms[1:]))
            seen[path] = mode
        self.assertEqual(seen, expected_contents())

    def test_lintian_shows_no_error(self):
        debs = [self.deb] + ([self.gis_deb] if GIS else [])
        result = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", *debs])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")

    @unittest.skipUnless(GIS, "built without the GIS plugin")
    def test_gis_plugin_has_its_own_package(self):
        def field(deb, name):
            return run(["dpkg-deb", "-f", deb, name], check=True).stdout.strip()

        self.assertEqual(field(self.gis_deb, "Package"), "linovra-gis")
        depends = [d.strip() for d in field(self.gis_deb, "Depends").split(",")]
        self.assertIn(f"linovra (= {VERSION})", depends)
        self.assertTrue(any(d.startswith("libgdal") for d in depends), depends)
        self.assertEqual(field(self.deb, "Suggests"), "linovra-gis")
        self.assertNotIn("gdal", field(self.deb, "Depends"))
        listing = run(["dpkg-deb", "-c", self.gis_deb], check=True).stdout.splitlines()
        files = sorted(line.split(None, 5)[5] for line in listing if not line.startswith("d"))
        self.assertEqual(files, ["./usr/lib/linovra/plugins/linovra-gis.so", "./usr/share/doc/linovra-gis/changelog.gz",
                                 "./usr/share/doc/linovra-gis/copyright"])

    @unittest.skipUnless(GIS, "built without the GIS plugin")
    def test_maps_need_the_gis_package_and_nothing_else_does(self):
        with tempfile.TemporaryDirectory() as work:
            image = write_geotiff(os.path.join(work, "map.tif"), np.asarray(Image.open(SAMPLE).convert("L")),
                                  (2600000, 0.1, 0, 1200000, 0, -0.1), 2056)
            root = os.path.join(work, "root")
            subprocess.run(["dpkg", "-x", self.deb, root], check=True)
            unpacked = os.path.join(root, "usr", "bin", "linovra-convert")
            out = os.path.join(work, "out")
            result = run([unpacked, "-q", "-f", "gpkg", "-o", out, image])
            self.assertEqual(result.returncode, 1)
            self.assertIn("linovra-gis", result.stderr)
            self.assertEqual(os.listdir(out), [])
            self.assertEqual(run([unpacked, "-q", "-o", out, image]).returncode, 0, "an SVG needs no map")
            subprocess.run(["dpkg", "-x", self.gis_deb, root], check=True)
            result = run([unpacked, "-q", "-f", "gpkg", "-o", out, image])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "map.gpkg"), "rb") as f:
                self.assertEqual(f.read(16), b"SQLite format 3\0")

    def test_unpacked_program_converts_as_the_built_one(self):
        with tempfile.TemporaryDirectory() as work:
            root = os.path.join(work, "root")
            subprocess.run(["dpkg", "-x", self.deb, root], check=True)
            unpacked = os.path.join(root, "usr", "bin", "linovra-convert")
            self.assertEqual(run([unpacked, "--version"]).stdout, f"linovra-convert {VERSION}\n")
            for program, folder in ((unpacked, "unpacked"), (CONVERT, "built")):
                os.mkdir(os.path.join(work, folder))
                result = run([program, "-q", "-o", os.path.join(work, folder), SAMPLE])
                self.assertEqual(result.returncode, 0, result.stderr)
            drawing = "sample-drawing.svg"
            self.assertGreater(os.path.getsize(os.path.join(work, "unpacked", drawing)), 1000)
            self.assertTrue(filecmp.cmp(os.path.join(work, "unpacked", drawing),
                                        os.path.join(work, "built", drawing), shallow=False))
            pages = ["linovra-convert.1.gz"] + ["linovra.1.gz"] * bool(DIALOG) + ["linovra-dask.1.gz"] * bool(PYTHON_MODULE)
            for page in pages:
                status, _, warnings = render_man(os.path.join(root, "usr", "share", "man", "man1", page))
                self.assertEqual((status, warnings), (0, ""), page)
            if PYTHON_MODULE:
                dask = run([os.path.join(root, "usr", "bin", "linovra-dask"), "--help"])
                self.assertEqual(dask.returncode, 0, dask.stderr)
                self.assertTrue(dask.stdout.startswith("usage: linovra-dask "), dask.stdout)
            if DIALOG:
                dialog = os.path.join(root, "usr", "bin", "linovra")
                # Help and the version print where there is no display.
                no_display = {k: v for k, v in os.environ.items()
                              if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
                for option, start in (("--version", f"linovra {VERSION}\n"), ("--help", "Usage: ")):
                    shown = run([dialog, option], env=no_display)
                    self.assertEqual(shown.returncode, 0, shown.stderr)
                    self.assertTrue(shown.stdout.startswith(start), shown.stdout)
                entry = os.path.join(root, "usr", "share", "applications", "linovra.desktop")
                self.assertEqual(run(["desktop-file-validate", entry]).returncode, 0)


if __name__ == "__main__":
    unittest.main()
