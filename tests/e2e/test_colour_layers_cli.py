"""Stacked colour layers and palettes fitted to the image, end to end: the
drawings rendered by real readers and compared with the raster that was
traced (saved with --save-prepared), the layers of images with a known
number of colours, and the same bytes on every run, with any -j and with any
number of threads."""
import os
import re
import shutil
import sys

import ezdxf
import numpy as np
from PIL import Image, ImageDraw

import test_colour_writers_cli as writers_cli
from e2e_support import CONVERT, TempFolderTest, run

WRITERS_TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "writers")
sys.path.insert(0, WRITERS_TESTS)

from read_dxf import fill_even_odd  # noqa: E402

SIZE = (240, 180)
WHITE, BLUE, ORANGE = (255, 255, 255), (20, 50, 120), (240, 130, 20)


def soft_drawing(seed=1):
    """Overlapping antialiased shapes in many colours on a tinted gradient,
    with a little noise: neighbouring colours meet everywhere."""
    rng = np.random.default_rng(seed)
    big = Image.new("RGB", (SIZE[0] * 3, SIZE[1] * 3), (200, 220, 240))
    d = ImageDraw.Draw(big)
    for _ in range(14):
        x, y = rng.uniform(0, SIZE[0] * 3, 2)
        r = rng.uniform(40, 150)
        colour = tuple(int(v) for v in rng.integers(0, 256, 3))
        d.ellipse((x - r, y - r * 0.7, x + r, y + r * 0.7), fill=colour, outline=(15, 15, 15), width=9)
    image = np.asarray(big.resize(SIZE, Image.LANCZOS), dtype=np.float64)
    image += rng.normal(0, 2, image.shape)
    return Image.fromarray(np.clip(image, 0, 255).astype(np.uint8), "RGB")


def logo(antialiased):
    scale = 4 if antialiased else 1
    image = Image.new("RGB", (SIZE[0] * scale, SIZE[1] * scale), WHITE)
    d = ImageDraw.Draw(image)
    s = scale
    d.ellipse((10 * s, 10 * s, 150 * s, 150 * s), fill=BLUE)
    d.ellipse((45 * s, 45 * s, 115 * s, 115 * s), fill=WHITE)
    d.polygon([(80 * s, 20 * s), (140 * s, 130 * s), (20 * s, 130 * s)], fill=ORANGE)
    d.rectangle((165 * s, 30 * s, 225 * s, 150 * s), fill=ORANGE)
    d.rectangle((180 * s, 60 * s, 210 * s, 120 * s), fill=BLUE)
    return image.resize(SIZE, Image.LANCZOS) if antialiased else image


def pixels(path, mode="RGB"):
    with Image.open(path) as image:
        return np.asarray(image.convert(mode), dtype=np.int32)


def interior(indexes, radius=2):
    """Pixels whose every neighbour within `radius` has their own index (the
    edge of the image counts as an outline)."""
    height, width = indexes.shape
    padded = np.pad(indexes, radius, constant_values=-1)
    same = np.ones(indexes.shape, bool)
    for dy in range(2 * radius + 1):
        for dx in range(2 * radius + 1):
            same &= padded[dy:dy + height, dx:dx + width] == indexes
    return same


def near(mask, radius=2):
    """Pixels within `radius` of a pixel of the mask."""
    height, width = mask.shape
    padded = np.pad(mask, radius)
    result = np.zeros(mask.shape, bool)
    for dy in range(2 * radius + 1):
        for dx in range(2 * radius + 1):
            result |= padded[dy:dy + height, dx:dx + width]
    return result


def raster_indexes(prepared):
    with Image.open(prepared) as image:
        return np.asarray(image, dtype=np.int32), np.asarray(image.convert("RGB"), dtype=np.int32)


def svg_fills(svg):
    """Colour and path data of each filled path; the compact drawings leave
    the stroke attribute to their group."""
    with open(svg) as f:
        text = f.read()
    return re.findall(r'<path fill="#([0-9a-f]{6})"(?: stroke="none")? d="([^"]*)"', text)


def layer_colours(fills):
    """The colours of the layers in the order they are painted (a layer
    writes one path element per outer outline)."""
    colours = []
    for colour, _ in fills:
        if not colours or colours[-1] != colour:
            colours.append(colour)
    return colours


def render_svg(svg, png):
    run(["rsvg-convert", "-w", str(SIZE[0]), "-h", str(SIZE[1]), "-b", "white", "-o", png, svg], check=0)
    return pixels(png)


def render_eps(eps, png):
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dGraphicsAlphaBits=4", "-sDEVICE=png16m", "-r72",
         f"-g{SIZE[0]}x{SIZE[1]}", "-dEPSCrop", f"-sOutputFile={png}", eps], check=0)
    return pixels(png)


def page_showing(output, png):
    """Pixels through which the page shows: not fully covered in a
    rendering on a transparent page."""
    if output.endswith(".svg"):
        run(["rsvg-convert", "-w", str(SIZE[0]), "-h", str(SIZE[1]), "-o", png, output], check=0)
    else:
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dGraphicsAlphaBits=4", "-sDEVICE=pngalpha", "-r72",
             f"-g{SIZE[0]}x{SIZE[1]}", "-dEPSCrop", f"-sOutputFile={png}", output], check=0)
    return pixels(png, "RGBA")[:, :, 3] < 255


class StackedLayers(TempFolderTest):
    def convert(self, image, options, writer="svg"):
        source = self.path("drawing.png")
        image.save(source)
        prepared = self.path("prepared.bmp")
        run([CONVERT, "-q", "-f", writer, "--save-prepared", prepared, *options, source], check=0)
        extension = {"svg": ".svg", "eps": ".eps", "dxf": ".dxf"}[writer]
        return self.path("drawing" + extension), prepared

    def assert_no_page_through(self, render, output, prepared, page_index=None):
        """Away from outlines every pixel shows its own colour, and the page
        shows nowhere, not even along the outlines, except next to pixels
        left to the page (index `page_index`)."""
        indexes, colours = raster_indexes(prepared)
        rendered = render(output, self.path("rendered.png"))
        inside = interior(indexes)
        self.assertGreater(np.count_nonzero(inside), indexes.size // 4)
        wrong = inside & (np.abs(rendered - colours).max(axis=2) > 8)
        self.assertEqual(np.count_nonzero(wrong), 0,
                         f"{np.count_nonzero(wrong)} interior pixels off their colour, e.g. at "
                         f"{list(zip(*np.nonzero(wrong)))[:5]}")
        through = page_showing(output, self.path("page.png"))
        if page_index is not None:
            through &= ~near(indexes == page_index)
        self.assertEqual(np.count_nonzero(through), 0,
                         f"the page shows through {np.count_nonzero(through)} pixels, e.g. at "
                         f"{list(zip(*np.nonzero(through)))[:5]}")

    def test_stacked_svg_and_eps_cover_every_interior_pixel(self):
        cases = [(["-c", "16", "--layers", "stacked"], None), (["-c", "auto"], None),
                 (["-c", "auto:6", "--layers", "stacked"], None), (["-c", "256", "--layers", "stacked"], 255)]
        for options, page_index in cases:
            for writer, render in (("svg", render_svg), ("eps", render_eps)):
                with self.subTest(options=options, writer=writer):
                    output, prepared = self.convert(soft_drawing(), options, writer)
                    self.assert_no_page_through(render, output, prepared, page_index)

    def test_separate_layers_leave_gaps_that_stacking_closes(self):
        """The same fitted raster drawn both ways: separate layers let the page
        through along every seam, stacked ones do not."""
        results = {}
        for layers in ("separate", "stacked"):
            svg, _ = self.convert(soft_drawing(), ["-c", "auto:8", "--layers", layers])
            results[layers] = np.count_nonzero(page_showing(svg, self.path("page.png")))
        self.assertGreater(results["separate"], 500)
        self.assertEqual(results["stacked"], 0)

    def test_dxf_layers_painted_in_order_give_each_pixel_its_colour_number(self):
        """The polylines of each layer, filled even-odd and painted in the
        order of the file, leave on every interior pixel the colour number
        of its own colour."""
        dxf, prepared = self.convert(soft_drawing(), ["-c", "auto:6"], writer="dxf")
        painted = np.full((SIZE[1], SIZE[0]), -1)
        layers = []
        for polyline in ezdxf.readfile(dxf).modelspace().query("POLYLINE"):
            outline = [(v.x, v.y) for v in ezdxf.path.make_path(polyline).flattening(0.02)]
            if layers and layers[-1][0] == polyline.dxf.color:
                layers[-1][1].append(outline)
            else:
                layers.append((polyline.dxf.color, [outline]))
        for number, outlines in layers:
            painted[fill_even_odd(outlines, *SIZE)] = number
        indexes, colours = raster_indexes(prepared)
        inside = interior(indexes)
        # Each colour's number: the one painted over most of its interior.
        for index in np.unique(indexes):
            here = inside & (indexes == index)
            if np.count_nonzero(here) < 20:
                continue
            values, counts = np.unique(painted[here], return_counts=True)
            self.assertNotEqual(values[np.argmax(counts)], -1, f"colour {index} is not drawn")
            self.assertGreater(counts.max() / counts.sum(), 0.95, f"colour {index} is covered by other layers")

    def test_planar_dxf_has_each_region_closed_on_the_layer_of_its_colour(self):
        """A planar map in DXF: closed polylines, one layer per colour named
        after it; each layer's polylines filled even-odd cover the interior
        pixels of that colour and no other layer covers them."""
        dxf, prepared = self.convert(soft_drawing(), ["-c", "auto:6", "--layers", "planar"], writer="dxf")
        outlines = {}
        for polyline in ezdxf.readfile(dxf).modelspace().query("POLYLINE"):
            self.assertTrue(polyline.is_closed)
            outline = [(v.x, v.y) for v in ezdxf.path.make_path(polyline).flattening(0.02)]
            outlines.setdefault(polyline.dxf.layer, []).append(outline)
        indexes, colours = raster_indexes(prepared)
        names = {f"FILL_{r:02X}{g:02X}{b:02X}" for r, g, b in {tuple(c) for c in colours.reshape(-1, 3)}}
        self.assertEqual(set(outlines), names)
        inside = interior(indexes)
        covering = np.zeros(indexes.shape, int)
        for layer, rings in outlines.items():
            filled = fill_even_odd(rings, *SIZE)
            covering += filled
            own = inside & np.all(colours == np.array(list(bytes.fromhex(layer[len("FILL_"):]))), axis=2)
            self.assertTrue(np.all(filled[own]), f"layer {layer} leaves pixels of its colour uncovered")
        self.assertTrue(np.all(covering[inside] == 1), "interior pixels covered by more than one layer")

    def test_layers_are_painted_from_light_to_dark(self):
        """A white disc inside a blue ring on an orange field: white, orange,
        blue, each painted over the one before. The orange field reaches a
        little under the ring, and the ring's hole shows the disc."""
        image = Image.new("RGB", SIZE, ORANGE)
        d = ImageDraw.Draw(image)
        d.ellipse((40, 20, 200, 160), fill=BLUE)
        d.ellipse((90, 60, 150, 120), fill=WHITE)
        svg, prepared = self.convert(image, ["-c", "auto"])
        fills = svg_fills(svg)
        self.assertEqual(layer_colours(fills), ["%02x%02x%02x" % c for c in (WHITE, ORANGE, BLUE)])
        subpaths = [len(re.findall("[Mm]", d)) for _, d in fills]
        self.assertEqual(subpaths, [1, 2, 2])
        self.assert_no_page_through(render_svg, svg, prepared)


class FittedPalettes(TempFolderTest):
    def convert(self, image, options):
        source = self.path("logo.png")
        image.save(source)
        run([CONVERT, "-q", *options, source], check=0)
        return svg_fills(self.path("logo.svg"))

    def test_a_flat_three_colour_logo_gives_its_three_colours(self):
        fills = self.convert(logo(antialiased=False), ["-c", "auto"])
        self.assertEqual(layer_colours(fills), ["%02x%02x%02x" % c for c in (WHITE, ORANGE, BLUE)])
        for colour, d in fills:
            self.assertGreater(len(d), 20, colour)

    def test_stacked_by_name_keeps_the_earlier_drawing(self):
        """A patch one shade off the square it lies in: the default drawing
        merges it into the square and writes compact path data on a
        half-pixel grid; stacked layers asked for by name keep it as a layer
        of its own and write their path data as they always have."""
        image = Image.new("RGB", (60, 60), WHITE)
        d = ImageDraw.Draw(image)
        d.rectangle((10, 10, 49, 49), fill=BLUE)
        d.rectangle((24, 24, 35, 35), fill=(26, 56, 126))
        drawings, colours = {}, {}
        for name, options in (("default", ["-c", "auto"]), ("named", ["-c", "auto", "--layers", "stacked"])):
            colours[name] = layer_colours(self.convert(image, options))
            with open(self.path("logo.svg")) as f:
                drawings[name] = f.read()
        self.assertEqual(len(colours["default"]), 2)
        self.assertEqual(len(colours["named"]), 3)
        self.assertIn("scale(0.500000,-0.500000)", drawings["default"])
        self.assertNotIn('stroke="none" d=', drawings["default"])
        self.assertIn("scale(0.100000,-0.100000)", drawings["named"])
        self.assertEqual(drawings["named"].count("<path "), drawings["named"].count('stroke="none" d="'))
        self.assertNotRegex(drawings["named"], r"\d-\d")

    def test_an_antialiased_logo_fitted_to_three_colours(self):
        fills = self.convert(logo(antialiased=True), ["-c", "auto:3"])
        self.assertEqual(len(layer_colours(fills)), 3)
        for colour, d in fills:
            self.assertGreater(len(d), 20, colour)
            fitted = np.frombuffer(bytes.fromhex(colour), np.uint8).astype(int)
            nearest = min(np.abs(fitted - np.array(c)).max() for c in (WHITE, BLUE, ORANGE))
            self.assertLess(nearest, 24, colour)


class SameBytes(TempFolderTest):
    def test_same_bytes_on_every_run_and_with_any_jobs(self):
        inputs = []
        for i in range(3):
            path = self.path(f"in{i}.png")
            (soft_drawing(seed=i) if i < 2 else logo(antialiased=True)).save(path)
            inputs.append(path)
        for options in (["-c", "auto"], ["-c", "auto:40", "--layers", "separate"], ["-c", "256", "--layers", "stacked"]):
            with self.subTest(options=options):
                outputs = []
                # The palette fitting runs on as many threads as it is given.
                for jobs, threads in (("1", None), ("1", None), ("3", None), ("1", "1"), ("1", "5")):
                    folder = self.path(f"out-{jobs}-{len(outputs)}")
                    os.mkdir(folder)
                    env = dict(os.environ, OMP_NUM_THREADS=threads) if threads else None
                    run([CONVERT, "-q", "-j", jobs, "-o", folder, *options, *inputs], env=env, check=0)
                    outputs.append([open(os.path.join(folder, f"in{i}.svg"), "rb").read() for i in range(3)])
                    shutil.rmtree(folder)
                for other in outputs[1:]:
                    self.assertEqual(outputs[0], other)


class PlanarEachAreaOnce(TempFolderTest):
    """A planar map draws each area once; --backdrop adds one rectangle
    under the regions, in the mean colour of the pixels along their
    boundaries, and never over transparent pixels."""

    def convert(self, image, options, colours="auto:2"):
        source = self.path("drawing.png")
        image.save(source)
        return run([CONVERT, "-q", "-c", colours, "--layers", "planar", "-o", "-", *options, source], check=0).stdout

    def test_backdrop_only_when_asked_for(self):
        image = Image.new("RGBA", (24, 18), ORANGE)
        ImageDraw.Draw(image).rectangle((12, 0, 23, 17), fill=BLUE)
        whole = "M0 18v-18h24 24v18 18h-24-24v-18z"
        for options, fills in (([], ["143278", "f08214"]), (["--backdrop"], ["825a46", "143278", "f08214"])):
            with self.subTest(options=options):
                paths = re.findall(r'<path fill="#([0-9a-f]{6})" d="([^"]*)"', self.convert(image, options))
                self.assertEqual([colour for colour, _ in paths], fills)
                self.assertEqual(paths[0][1] == whole, bool(options))
        ImageDraw.Draw(image).rectangle((0, 0, 3, 3), fill=(0, 0, 0, 0))
        self.assertEqual(self.convert(image, ["--backdrop"]).count("<path"), 2, "a backdrop over transparent pixels")

    def test_exact_curves_overlap_nowhere_at_any_zoom(self):
        """The fitted curves, not only their flattened chords, keep each area
        once: drawn at half opacity and zoomed eightfold, no pixel is darker
        than one region makes it (two overlapping would give 3/4)."""
        svg = self.convert(soft_drawing(), [], colours="auto").replace("<path ", "<path fill-opacity=\"0.5\" ")
        svg = re.sub(r'fill="#[0-9a-f]{6}"', 'fill="#000000"', svg)
        with open(self.path("half.svg"), "w") as f:
            f.write(svg)
        run(["rsvg-convert", "-z", "8", "-o", self.path("half.png"), self.path("half.svg")], check=0)
        alpha = pixels(self.path("half.png"), "RGBA")[:, :, 3]
        self.assertGreater(np.count_nonzero(alpha >= 127), 0.9 * alpha.size)
        self.assertLessEqual(alpha.max(), 128 + 4)

    def test_backdrop_needs_planar_regions(self):
        for colours in ("auto", "classes"):
            with self.subTest(colours=colours):
                result = run([CONVERT, "-q", "-c", colours, "--backdrop", self.path("none.png")], check=2)
                self.assertIn("--backdrop goes under the regions of a planar map", result.stderr)


class StackedLayersInEveryWriter(writers_cli.ColourLayersInEveryWriter):
    """The writer tests of the colour modes, run on stacked drawings: every
    reader must find each pixel away from the outlines in the raster's own
    colour, now that the layers overlap."""
    MODES = {"16 stacked": ["-c", "16", "--layers", "stacked"], "256 stacked": ["-c", "256", "--layers", "stacked"],
             "auto": ["-c", "auto"]}

    def each_mode(self):
        for mode in self.MODES:
            with self.subTest(mode=mode):
                yield mode

    def convert(self, mode, writer, extension):
        source = self.path("drawing.png")
        writers_cli.colour_drawing().save(source)
        prepared = self.path("prepared.bmp")
        run([CONVERT, "-q", *self.MODES[mode], "-f", writer, "--save-prepared", prepared, source], check=0)
        output = self.path("drawing" + extension)
        self.assertGreater(os.path.getsize(output), 0)
        return output, writers_cli.rgb(prepared)

    def test_geojson(self):
        for mode in self.each_mode():
            json_file, prepared = self.convert(mode, "geojson", ".json")
            png = self.path("geojson.png")
            run([writers_cli.PYTHON, os.path.join(WRITERS_TESTS, "read_geojson.py"), json_file, "--raster",
                 str(writers_cli.WIDTH), str(writers_cli.HEIGHT), png], check=0)
            self.assert_colours(mode, "geojson (shapely)", writers_cli.rgb(png), prepared, 0.99)


if __name__ == "__main__":
    import unittest

    unittest.main()
