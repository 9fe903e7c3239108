#!/usr/bin/env python3
"""Converts every image under a folder on a Dask cluster, one task per image.

    dask_batch.py INPUT_DIR OUTPUT_DIR [--scheduler ADDRESS] [--format NAME]
                  [--colors MODE] [--report FILE] [-j N]

Each task runs linovra.convert_file on a worker, which writes the drawing
atomically into OUTPUT_DIR under the name linovra-convert gives it (the
image's name with the writer's extension), in the same subfolder as the image
has under INPUT_DIR. Every file that is not hidden is offered to the module:
what it cannot convert is reported "failed" with the module's reason and the
other images are converted. An output that exists and is not older than its
image is left alone and reported "skipped", so a batch that was stopped
resumes where it was. With --report, the client appends one JSON line per
image, as linovra-convert --report writes them, as the results arrive.

Without --scheduler a local cluster of -j worker processes (one per core by
default) with one thread each converts the batch. With --scheduler ADDRESS the
tasks go to that scheduler's workers: every worker needs the linovra module
(installed, or on its PYTHONPATH) and must see INPUT_DIR and OUTPUT_DIR at the
same paths as this client, on a shared file system.

Exit status: 0 when every image was converted or skipped, 1 when any failed,
2 for a usage error.
"""
import argparse
import os
import sys
import time

PROGRAM = "dask_batch"


def convert_one(input_path, output_folder, format, colors):
    """Runs on a worker: converts one image unless its output is up to date.

    Returns (status, output, reason, seconds)."""
    start = time.monotonic()
    output = None
    try:
        import linovra

        name = os.path.basename(input_path)
        dot = name.rfind(".")
        stem = name[:dot] if dot >= 0 else name
        extension = linovra.formats().get(format)
        if extension is not None:  # an unknown format fails in convert_file with the converter's reason
            output = os.path.join(output_folder, stem + extension)
            try:
                image = os.stat(input_path)
                drawing = os.stat(output)
                if os.path.isfile(output) and drawing.st_mtime_ns >= image.st_mtime_ns:
                    return "skipped", output, "output is up to date", 0.0
            except OSError:
                pass
        os.makedirs(output_folder, exist_ok=True)
        output = linovra.convert_file(input_path, output_folder, format=format, colors=colors)
        return "ok", output, None, time.monotonic() - start
    except Exception as error:  # the module's reason, or why the worker could not run it
        reason = str(error)
        if not isinstance(error, (ValueError, OSError)) or not reason:
            reason = f"{type(error).__name__}: {reason}" if reason else type(error).__name__
        return "failed", output, reason, time.monotonic() - start


def find_images(input_dir, leave_out):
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


def report_line(input_path, output, status, reason, seconds):
    """One line as linovra-convert --report writes it. The module does not
    return the counts of pages, paths and layers, so they are null."""
    import json

    def text(value):
        return "null" if value is None else json.dumps(value, ensure_ascii=False)

    return (f'{{"input": {text(input_path)}, "output": {text(output)}, "status": {text(status)}, '
            f'"reason": {text(reason)}, "seconds": {seconds:.3f}, '
            f'"pages": null, "paths": null, "layers": null}}\n')


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog=PROGRAM, description="Converts every image under INPUT_DIR on a Dask cluster.")
    parser.add_argument("input_dir", metavar="INPUT_DIR", help="folder of images (walked, hidden files left out)")
    parser.add_argument("output_dir", metavar="OUTPUT_DIR", help="folder for the drawings (made when missing)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("-f", "--format", metavar="NAME", default="svg", help="output format (default: svg)")
    parser.add_argument("-c", "--colors", metavar="MODE", default="bw",
                        help="bw, 16, 256, auto or a number of colours (default: bw)")
    parser.add_argument("--report", metavar="FILE", help="append one JSON line per image to FILE")
    parser.add_argument("-j", "--jobs", metavar="N", type=int,
                        help="worker processes of the local cluster (default: one per core)")
    arguments = parser.parse_args(argv)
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
    report = None
    if arguments.report:
        try:
            report = open(arguments.report, "a", encoding="utf-8", errors="surrogateescape")
        except OSError as error:
            print(f"{PROGRAM}: cannot open report {arguments.report}: {error.strerror}", file=sys.stderr)
            return 1
    leave_out = {os.path.realpath(arguments.output_dir)}
    if arguments.report:
        leave_out.add(os.path.realpath(arguments.report))
    images = find_images(arguments.input_dir, leave_out)

    started = time.monotonic()
    futures = {}
    for path, folder in images:
        output_folder = os.path.normpath(os.path.join(arguments.output_dir, folder))
        future = client.submit(convert_one, path, output_folder, arguments.format, arguments.colors,
                               pure=False)
        futures[future] = path
    counts = {"ok": 0, "skipped": 0, "failed": 0}
    try:
        for done, future in enumerate(as_completed(futures), 1):
            path = futures[future]
            try:
                status, output, reason, seconds = future.result()
            except Exception as error:  # the task was lost with its worker
                status, output, reason, seconds = "failed", None, f"conversion crashed ({error})", 0.0
            counts[status] += 1
            if status == "failed":
                print(f"{PROGRAM}: {path}: {reason}", file=sys.stderr)
            if report:
                report.write(report_line(path, output, status, reason, seconds))
                report.flush()
            if sys.stderr.isatty():
                print(f"\r{done}/{len(futures)}", end="", file=sys.stderr, flush=True)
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
    from distributed import Client, LocalCluster

    if arguments.scheduler:
        with Client(arguments.scheduler) as client:
            return run(arguments, client)
    # Worker processes inherit this environment, PYTHONPATH included.
    workers = arguments.jobs or os.cpu_count() or 1
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        return run(arguments, client)


if __name__ == "__main__":
    sys.exit(main())
