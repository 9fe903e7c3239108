"""Calls of the Python module from several threads: images per second for 1,
2, 4 and 8 threads sharing the same number of conversions, against one call
and against linovra-convert -j 1 on the same file. Preparing an image runs in
parallel; tracing and writing run one call at a time.

usage: PYTHONPATH=build /usr/bin/python3 bench/module_threads.py CONVERTER IMAGE [CALLS] [-- OPTIONS]

CONVERTER is the built linovra-convert, IMAGE any image (the A4 scan of
make-a4-scan.py, or a smaller drawing); OPTIONS are keyword arguments of
linovra.convert that take a value, as name=value (colors=16 format=pdf),
passed to the converter as --name value.
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

import linovra


def parse(argv):
    options = {}
    if "--" in argv:
        at = argv.index("--")
        options = dict(word.split("=", 1) for word in argv[at + 1:])
        argv = argv[:at]
    converter, image = argv[1], argv[2]
    calls = int(argv[3]) if len(argv) > 3 else 16
    return converter, image, calls, options


def converter_time(converter, image, options):
    args = [converter, "-q", "-j", "1"]
    for name, value in options.items():
        args += ["--" + name.replace("_", "-"), value]
    with tempfile.TemporaryDirectory() as out:
        start = time.perf_counter()
        subprocess.run(args + ["-o", out, image], check=True)
        return time.perf_counter() - start


def run_threads(image, calls, threads, options):
    """Wall time of `calls` conversions spread over `threads` threads."""
    remaining = list(range(calls))
    lock = threading.Lock()
    sizes = []

    def work():
        while True:
            with lock:
                if not remaining:
                    return
                remaining.pop()
            sizes.append(len(linovra.convert(image, **options)))

    workers = [threading.Thread(target=work) for _ in range(threads)]
    start = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    elapsed = time.perf_counter() - start
    assert len(set(sizes)) == 1, "threads gave different drawings"
    return elapsed


def main():
    converter, image, calls, options = parse(sys.argv)
    print(f"{os.path.basename(image)}, {calls} conversions, options {options or 'none'}, "
          f"{os.cpu_count()} cores")
    one = min(converter_time(converter, image, options) for _ in range(3))
    print(f"linovra-convert -j 1, one image: {one:.3f} s (process start included)")
    linovra.convert(image, **options)
    single = min(run_threads(image, 3, 1, options) / 3 for _ in range(2))
    print(f"module, one call: {single:.3f} s")
    print("threads  seconds  images/s  speed-up")
    base = None
    for threads in (1, 2, 4, 8):
        elapsed = run_threads(image, calls, threads, options)
        rate = calls / elapsed
        base = base or rate
        print(f"{threads:7d}  {elapsed:7.2f}  {rate:8.2f}  {rate / base:8.2f}")


if __name__ == "__main__":
    main()
