#!/usr/bin/python3
"""Converts every image under a folder, or every image of a list, on a Dask
cluster, one task per image.

    linovra-dask INPUT_DIR OUTPUT_DIR [options]
    linovra-dask --from-list FILE OUTPUT_DIR [options]
    options: [--scheduler ADDRESS] [--format NAME] [--colors MODE]
             [--report FILE] [-j N]

Each task runs linovra.convert_file on a worker, which writes the drawing
atomically into OUTPUT_DIR under the name linovra-convert gives it (the
image's name with the writer's extension).

With INPUT_DIR, every file under it that is not hidden and whose first
bytes are an image format's signature is converted, in name order, as
linovra-convert -r finds images (the workers read the signatures); other
files are passed over without a word, files that cannot be read are
reported. Each drawing goes to the same subfolder of OUTPUT_DIR as its image
has under INPUT_DIR.

With --from-list FILE, the images are the lines of FILE ("-" reads standard
input), in their order: each a path (a relative one from the current folder)
or a file:// URL (file:///srv/scans/page%201.png; percent escapes are
decoded, and the host may only be empty or localhost). Blank lines are
passed over. The drawings are written flat in OUTPUT_DIR. A line that is a
URL of another kind (http://, s3://, ...) is reported "failed" with the
reason, and the other lines are converted.

What the module cannot convert is reported "failed" with the module's reason
and the other images are converted. Two images whose drawings would have the
same name (scan.png and scan.jpg in one folder, or two list lines a/scan.png
and b/scan.png) would write over each other: the first in the batch's order
is converted, and the later one is reported "failed" without a conversion,
as linovra-convert does for the images it finds in a folder. An output that
exists and is not older than its image is left alone and reported "skipped",
so a batch that was stopped resumes where it was. With --report, the client
appends one JSON line per image, as linovra-convert --report writes them
(the counts of pages, paths and layers included), as the results arrive.

Without --scheduler a local cluster of -j worker processes (one per core by
default) with one thread each converts the batch. Its workers start with the
C library's allocator settings that linovra-convert gives itself
(GLIBC_TUNABLES, unless the environment sets it already), without which a
worker converts large pages markedly slower. With --scheduler ADDRESS the
tasks go to that scheduler's workers: every worker needs the linovra module
(installed, or on its PYTHONPATH), should be started with those settings
(see the README), and must see the images and OUTPUT_DIR at the same paths
as this client, on a shared file system; the tasks get absolute paths.

Exit status: 0 when every image was converted or skipped, 1 when any failed,
2 for a usage error.
"""
import argparse
import os
import re
import sys
import time
import urllib.parse

# The name the program was started by (linovra-dask once installed).
PROGRAM = os.path.basename(sys.argv[0]).removesuffix(".py") or "linovra-dask"

# The allocator settings linovra-convert restarts itself with: huge pages,
# and heaps grown 64 MB at a time. The allocator reads them only when a
# process starts, so they go into the workers' environment.
ALLOCATOR_SETTINGS = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"

# Files whose signatures one task reads.
RECOGNISE_SHARE = 500

URL = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*://")


def writer_extension(format):
    """Runs on a worker: the extension of the writer `format` names (a name or
    a unique prefix of one, as the converter takes it), None when it names
    none; the conversions then fail with the converter's reason."""
    import linovra

    writers = linovra.formats()
    if format in writers:
        return writers[format]
    matches = [name for name in writers if name.startswith(format)]
    return writers[matches[0]] if len(matches) == 1 else None


def up_to_date(image, drawing):
    try:
        return os.path.isfile(drawing) and os.stat(drawing).st_mtime_ns >= os.stat(image).st_mtime_ns
    except OSError:
        return False


def convert_one(source, output, folder, format, colors):
    """Runs on a worker: converts one image into `output` (or, when the
    writer's extension is unknown, into `folder` under the module's name)
    unless the output is up to date.

    Returns (status, reason, seconds, counts); counts are (pages, paths,
    layers) for "ok", else None."""
    start = time.monotonic()
    try:
        import linovra

        if output is not None and up_to_date(source, output):
            return "skipped", "output is up to date", 0.0, None
        os.makedirs(folder, exist_ok=True)
        written = linovra.convert_file(source, output or folder, format=format, colors=colors)
        return "ok", None, time.monotonic() - start, (written.pages, written.paths, written.layers)
    except Exception as error:  # the module's reason, or why the worker could not run it
        reason = str(error)
        if not isinstance(error, (ValueError, OSError)) or not reason:
            reason = f"{type(error).__name__}: {reason}" if reason else type(error).__name__
        return "failed", reason, time.monotonic() - start, None


def recognise_images(paths):
    """Runs on a worker: for each path True when it is an image by its first
    bytes, False when it is another file, or the reason it cannot be read."""
    import linovra

    found = []
    for path in paths:
        try:
            found.append(linovra.is_image(path))
        except OSError as error:
            found.append(error.strerror or str(error))
    return found


def find_files(input_dir, leave_out):
    """Every file under input_dir that is not hidden, in a stable order, with
    the folder (relative to input_dir) it lies in; `leave_out` are real paths
    of folders and files not to walk into (the output folder, the report)."""
    found = []
    for folder, subfolders, files in os.walk(input_dir):
        subfolders[:] = sorted(
            d for d in subfolders
            if not d.startswith(".") and os.path.realpath(os.path.join(folder, d)) not in leave_out)
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.startswith(".") or os.path.realpath(path) in leave_out or not os.path.isfile(path):
                continue
            found.append((path, os.path.relpath(folder, input_dir)))
    return found


def read_list(list_file):
    """The lines of a list file ("-": standard input) that are not blank, as
    file names are: any bytes but the line's end."""
    if list_file == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(list_file, "rb") as f:
            data = f.read()
    lines = []
    for line in data.split(b"\n"):
        if line.endswith(b"\r"):
            line = line[:-1]
        if line.strip():
            lines.append(os.fsdecode(line))
    return lines


def local_path(entry):
    """The path a list line names: (path, None), or (None, why it is not
    read)."""
    if not URL.match(entry):
        return entry, None
    parts = urllib.parse.urlsplit(entry)
    if parts.scheme.lower() != "file":
        return None, f"not a local path or file:// URL ({parts.scheme}:// is not read)"
    if parts.netloc not in ("", "localhost"):
        return None, f"a file:// URL of the host {parts.netloc} (give the path on the shared file system)"
    if parts.query or parts.fragment:
        return None, "a file:// URL with a query or fragment"
    path = os.fsdecode(urllib.parse.unquote_to_bytes(parts.path))
    if not path:
        return None, "a file:// URL without a path"
    return path, None


class Item:
    """One image of the batch. `input` and `output` are as the report names
    them; `source` and `target` are their absolute paths, for the workers."""

    def __init__(self, input, source=None, folder=None, problem=None):
        self.input = input
        self.source = source
        self.folder = folder
        self.output = None
        self.target = None
        self.problem = problem


def plan(arguments, extension, leave_out, recognise):
    """The batch's items in their stable order, each with its output; a later
    image that would write the output of an earlier one gets a problem.
    `recognise` tells, for a list of paths, which are images (see
    recognise_images)."""
    items = []
    if arguments.from_list:
        for entry in read_list(arguments.from_list):
            path, problem = local_path(entry)
            if problem:
                items.append(Item(entry, problem=problem))
            else:
                items.append(Item(entry, path, arguments.output_dir))
    else:
        files = find_files(arguments.input_dir, leave_out)
        for (path, below), image in zip(files, recognise([os.path.abspath(path) for path, _ in files])):
            if image is False:
                continue
            folder = arguments.output_dir if below == "." else os.path.join(arguments.output_dir, below)
            items.append(Item(path, path, folder, None if image is True else image))
    first = {}
    for item in items:
        if item.problem:
            continue
        item.source = os.path.abspath(item.source)
        if extension is None:
            continue
        name = os.path.basename(item.source)
        dot = name.rfind(".")
        output = os.path.join(item.folder, (name[:dot] if dot >= 0 else name) + extension)
        target = os.path.abspath(output)
        if target in first:
            item.problem = f"its output {output} is also the output of {first[target].input}"
            continue
        first[target] = item
        item.output, item.target = output, target
    return items


def json_string(text):
    """`text` as a JSON string, escaped as linovra-convert escapes it: control
    characters as \\u escapes, the bytes of a name that are not UTF-8 (which
    Python holds as U+DC80 to U+DCFF) as the escapes of those code points."""
    out = ['"']
    for c in text:
        code = ord(c)
        if c in '"\\':
            out.append("\\" + c)
        elif code < 0x20 or code == 0x7F or 0xDC80 <= code <= 0xDCFF:
            out.append(f"\\u{code:04x}")
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def report_line(item, status, reason, seconds, counts):
    """One line as linovra-convert --report writes it."""

    def text(value):
        return "null" if value is None else json_string(value)

    line = (f'{{"input": {text(item.input)}, "output": {text(item.output)}, "status": {text(status)}, '
            f'"reason": {text(reason)}, "seconds": {seconds:.3f}, ')
    if counts:
        line += f'"pages": {counts[0]}, "paths": {counts[1]}, "layers": {counts[2]}}}\n'
    else:
        line += '"pages": null, "paths": null, "layers": null}\n'
    return line


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        usage="%(prog)s INPUT_DIR OUTPUT_DIR [options]\n       %(prog)s --from-list FILE OUTPUT_DIR [options]",
        description="Converts every image under INPUT_DIR, or every image that FILE lists, on a Dask cluster.")
    parser.add_argument("input_dir", metavar="INPUT_DIR", nargs="?",
                        help="folder of images (walked; images known by content, hidden files left out)")
    parser.add_argument("output_dir", metavar="OUTPUT_DIR", nargs="?",
                        help="folder for the drawings (made when missing)")
    parser.add_argument("--from-list", metavar="FILE",
                        help="the images are the lines of FILE ('-': standard input): paths or file:// URLs; "
                             "their drawings go flat into OUTPUT_DIR")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("-f", "--format", metavar="NAME", default="svg", help="output format (default: svg)")
    parser.add_argument("-c", "--colors", metavar="MODE", default="bw",
                        help="bw, 256, 16, auto or auto:N (default: bw)")
    parser.add_argument("--report", metavar="FILE", help="append one JSON line per image to FILE")
    parser.add_argument("-j", "--jobs", metavar="N", type=int,
                        help="worker processes of the local cluster (default: one per core)")
    arguments = parser.parse_args(argv)
    if arguments.from_list:
        if arguments.output_dir is not None:
            parser.error("give INPUT_DIR or --from-list FILE, not both")
        arguments.input_dir, arguments.output_dir = None, arguments.input_dir
        if arguments.output_dir is None:
            parser.error("OUTPUT_DIR is missing")
        if arguments.from_list != "-" and not os.path.isfile(arguments.from_list):
            parser.error(f"{arguments.from_list}: no such list file")
    else:
        if arguments.output_dir is None:
            parser.error("INPUT_DIR and OUTPUT_DIR are needed (or --from-list FILE and OUTPUT_DIR)")
        if not os.path.isdir(arguments.input_dir):
            parser.error(f"{arguments.input_dir}: not a folder")
    if arguments.jobs is not None and arguments.jobs < 1:
        parser.error("-j needs a number of at least 1")
    if arguments.scheduler and arguments.jobs is not None:
        parser.error("-j sizes the local cluster; it does not go with --scheduler")
    return arguments


def run(arguments, client):
    """Converts the batch on `client`'s cluster; returns the exit status."""
    from distributed import as_completed

    try:
        os.makedirs(arguments.output_dir, exist_ok=True)
    except OSError as error:
        print(f"{PROGRAM}: cannot make {arguments.output_dir}: {error.strerror}", file=sys.stderr)
        return 1
    try:
        extension = client.submit(writer_extension, arguments.format, pure=False).result()
    except Exception:  # no module on the workers: every task says why
        extension = None
    leave_out = {os.path.realpath(arguments.output_dir)}
    if arguments.report:
        leave_out.add(os.path.realpath(arguments.report))
    def recognise(paths):
        # The workers read the files' first bytes, a share of the files per
        # task. Without the module there, every file is offered and each
        # conversion says why it fails.
        shares = [paths[i:i + RECOGNISE_SHARE] for i in range(0, len(paths), RECOGNISE_SHARE)]
        try:
            return [found for share in client.gather(client.map(recognise_images, shares, pure=False))
                    for found in share]
        except Exception:
            return [True] * len(paths)

    try:
        items = plan(arguments, extension, leave_out, recognise)
    except OSError as error:
        print(f"{PROGRAM}: cannot read {arguments.from_list}: {error.strerror}", file=sys.stderr)
        return 1
    report = None
    if arguments.report:
        try:
            report = open(arguments.report, "a", encoding="utf-8")
        except OSError as error:
            print(f"{PROGRAM}: cannot open report {arguments.report}: {error.strerror}", file=sys.stderr)
            return 1

    started = time.monotonic()
    counts = {"ok": 0, "skipped": 0, "failed": 0}
    done = 0

    def finish(item, status, reason, seconds, numbers):
        nonlocal done
        done += 1
        counts[status] += 1
        if status == "failed":
            print(f"{PROGRAM}: {item.input}: {reason}", file=sys.stderr)
        if report:
            report.write(report_line(item, status, reason, seconds, numbers))
            report.flush()
        if sys.stderr.isatty():
            print(f"\r{done}/{len(items)}", end="", file=sys.stderr, flush=True)

    try:
        futures = {}
        for item in items:
            if item.problem:
                finish(item, "failed", item.problem, 0.0, None)
                continue
            future = client.submit(convert_one, item.source, item.target, os.path.abspath(item.folder),
                                   arguments.format, arguments.colors, pure=False)
            futures[future] = item
        for future in as_completed(futures):
            item = futures[future]
            try:
                status, reason, seconds, numbers = future.result()
            except Exception as error:  # the task was lost with its worker
                status, reason, seconds, numbers = "failed", f"conversion crashed ({error})", 0.0, None
            finish(item, status, reason, seconds, numbers)
    finally:
        if report:
            report.close()
    if sys.stderr.isatty():
        print(file=sys.stderr)
    print(f"{PROGRAM}: {counts['ok']} converted, {counts['skipped']} skipped, {counts['failed']} failed "
          f"in {time.monotonic() - started:.1f} s", file=sys.stderr)
    return 1 if counts["failed"] else 0


def main(argv=None):
    arguments = parse_arguments(argv)
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print(f"{PROGRAM}: needs Dask's distributed scheduler (Debian: apt install python3-distributed)",
              file=sys.stderr)
        return 1

    if arguments.scheduler:
        with Client(arguments.scheduler) as client:
            return run(arguments, client)
    # Worker processes start afresh with this environment (PYTHONPATH
    # included), the allocator settings added unless they are set.
    if "GLIBC_TUNABLES" not in os.environ:
        os.environ["GLIBC_TUNABLES"] = ALLOCATOR_SETTINGS
    workers = arguments.jobs or os.cpu_count() or 1
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        return run(arguments, client)


if __name__ == "__main__":
    sys.exit(main())
