"""Images per second of examples/dask_batch.py on a local cluster against
linovra-convert -j N on the same A4 pages (bench/make-a4-scan.py's page,
copied), and so the cluster's overhead per image. Run by hand from a
release build, not under the sanitizers:

usage: PYTHONPATH=BUILD/python /usr/bin/python3 bench/dask_bench.py BUILD/cli/linovra-convert [PAGES] [JOBS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), "examples", "dask_batch.py")


def timed(command):
    start = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed: {result.stderr}")
    return time.monotonic() - start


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
        cli = timed([convert, "-q", "-j", jobs, "-o", os.path.join(folder, "cli"), *inputs])
        dask = timed([sys.executable, SCRIPT, "-j", jobs, images, os.path.join(folder, "dask")])
        print(f"{pages} A4 pages, {jobs} processes")
        print(f"linovra-convert -j {jobs}: {cli:.1f} s, {pages / cli:.2f} images/s")
        print(f"dask_batch.py local cluster: {dask:.1f} s (cluster start included), {pages / dask:.2f} images/s")
        print(f"overhead per image: {(dask - cli) / pages * 1000:.0f} ms")
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
