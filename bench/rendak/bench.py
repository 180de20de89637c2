#!/usr/bin/python3
"""rendak side by side with the reference reader (MuPDF's mutool), file by file.

usage: bench.py [--build DIR] [--corpus DIR] [--runs N] [--pages N] [--loop N]
                [--empty-runs N] [--only JOB,...] [--instructions] [--json OUT]
                [--markdown OUT]

Jobs (all by default), each with its goal (rendak's CPU over mutool's):
  pdf         XPS -> PDF over the corpus: the driver (-sDEVICE=pdfwrite) vs
              `mutool convert -O compress` (both compress their streams);
              goal: per-file median 0.6, no file above 1.1, peak memory 1.0
  bmp         XPS -> 150-dpi bitmaps over the corpus: the driver
              (-sDEVICE=bmp16m -r150x150) vs `mutool draw -r 150` (PPM);
              goal: per-file median 0.5, no file above 1.1, peak memory 1.0
  pages-pdf   the same as pdf over --pages generated one-page files; goal:
              a one-page file 0.8 (per-file median), peak memory 1.0
  pages-bmp   the same as bmp over those files; goal: median 0.5
  loop        --loop generated one-page files through InterpreterMain of
              librendak.so, called in this process one file after another as
              the converter calls it, vs `mutool convert -O compress` run for
              each file; goal: 0.7 of the total, the library's load included
  empty       an empty letter page: the driver vs `mutool convert -O
              compress`, and InterpreterMain in this process vs the same

The driver and mutool each run as a process per file; the two sides run in
turn, file by file, --runs times each (bench/common/compare.py gives the
per-file ratios, their median, the ratio of totals, the spread, the files
above 1.1 and peak memory).  In the loop job a call's CPU time is this
process's and its children's (the helper's) user + system time across the
call; our total adds the library's load once.  No memory figure there: the
peak of the helpers of many calls is not told apart per call (the pages-pdf
job gives it per file).  --instructions adds instruction counts (callgrind,
child processes included) for files of at most 1 MiB and for the empty
page.  --markdown writes a table row per job (command, load, figures, goal)
for bench/RESULTS.md.  The generated files come from
bench/rendak/make_pages.py.

Build rendak without sanitizers first (the other bench scripts use the same
folder):

  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF -DBUILD_PROGRAM=OFF \\
      -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF
  cmake --build build-bench --target rendak rendak_helper rendak_tool
  bench/rendak/bench.py
"""

import argparse
import ctypes
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "common"))
import compare  # noqa: E402

JOBS = ("pdf", "bmp", "pages-pdf", "pages-bmp", "loop", "empty")
INSTRUCTIONS_MAX_BYTES = 1 << 20


# Each job's goal: the per-file median of the CPU ratios (the loop job: the
# ratio of totals), the most any file may take (None: no such goal) and the
# per-file median of the peak memory ratios (None: no such goal).
GOALS = {
    "pdf": (0.6, 1.1, 1.0),
    "bmp": (0.5, 1.1, 1.0),
    "pages-pdf": (0.8, None, 1.0),
    "pages-bmp": (0.5, None, None),
    "loop": (0.7, None, None),
    "empty": (None, None, None),
    "empty-in-process": (None, None, None),
}
PEER_PDF = ["mutool", "convert", "-O", "compress"]


def pdf_cmds(driver, xps, out):
    ours = [driver, "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", f"-sOutputFile={out}/ours.pdf", xps]
    peer = PEER_PDF + ["-o", f"{out}/mutool.pdf", xps]
    return ours, peer


def bmp_cmds(driver, xps, out):
    ours = [driver, "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bmp16m", f"-sOutputFile={out}/p_%03d.bmp",
            "-r150x150", xps]
    peer = ["mutool", "draw", "-q", "-r", "150", "-o", f"{out}/p_%03d.ppm", xps]
    return ours, peer


def side_by_side(title, kind, driver, files, runs, work, count_instructions, sizes=None):
    """Each file through the driver and mutool in turn; for PDF the output
    sizes against `mutool convert -O compress` go into SIZES."""
    items = []
    for xps in files:
        out = tempfile.mkdtemp(dir=work)
        ours, peer = (pdf_cmds if kind == "pdf" else bmp_cmds)(driver, xps, out)
        small = os.path.getsize(xps) <= INSTRUCTIONS_MAX_BYTES
        item = compare.measure_item(os.path.basename(xps), ours, peer, runs,
                                    count_instructions=count_instructions and small)
        if item is not None:
            items.append(item)
            if sizes is not None:
                sizes.append((os.path.getsize(f"{out}/ours.pdf"), os.path.getsize(f"{out}/mutool.pdf")))
        shutil.rmtree(out, ignore_errors=True)
    summary = compare.report(title, items, ("rendak", "mutool"), runs)
    ours, peer = (pdf_cmds if kind == "pdf" else bmp_cmds)("rendak", "FILE.xps", "OUT")
    result = {"summary": summary, "items": [i.record() for i in items],
              "command": " ".join(ours).replace("OUT/", ""), "peer": " ".join(peer).replace("OUT/", "")}
    if sizes:
        per_file = compare.median(a / b for a, b in sizes)
        totals = sum(a for a, _ in sizes) / sum(b for _, b in sizes)
        print(f"output size rendak / mutool -O compress: per-file median {per_file:.2f}, ratio of totals "
              f"{totals:.2f} ({len(sizes)} files)\n")
        result["size"] = {"median": per_file, "totals": totals}
    return result


class Library:
    """InterpreterMain of librendak.so, called in this process."""

    def __init__(self, path):
        before = self.usage()
        self.lib = ctypes.CDLL(path)
        self.fn = self.lib.InterpreterMain
        self.fn.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]
        self.fn.restype = ctypes.c_int
        self.load_cpu = self.usage() - before

    @staticmethod
    def usage():
        """User + system seconds of this process and its reaped children."""
        total = 0.0
        for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN):
            u = resource.getrusage(who)
            total += u.ru_utime + u.ru_stime
        return total

    def call(self, args):
        """Calls InterpreterMain with ARGS; returns (result, CPU seconds)."""
        argv = (ctypes.c_char_p * (len(args) + 1))(*[a.encode() for a in ["rendak"] + args])
        saved, null = os.dup(2), os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 2)
        try:
            before = self.usage()
            rc = self.fn(len(args) + 1, argv, 0)
            return rc, self.usage() - before
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            os.close(null)


def in_process(title, lib, files, rounds, work):
    """Each file through InterpreterMain in this process and through
    `mutool convert`, in turn, ROUNDS times over the files."""
    items = {os.path.basename(f): compare.Item(os.path.basename(f)) for f in files}
    out = tempfile.mkdtemp(dir=work)

    def both(xps):
        rc, cpu = lib.call(["-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", f"-sOutputFile={out}/o.pdf", xps])
        peer = compare.run(PEER_PDF + ["-o", f"{out}/m.pdf", xps])
        if rc != 0 or peer.status != 0:
            sys.exit(f"{xps}: InterpreterMain gave {rc}, mutool {peer.status}")
        return compare.Sample(cpu, 0.0, None), peer

    both(files[0])  # warms both up
    for _ in range(rounds):
        for xps in files:
            item = items[os.path.basename(xps)]
            if item.load is None:
                item.load = compare.load_average()
            item.add(*both(xps))
    shutil.rmtree(out, ignore_errors=True)
    listed = list(items.values())
    summary = compare.report(title, listed, ("rendak", "mutool"), rounds, per_item=len(listed) <= 40)
    ours = sum(i.cpu(i.ours) for i in listed) + lib.load_cpu
    peer = sum(i.cpu(i.peer) for i in listed)
    print(f"with the library's load ({lib.load_cpu * 1000:.1f} ms): {ours:.3f} s / {peer:.3f} s = "
          f"{ours / peer:.3f}\n")
    summary["with_load"] = {"ours": ours, "peer": peer, "ratio": ours / peer}
    return {"summary": summary, "items": [i.record() for i in listed] if len(listed) <= 40 else [],
            "command": "InterpreterMain(..., -sDEVICE=pdfwrite, -sOutputFile=FILE.pdf, FILE.xps) in one process",
            "peer": " ".join(PEER_PDF) + " -o FILE.pdf FILE.xps, a process per file"}


def met(value, goal):
    if goal is None or value is None:
        return ""
    return "met" if value <= goal else "not met"


def markdown(results, runs, path):
    """A table row per job for bench/RESULTS.md: what ran, the load, the
    figures and the goal."""
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    lines = [f"Measured {when}, {os.cpu_count()} CPUs, `bench/rendak/bench.py --runs {runs}`; "
             "ratios are rendak over mutool.", "",
             "| job | command | peer | files | CPU, per-file median | CPU, ratio of totals | spread | "
             "files above 1.1 | peak memory, per-file median (largest) | load average | goal (median; any file; "
             "memory) |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for job, r in results.items():
        s = r["summary"]
        median, most, memory = GOALS[job]
        if "with_load" in s:
            totals = f"{s['with_load']['ratio']:.2f} ({s['with_load']['ours']:.2f} s / {s['with_load']['peer']:.2f} s, " \
                     "the library's load included)"
            goal = f"total {median}: {met(s['with_load']['ratio'], median)}" if median else ""
        else:
            totals = f"{s['cpu_totals']:.2f} ({s['ours_total']:.3f} s / {s['peer_total']:.3f} s)" \
                if s.get("cpu_totals") else "-"
            parts = []
            if median:
                parts.append(f"{median}: {met(s.get('cpu_median'), median)}")
            if most:
                parts.append(f"{most}: {'met' if not s.get('above') else 'not met'}")
            if memory:
                parts.append(f"{memory}: {met(s.get('mem_median'), memory)}")
            goal = "; ".join(parts)
        spread = f"{s['cpu_spread'][0]:.2f}-{s['cpu_spread'][1]:.2f}" if "cpu_spread" in s else "-"
        above = s.get("above", [])
        above_text = f"{len(above)}" + (f" ({', '.join(above)})" if above else "")
        mem = f"{s['mem_median']:.2f} ({s['mem_spread'][1]:.2f})" if s.get("mem_spread") else "-"
        load = f"{s['load'][0]:.1f}-{s['load'][1]:.1f}" if "load" in s else "-"
        median_text = f"{s['cpu_median']:.2f}" if s.get("cpu_median") is not None else "-"
        lines.append(f"| {job} | `{r.get('command', '')}` | `{r.get('peer', '')}` | {s['items']} | {median_text} | "
                     f"{totals} | {spread} | {above_text} | {mem} | {load} | {goal} |")
        if "size" in r:
            lines.append(f"| {job}: output size | | | | {r['size']['median']:.2f} | {r['size']['totals']:.2f} | | | "
                         "| | 1.0 |")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build-bench"))
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(ROOT), "shared", "corpus", "xps"))
    ap.add_argument("--runs", type=int, default=5, help="runs of each side per file, in turn (default 5)")
    ap.add_argument("--pages", type=int, default=24, help="generated one-page files (default 24)")
    ap.add_argument("--loop", type=int, default=200, help="files of the loop job (default 200)")
    ap.add_argument("--empty-runs", type=int, default=30, help="runs of each side on the empty page (default 30)")
    ap.add_argument("--only", default=",".join(JOBS), help="jobs to run, separated by commas")
    ap.add_argument("--instructions", action="store_true", help="count instructions too (callgrind)")
    ap.add_argument("--json", help="write every figure to this file")
    ap.add_argument("--markdown", help="write a table row per job to this file (for bench/RESULTS.md)")
    args = ap.parse_args()
    jobs = args.only.split(",")
    for job in jobs:
        if job not in JOBS:
            sys.exit(f"unknown job {job}; jobs: {', '.join(JOBS)}")
    rendak_dir = os.path.join(args.build, "rendak")
    driver, library = os.path.join(rendak_dir, "rendak"), os.path.join(rendak_dir, "librendak.so")
    for path in (driver, library, os.path.join(rendak_dir, "rendak-helper")):
        if not os.path.isfile(path):
            sys.exit(f"not built: {path} (see --help)")
    if not shutil.which("mutool"):
        sys.exit("mutool not found (Debian package mupdf-tools)")
    work = tempfile.mkdtemp(prefix="rendak-bench-")
    results = {}
    try:
        corpus = []
        if {"pdf", "bmp"} & set(jobs):
            if not os.path.isdir(args.corpus):
                sys.exit(f"corpus folder not found: {args.corpus}")
            corpus = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus) if f.endswith(".xps"))
        generated = os.path.join(work, "pages")
        count = max(args.pages if {"pages-pdf", "pages-bmp"} & set(jobs) else 0, args.loop if "loop" in jobs else 0)
        if count:
            subprocess.run([sys.executable, os.path.join(HERE, "make_pages.py"), generated, str(count)], check=True)
        pages = sorted(os.path.join(generated, f) for f in os.listdir(generated))[:args.pages] if count else []
        print(f"# rendak and mutool, {os.cpu_count()} CPUs; load average {compare.load_average():.1f} at the start\n")
        if "pdf" in jobs:
            results["pdf"] = side_by_side("XPS -> PDF, corpus", "pdf", driver, corpus, args.runs, work,
                                          args.instructions, sizes=[])
        if "bmp" in jobs:
            results["bmp"] = side_by_side("XPS -> 150-dpi bitmaps, corpus", "bmp", driver, corpus, args.runs, work,
                                          args.instructions)
        if "pages-pdf" in jobs:
            results["pages-pdf"] = side_by_side(f"XPS -> PDF, {len(pages)} generated one-page files", "pdf", driver,
                                                pages, args.runs, work, args.instructions, sizes=[])
        if "pages-bmp" in jobs:
            results["pages-bmp"] = side_by_side(f"XPS -> 150-dpi bitmaps, {len(pages)} generated one-page files",
                                                "bmp", driver, pages, args.runs, work, args.instructions)
        lib = Library(library) if {"loop", "empty"} & set(jobs) else None
        if "loop" in jobs:
            loop = sorted(os.path.join(generated, f) for f in os.listdir(generated))[:args.loop]
            results["loop"] = in_process(f"{len(loop)} one-page files through InterpreterMain in one process "
                                         "vs mutool convert -O compress each", lib, loop, args.runs, work)
        if "empty" in jobs:
            subprocess.run([sys.executable, os.path.join(HERE, "make_pages.py"), work, "1", "--empty"], check=True)
            empty = os.path.join(work, "empty.xps")
            results["empty"] = side_by_side("an empty page, driver", "pdf", driver, [empty], args.empty_runs, work,
                                            args.instructions)
            results["empty-in-process"] = in_process("an empty page, InterpreterMain in one process", lib,
                                                     [empty], args.empty_runs, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    if args.markdown:
        markdown(results, args.runs, args.markdown)


if __name__ == "__main__":
    main()
