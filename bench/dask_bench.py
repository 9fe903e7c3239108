"""Images per second of examples/dask_batch.py on a local cluster against
linovra-convert -j N on the same A4 pages (bench/make-a4-scan.py's page,
copied), and so the cluster's overhead per image; and the time one image
takes in a converter's worker and in a Dask worker (the reports' seconds),
with the workers started as dask_batch.py starts them (the converter's
allocator settings) and without those settings (GLIBC_TUNABLES empty). Run
by hand from a release build, not under the sanitizers:

usage: PYTHONPATH=BUILD /usr/bin/python3 bench/dask_bench.py BUILD/linovra-convert [PAGES] [JOBS]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), "examples", "dask_batch.py")


def timed(command, env=None):
    start = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed: {result.stderr}")
    return time.monotonic() - start


def mean_seconds(report):
    """The mean time of one image in a worker, from a --report file."""
    with open(report, encoding="utf-8") as f:
        seconds = [json.loads(line)["seconds"] for line in f]
    return sum(seconds) / len(seconds)


def main():
    convert = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    jobs = sys.argv[3] if len(sys.argv) > 3 else str(os.cpu_count() or 1)
    folder = tempfile.mkdtemp(prefix="linovra-dask-bench-")
    try:
        images = os.path.join(folder, "images")
        os.mkdir(images)
        page = os.path.join(images, "page-000.jpg")
        subprocess.run([sys.executable, os.path.join(HERE, "make-a4-scan.py"), page], check=True)
        for index in range(1, pages):
            shutil.copyfile(page, os.path.join(images, f"page-{index:03d}.jpg"))
        inputs = sorted(os.path.join(images, name) for name in os.listdir(images))

        def report(name):
            return os.path.join(folder, name + ".jsonl")

        cli = timed([convert, "-q", "-j", jobs, "--report", report("cli"), "-o", os.path.join(folder, "cli"),
                     *inputs])
        dask = timed([sys.executable, SCRIPT, "-j", jobs, "--report", report("dask"), images,
                      os.path.join(folder, "dask")])
        without = dict(os.environ, GLIBC_TUNABLES="")
        plain = timed([sys.executable, SCRIPT, "-j", jobs, "--report", report("plain"), images,
                       os.path.join(folder, "plain")], env=without)
        print(f"{pages} A4 pages, {jobs} processes")
        print(f"linovra-convert -j {jobs}: {cli:.1f} s, {pages / cli:.2f} images/s, "
              f"{mean_seconds(report('cli')):.3f} s an image in a worker")
        print(f"dask_batch.py local cluster: {dask:.1f} s (cluster start included), {pages / dask:.2f} images/s, "
              f"{mean_seconds(report('dask')):.3f} s an image in a worker")
        print(f"  overhead per image: {(dask - cli) / pages * 1000:.0f} ms")
        print(f"dask_batch.py, workers without the allocator settings: {plain:.1f} s, {pages / plain:.2f} images/s, "
              f"{mean_seconds(report('plain')):.3f} s an image in a worker")
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
