#!/usr/bin/python3
"""PDF -> text and PDF -> PostScript as the converter runs them: libvexil
loaded once, its exports called file after file in one process, side by
side with Poppler's pdftotext / pdftops run as a process for each file.

usage: in_process.py [--build DIR] [--corpus DIR] [--runs N] [--calls N]
                     [--instructions] [--json OUT]

A small program (bench/common/export_loop.c) loads libvexil.so as the
converter does and calls PdfToText (reading order, layout) and PdfToPs for
each line it reads.  Each file and job is called once to warm up; then
RUNS rounds go over the files, each call followed by the peer's process
for the same file and switches, so that both meet the same load.  A call's
CPU time is the user + system time of the calling process across the call
(getrusage); the peer's is its process's, start included.
bench/common/compare.py gives the per-file ratios, their median, the ratio
of totals and the spread; the library's load, paid once per batch, is
printed apart and added to a total.

Memory: no peak per call (the calls share one process); the process's
resident memory after every call is printed as its largest value against
the peer's median peak per file, and --calls N calls (the files and jobs
in turn, default 1000) show whether it stays flat: resident memory after
100 calls and after N.

--instructions adds instruction counts (callgrind): our side, the
instructions of the export alone (--toggle-collect on it) in its second
call in a process (the first call, which also builds Poppler's shared
settings, is printed apart); the peer, its whole process.

Build libvexil without sanitizers first (bench/convert/run.sh does):

  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF -DBUILD_PROGRAM=OFF \\
      -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF
  cmake --build build-bench --target vexil
  bench/convert/in_process.py
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "common"))
import compare  # noqa: E402

JOBS = (
    ("text2", "PDF -> text (reading order), one process vs pdftotext each"),
    ("text1", "PDF -> text (layout), one process vs pdftotext -layout each"),
    ("ps", "PDF -> PostScript, one process vs pdftops -level2 each"),
)


def build_loop(build):
    """bench/common/export_loop.c compiled into the bench build folder."""
    source = os.path.join(ROOT, "bench", "common", "export_loop.c")
    program = os.path.join(build, "bench-export-loop")
    if not os.path.exists(program) or os.path.getmtime(program) < os.path.getmtime(source):
        subprocess.run(["cc", "-O2", "-I", os.path.join(ROOT, "vexil", "include"), source, "-ldl", "-o", program],
                       check=True)
    return program


def page_size(pdf):
    """The first page's size in whole points, or None when pdfinfo cannot open the file."""
    proc = subprocess.run(["pdfinfo", pdf], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          errors="replace")
    if proc.returncode != 0:
        return None
    m = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+)", proc.stdout, re.M)
    return (int(float(m.group(1)) + 0.5), int(float(m.group(2)) + 0.5)) if m else (612, 792)


def call_line(job, pdf, out):
    if job == "ps":
        return f"ps\t{pdf}\t{out}/o.ps"
    return f"text\t{pdf}\t{out}/o.txt\t{job[4:]}"


def peer_cmd(job, pdf, size, out):
    if job == "ps":
        return ["pdftops", "-q", "-level2", "-paperw", str(size[0]), "-paperh", str(size[1]), pdf, f"{out}/p.ps"]
    return ["pdftotext", "-q"] + (["-layout"] if job == "text1" else []) + [pdf, f"{out}/p.txt"]


class Loop:
    """The export caller, running: one call per line."""

    def __init__(self, program, library):
        self.proc = subprocess.Popen([program, library], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.load_cpu = float(self.proc.stdout.readline().split()[1])
        self.peak_kib = 0

    def call(self, line):
        """Returns (status, CPU seconds, resident KiB after the call)."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        status, cpu, rss = self.proc.stdout.readline().split()
        self.peak_kib = max(self.peak_kib, int(rss))
        return int(status), float(cpu), int(rss)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def instructions(program, library, line):
    """Instructions of the export in its first and its second call in one
    process (callgrind, collecting inside the export only)."""
    with tempfile.TemporaryDirectory(prefix="bench-callgrind-") as logs:
        out = os.path.join(logs, "cg.out")
        export = "PdfToPs" if line.startswith("ps") else "PdfToText"
        vg = ["valgrind", "--tool=callgrind", "--collect-atstart=no", f"--toggle-collect={export}",
              f"--dump-after={export}", f"--callgrind-out-file={out}", f"--log-file={logs}/log"]
        proc = subprocess.run(vg + [program, library], input=line + "\n" + line + "\n", stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        if proc.returncode != 0 or any(not row.startswith("0 ") for row in proc.stdout.splitlines()[1:]):
            return None, None
        counts = []
        for dump in sorted(glob.glob(out + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]) if
                           p.rsplit(".", 1)[1].isdigit() else 1 << 30):
            with open(dump) as f:
                for row in f:
                    if row.startswith("totals:") or row.startswith("summary:"):
                        counts.append(int(row.split()[1]))
                        break
        counts = [c for c in counts if c]
        return (counts[0], counts[1]) if len(counts) >= 2 else (None, None)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build-bench"))
    ap.add_argument("--corpus", default=os.environ.get("CORPUS") or
                    os.path.join(os.path.dirname(ROOT), "shared", "corpus", "pdf"))
    ap.add_argument("--runs", type=int, default=11, help="rounds over the files (default 11)")
    ap.add_argument("--calls", type=int, default=1000, help="calls of the memory check (default 1000; 0: none)")
    ap.add_argument("--instructions", action="store_true", help="count instructions too (callgrind)")
    ap.add_argument("--json", help="write every figure to this file")
    args = ap.parse_args()
    library = os.path.join(args.build, "vexil", "libvexil.so")
    if not os.path.isfile(library):
        sys.exit(f"not built: {library} (see --help)")
    if not os.path.isdir(args.corpus):
        sys.exit(f"no corpus at {args.corpus}")
    program = build_loop(args.build)
    work = tempfile.mkdtemp(prefix="convert-bench-")
    results = {}
    try:
        loop = Loop(program, library)
        files = []
        for pdf in sorted(glob.glob(os.path.join(args.corpus, "**", "*.pdf"), recursive=True)):
            size = page_size(pdf)
            # Files every tool opens without a password.
            if size and loop.call(call_line("text2", pdf, work))[0] == 0:
                files.append((pdf, size))
        if not files:
            sys.exit("no file to measure")
        print(f"# libvexil in one process, {len(files)} file(s), {os.cpu_count()} CPUs; load average "
              f"{compare.load_average():.1f} at the start\n")
        items = {job: {pdf: compare.Item(os.path.relpath(pdf, args.corpus)) for pdf, _ in files} for job, _ in JOBS}
        peaks = {job: {} for job, _ in JOBS}

        def both(job, pdf, size):
            status, cpu, _ = loop.call(call_line(job, pdf, work))
            peer = compare.run(peer_cmd(job, pdf, size, work))
            if status != 0 or peer.status != 0:
                sys.exit(f"{pdf}: {job}: export gave {status}, peer {peer.status}")
            return compare.Sample(cpu, 0.0, None), peer

        for pdf, size in files:  # warm-up
            for job, _ in JOBS:
                both(job, pdf, size)
        for _ in range(args.runs):
            for pdf, size in files:
                for job, _ in JOBS:
                    item = items[job][pdf]
                    if item.load is None:
                        item.load = compare.load_average()
                    ours, peer = both(job, pdf, size)
                    item.add(ours, peer)
                    peaks[job].setdefault(pdf, []).append(peer.rss)
        first = {}
        if args.instructions:
            for pdf, size in files:
                for job, _ in JOBS:
                    item = items[job][pdf]
                    first[(job, pdf)], item.ours_instr = instructions(program, library, call_line(job, pdf, work))
                    item.peer_instr = compare.instructions(peer_cmd(job, pdf, size, work))
        for job, title in JOBS:
            listed = list(items[job].values())
            summary = compare.report(title, listed, ("vexil", "poppler"), args.runs, per_item=len(listed) <= 40)
            ours = sum(i.cpu(i.ours) for i in listed) + loop.load_cpu
            peer = sum(i.cpu(i.peer) for i in listed)
            print(f"with the library's load ({loop.load_cpu * 1000:.1f} ms, once): {ours:.3f} s / {peer:.3f} s = "
                  f"{compare.fmt(compare.ratio(ours, peer))}")
            counted = [(first[(job, pdf)], items[job][pdf].ours_instr) for pdf, _ in files
                       if first.get((job, pdf)) and items[job][pdf].ours_instr]
            if counted:
                a, b = sum(c[0] for c in counted), sum(c[1] for c in counted)
                print(f"export instructions, first call in a process / later calls: {a / 1e6:.1f} M / "
                      f"{b / 1e6:.1f} M over {len(counted)} file(s)")
                summary["first_call_instr"] = a
                summary["later_call_instr"] = b
            print()
            summary["with_load"] = {"ours": ours, "peer": peer, "ratio": compare.ratio(ours, peer)}
            results[job] = {"summary": summary, "items": [i.record() for i in listed]}
        peer_mib = compare.median(compare.median(v) for p in peaks.values() for v in p.values())
        print(f"resident memory: the calling process at most {loop.peak_kib / 1024:.1f} MiB (library and all "
              f"calls); the peer's peak per file, median {compare.fmt(peer_mib, '.1f')} MiB")
        results["memory"] = {"ours_peak_mib": loop.peak_kib / 1024, "peer_median_peak_mib": peer_mib}
        if args.calls:
            fresh = Loop(program, library)
            calls = [(job, pdf) for pdf, _ in files for job, _ in JOBS]
            at = {}
            for n in range(1, args.calls + 1):
                job, pdf = calls[(n - 1) % len(calls)]
                status, _, rss = fresh.call(call_line(job, pdf, work))
                if status != 0:
                    sys.exit(f"{pdf}: {job}: call {n} failed")
                if n in (100, args.calls):
                    at[n] = rss
            fresh.close()
            if 100 in at:
                print(f"resident memory over {args.calls} calls in one process: {at[100] / 1024:.1f} MiB after 100, "
                      f"{at[args.calls] / 1024:.1f} MiB after {args.calls}")
                results["memory"].update({"after_100_mib": at[100] / 1024, "after_all_mib": at[args.calls] / 1024,
                                          "calls": args.calls})
        print()
        loop.close()
    finally:
        subprocess.run(["rm", "-rf", work])
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
