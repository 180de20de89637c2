#!/usr/bin/python3
"""Benchmarks rendak against other XPS converters over the shared corpus.

usage: bench.py [--rendak PATH] [--corpus DIR] [--runs N] [--only pdf|bmp]

XPS -> PDF: rendak (pdfwrite) side by side with `mutool convert` and, where
installed, `xpstopdf` (libgxps-utils).  XPS -> 150-dpi bitmaps: rendak
(bmp16m) side by side with `mutool draw` writing PPM.  "rendak" runs the
command-line driver, a process per file like the other tools; "rendak-lib"
calls InterpreterMain of librendak.so inside this process, as the converter
does, without the cost of starting a process and loading its libraries.  Every command runs
--runs times per file; the median wall time counts.  Files that a tool
cannot convert are left out of that tool's comparison.  Build rendak
without sanitizers for meaningful figures, e.g.

  cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_PROGRAM=OFF -DBUILD_TESTING=OFF
  cmake --build build-rel --target rendak_tool
  bench/rendak/bench.py --rendak build-rel/platform/rendak/rendak
"""

import argparse
import ctypes
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def timed(cmd):
    start = time.perf_counter()
    if callable(cmd):
        rc = cmd()
    else:
        rc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, rc


class Library:
    """InterpreterMain of librendak.so, called in this process."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.fn = self.lib.InterpreterMain
        self.fn.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]
        self.fn.restype = ctypes.c_int

    def call(self, args):
        def run():
            argv = (ctypes.c_char_p * (len(args) + 1))(*[a.encode() for a in ["rendak"] + args])
            saved = os.dup(2)
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 2)
            try:
                return self.fn(len(args) + 1, argv, 0)
            finally:
                os.dup2(saved, 2)
                os.close(saved)
                os.close(null)
        return run


def median_time(make_cmd, runs, workdir):
    times = []
    for _ in range(runs):
        out = tempfile.mkdtemp(dir=workdir)
        t, rc = timed(make_cmd(out))
        shutil.rmtree(out, ignore_errors=True)
        if rc != 0:
            return None
        times.append(t)
    return statistics.median(times)


def compare(title, tools, files, runs, workdir):
    """tools: list of (name, make_cmd(input, outdir)); the first is rendak."""
    print(f"\n## {title}\n")
    names = [n for n, _ in tools]
    print("| file | " + " | ".join(f"{n} (s)" for n in names) + " |")
    print("|---|" + "---|" * len(names))
    results = {n: {} for n in names}
    for f in files:
        row = []
        for name, make in tools:
            t = median_time(lambda out, make=make: make(f, out), runs, workdir)
            if t is not None:
                results[name][f] = t
            row.append("fail" if t is None else f"{t:.3f}")
        print(f"| {os.path.basename(f)} | " + " | ".join(row) + " |")
    print()
    for base in [n for n in names if n.startswith("rendak")]:
        for other in [n for n in names if not n.startswith("rendak")]:
            common = [f for f in files if f in results[base] and f in results[other]]
            if not common:
                continue
            a = sum(results[base][f] for f in common)
            b = sum(results[other][f] for f in common)
            geo = math.exp(sum(math.log(results[base][f] / results[other][f]) for f in common) / len(common))
            print(f"- {base} / {other} over {len(common)} files both convert: total {a:.2f} s / {b:.2f} s = "
                  f"{a / b:.2f}x; geometric mean of per-file ratios {geo:.2f}x")
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rendak", default=os.path.join(ROOT, "build-rel", "platform", "rendak", "rendak"))
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(ROOT), "shared", "corpus", "xps"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", choices=["pdf", "bmp"])
    args = ap.parse_args()
    if not os.path.isfile(args.rendak):
        sys.exit(f"rendak driver not found: {args.rendak} (see --help)")
    if not os.path.isdir(args.corpus):
        sys.exit(f"corpus folder not found: {args.corpus}")
    files = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus) if f.endswith(".xps"))
    rendak = os.path.abspath(args.rendak)
    lib_path = os.path.join(os.path.dirname(rendak), "librendak.so")
    lib = Library(lib_path) if os.path.isfile(lib_path) else None
    workdir = tempfile.mkdtemp(prefix="rendak-bench-")
    print(f"# rendak benchmark: {len(files)} files, median of {args.runs} runs, {os.cpu_count()} CPUs")
    try:
        if args.only in (None, "pdf"):
            tools = [("rendak", lambda f, out: [rendak, "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                                f"-sOutputFile={out}/o.pdf", f])]
            if lib:
                tools.append(("rendak-lib", lambda f, out: lib.call(["-dNOPAUSE", "-dBATCH", "-dSAFER",
                                                                     "-sDEVICE=pdfwrite", f"-sOutputFile={out}/o.pdf", f])))
            if shutil.which("mutool"):
                tools.append(("mutool", lambda f, out: ["mutool", "convert", "-o", f"{out}/o.pdf", f]))
            if shutil.which("xpstopdf"):
                tools.append(("xpstopdf", lambda f, out: ["xpstopdf", f, f"{out}/o.pdf"]))
            compare("XPS to PDF", tools, files, args.runs, workdir)
        if args.only in (None, "bmp"):
            tools = [("rendak", lambda f, out: [rendak, "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bmp16m",
                                                f"-sOutputFile={out}/p_%03d.bmp", "-r150x150", f])]
            if lib:
                tools.append(("rendak-lib", lambda f, out: lib.call(["-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bmp16m",
                                                                     f"-sOutputFile={out}/p_%03d.bmp", "-r150x150", f])))
            if shutil.which("mutool"):
                tools.append(("mutool", lambda f, out: ["mutool", "draw", "-q", "-r", "150", "-o",
                                                        f"{out}/p_%03d.ppm", f]))
            compare("XPS to 150-dpi bitmaps", tools, files, args.runs, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
