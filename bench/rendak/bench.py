#!/usr/bin/python3
"""Benchmarks rendak against other XPS converters over the shared corpus.

usage: bench.py [--rendak PATH] [--corpus DIR] [--runs N] [--only pdf|bmp]

XPS -> PDF: rendak (pdfwrite) side by side with `mutool convert` and, where
installed, `xpstopdf` (libgxps-utils).  XPS -> 150-dpi bitmaps: rendak
(bmp16m) side by side with `mutool draw` writing PPM.  "rendak" runs the
command-line driver, a process per file like the other tools; "rendak-lib"
calls InterpreterMain of librendak.so inside this process, as the converter
does (it starts the helper process itself).  Every command runs --runs
times per file; the medians of wall time, CPU time (user + system, helper
processes included) and peak resident memory count, and the ratios to the
peers are printed for each (memory only for separate processes; output
size beside mutool's plain and "-O compress" output).  Files that a tool
cannot convert are left out of that tool's comparison.  Build rendak
without sanitizers for meaningful figures, e.g.

  cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_PROGRAM=OFF -DBUILD_TESTING=OFF
  cmake --build build-rel --target rendak_tool
  bench/rendak/bench.py --rendak build-rel/platform/rendak/rendak
"""

import argparse
import ctypes
import math
import resource
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


class Sample:
    """One run: wall time, CPU time (user + system, the tool's helper
    processes included) and peak resident memory in MiB (None in process)."""

    def __init__(self, wall, cpu, rss, out_bytes):
        self.wall, self.cpu, self.rss, self.out_bytes = wall, cpu, rss, out_bytes


def dir_bytes(path):
    return sum(os.path.getsize(os.path.join(path, f)) for f in os.listdir(path))


def measure(cmd, out):
    start = time.perf_counter()
    if callable(cmd):
        before = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
        rc = cmd()
        after = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
        wall = time.perf_counter() - start
        cpu = sum(a.ru_utime + a.ru_stime - b.ru_utime - b.ru_stime for a, b in zip(after, before))
        rss = None
    else:
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        rc = proc.returncode
        wall = time.perf_counter() - start
        # wait4 counts the process and the children it waited for; the
        # peak is the larger of its own and its children's.
        cpu = usage.ru_utime + usage.ru_stime
        rss = usage.ru_maxrss / 1024.0
    return rc, Sample(wall, cpu, rss, dir_bytes(out))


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


def median_sample(make_cmd, runs, workdir):
    samples = []
    for _ in range(runs):
        out = tempfile.mkdtemp(dir=workdir)
        rc, sample = measure(make_cmd(out), out)
        shutil.rmtree(out, ignore_errors=True)
        if rc != 0:
            return None
        samples.append(sample)
    med = lambda key: statistics.median(getattr(x, key) for x in samples)
    rss = None if samples[0].rss is None else med("rss")
    return Sample(med("wall"), med("cpu"), rss, samples[0].out_bytes)


def ratio_line(base, other, results, files):
    common = [f for f in files if f in results[base] and f in results[other]]
    if not common:
        return
    a, b = results[base], results[other]
    parts = []
    for key, label in (("wall", "wall"), ("cpu", "CPU")):
        ta = sum(getattr(a[f], key) for f in common)
        tb = sum(getattr(b[f], key) for f in common)
        geo = math.exp(sum(math.log(max(getattr(a[f], key), 1e-6) / max(getattr(b[f], key), 1e-6))
                           for f in common) / len(common))
        parts.append(f"{label} {ta:.2f} s / {tb:.2f} s = {ta / tb:.2f}x (per-file geometric mean {geo:.2f}x)")
    if a[common[0]].rss is not None and b[common[0]].rss is not None:
        pa = max(a[f].rss for f in common)
        pb = max(b[f].rss for f in common)
        sa = sum(a[f].rss for f in common)
        sb = sum(b[f].rss for f in common)
        parts.append(f"peak memory {pa:.0f} / {pb:.0f} MiB = {pa / pb:.2f}x (sum of per-file peaks {sa / sb:.2f}x)")
    oa = sum(a[f].out_bytes for f in common)
    ob = sum(b[f].out_bytes for f in common)
    if ob:
        parts.append(f"output {oa / 1048576:.1f} / {ob / 1048576:.1f} MiB = {oa / ob:.2f}x")
    print(f"- {base} / {other}, {len(common)} files both convert: " + "; ".join(parts))


def compare(title, tools, files, runs, workdir):
    """tools: list of (name, make_cmd(input, outdir)); the first is rendak."""
    print(f"\n## {title}\n")
    names = [n for n, _ in tools]
    print("| file | " + " | ".join(f"{n} wall s / CPU s / MiB" for n in names) + " |")
    print("|---|" + "---|" * len(names))
    results = {n: {} for n in names}
    for f in files:
        row = []
        for name, make in tools:
            smp = median_sample(lambda out, make=make: make(f, out), runs, workdir)
            if smp is not None:
                results[name][f] = smp
            row.append("fail" if smp is None else
                       f"{smp.wall:.3f} / {smp.cpu:.3f} / " + ("-" if smp.rss is None else f"{smp.rss:.0f}"))
        print(f"| {os.path.basename(f)} | " + " | ".join(row) + " |")
        sys.stdout.flush()
    print()
    for base in [n for n in names if n.startswith("rendak")]:
        for other in [n for n in names if not n.startswith("rendak")]:
            ratio_line(base, other, results, files)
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
                tools.append(("mutool-compress", lambda f, out: ["mutool", "convert", "-O", "compress",
                                                                 "-o", f"{out}/o.pdf", f]))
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
