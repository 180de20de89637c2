#!/usr/bin/python3
"""Side-by-side measurement of our commands and a peer's, file by file.

As a program:

    compare.py [--runs N] [--instructions] [--json OUT] [--names OURS,PEER] LIST

LIST holds one pair a line, fields separated by tabs:

    JOB  ITEM  OUR-COMMAND  PEER-COMMAND  [PREPARE]

The commands are shell words (split as a shell splits them, never given to
a shell).  PREPARE, when present, runs before each of our runs, untimed (a
fresh copy of a file that our command edits in place).  An empty PEER
command times our side alone.  For each item (usually a file) both sides
run once to warm up, then in turn RUNS times (ours, the peer's, ours...),
so that both meet the same load on a shared machine.

Each item gives: the CPU time of each side (user + system of the command
and every process it waited for; median of the runs), the ratio ours /
peer's (median of the rounds' ratios), and the peak resident memory of
each side (the largest single process of a run; median of the runs) with
its ratio.  Each job then gives:

- the median over the items of the per-item CPU ratios;
- the ratio of totals (the items' median CPU times summed on each side);
- the spread: the smallest and largest per-item ratio (with one item,
  the middle half of its rounds' ratios: first to third quartile);
- the items whose ratio is above 1.1 (ABOVE), by name;
- peak memory: the median over the items of the per-item ratios, and the
  largest;
- with --instructions, the instructions each side executes (callgrind,
  one run per item and side, child processes included): the median of the
  per-item ratios and the ratio of totals.  Instruction counts do not move
  with the machine's load; CPU times on a shared machine do;
- the load average (1 minute) read before every item: smallest and
  largest.

As a module, the same figures for benches that drive the runs themselves:
Sample, run(), instructions(), Item and summary().
"""

import argparse
import glob
import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile


class Sample:
    """One run: CPU seconds (user + system), wall seconds, peak resident
    memory in MiB (None when unknown) and the exit status."""

    def __init__(self, cpu, wall, rss, status=0):
        self.cpu, self.wall, self.rss, self.status = cpu, wall, rss, status


HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def timer():
    """The small program that times one run (bench/common/cpu_time.c),
    compiled once into the bench build folder (BUILD_DIR, else
    build-bench/)."""
    build = os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build-bench")
    source, program = os.path.join(HERE, "cpu_time.c"), os.path.join(build, "bench-cpu-time")
    if not os.path.exists(program) or os.path.getmtime(program) < os.path.getmtime(source):
        os.makedirs(build, exist_ok=True)
        subprocess.run(["cc", "-O2", source, "-o", program], check=True)
    return program


def run(cmd, env=None):
    """Runs CMD (a list of words) once under the timer and returns its
    Sample: the command's own accounting and that of every process it
    waited for; the peak is the largest of them, not their sum."""
    proc = subprocess.run([timer()] + cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, env=env, text=True)
    fields = proc.stdout.split()
    if len(fields) != 4:
        return Sample(0.0, 0.0, None, proc.returncode or 127)
    wall, user, system, rss = fields
    return Sample(float(user) + float(system), float(wall), int(rss) / 1024.0, proc.returncode)


def instructions(cmd, env=None):
    """Instructions CMD executes from its first to its last, every process
    it starts included (callgrind with --trace-children); None when
    valgrind is missing or a process fails."""
    with tempfile.TemporaryDirectory(prefix="bench-callgrind-") as logs:
        vg = ["valgrind", "--tool=callgrind", "--trace-children=yes", "--callgrind-out-file=/dev/null",
              f"--log-file={logs}/%p.log"]
        try:
            proc = subprocess.run(vg + cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env)
        except FileNotFoundError:
            return None
        if proc.returncode != 0:
            return None
        total = 0
        for log in glob.glob(os.path.join(logs, "*.log")):
            with open(log, errors="replace") as f:
                for line in f:
                    m = re.search(r"Collected : (\d+)", line)
                    if m:
                        total += int(m.group(1))
        return total or None


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def ratio(a, b):
    return a / b if a is not None and b else None


class Item:
    """The runs of one item (a file) on both sides."""

    def __init__(self, name):
        self.name = name
        self.ours, self.peer = [], []
        self.ours_instr = self.peer_instr = None
        self.load = None

    def add(self, ours, peer=None):
        self.ours.append(ours)
        if peer is not None:
            self.peer.append(peer)

    def cpu(self, side):
        return median(s.cpu for s in side)

    def rss(self, side):
        return median(s.rss for s in side)

    def rounds(self):
        return [ratio(a.cpu, b.cpu) for a, b in zip(self.ours, self.peer) if b.cpu > 0]

    def cpu_ratio(self):
        return median(self.rounds())

    def rss_ratio(self):
        return ratio(self.rss(self.ours), self.rss(self.peer))

    def instr_ratio(self):
        return ratio(self.ours_instr, self.peer_instr)

    def record(self):
        return {"item": self.name, "ours_cpu": self.cpu(self.ours), "peer_cpu": self.cpu(self.peer),
                "cpu_ratio": self.cpu_ratio(), "ours_mib": self.rss(self.ours), "peer_mib": self.rss(self.peer),
                "mem_ratio": self.rss_ratio(), "ours_instr": self.ours_instr, "peer_instr": self.peer_instr,
                "instr_ratio": self.instr_ratio(), "load": self.load}


def summary(items):
    """The job's figures over its items (see the module's description)."""
    paired = [i for i in items if i.peer]
    out = {"items": len(items), "paired": len(paired)}
    loads = [i.load for i in items if i.load is not None]
    if loads:
        out["load"] = [min(loads), max(loads)]
    out["ours_total"] = sum(i.cpu(i.ours) for i in items)
    if not paired:
        return out
    ratios = [i.cpu_ratio() for i in paired]
    out["peer_total"] = sum(i.cpu(i.peer) for i in paired)
    ours_paired = sum(i.cpu(i.ours) for i in paired)
    out["cpu_median"] = median(ratios)
    out["cpu_totals"] = ratio(ours_paired, out["peer_total"])
    out["above"] = sorted((i.name for i in paired if i.cpu_ratio() > ABOVE))
    if len(paired) > 1:
        out["cpu_spread"] = [min(ratios), max(ratios)]
        out["spread_of"] = "items"
    else:
        rounds = paired[0].rounds()
        quartiles = statistics.quantiles(rounds, n=4) if len(rounds) > 1 else rounds * 3
        out["cpu_spread"] = [quartiles[0], quartiles[-1]]
        out["spread_of"] = "rounds, middle half"
    out["mem_median"] = median(i.rss_ratio() for i in paired)
    mems = [i.rss_ratio() for i in paired if i.rss_ratio() is not None]
    if mems:
        out["mem_spread"] = [min(mems), max(mems)]
    counted = [i for i in paired if i.instr_ratio() is not None]
    if counted:
        out["instr_median"] = median(i.instr_ratio() for i in counted)
        out["instr_totals"] = ratio(sum(i.ours_instr for i in counted), sum(i.peer_instr for i in counted))
        out["instr_items"] = len(counted)
    return out


# Items whose CPU ratio passes this are named in the summary.
ABOVE = 1.1


def fmt(value, spec=".3f"):
    return "-" if value is None else format(value, spec)


def report(title, items, names=("ours", "peer"), runs=None, out=sys.stdout, per_item=True):
    """Prints the items' rows and the job's summary; returns the summary."""
    s = summary(items)
    ours, peer = names
    head = f"## {title}: {len(items)} item(s)"
    if runs:
        head += f", {runs} runs in turn each"
    if "load" in s:
        head += f"; load average {s['load'][0]:.1f}-{s['load'][1]:.1f}"
    print(head, file=out)
    if per_item:
        print(f"{'item':32} {ours + ' ms':>11} {peer + ' ms':>11} {'ratio':>7} {ours + ' MiB':>10} "
              f"{peer + ' MiB':>10} {'ratio':>6} {'M instructions':>20}", file=out)
        for i in items:
            ic = i.ours_instr is not None and i.peer_instr is not None
            instr = f"{i.ours_instr / 1e6:.1f}/{i.peer_instr / 1e6:.1f}={i.instr_ratio():.3f}" if ic else "-"
            oc, pc = i.cpu(i.ours), i.cpu(i.peer)
            print(f"{i.name[:32]:32} {fmt(oc and oc * 1000, '.1f'):>11} {fmt(pc and pc * 1000, '.1f'):>11} "
                  f"{fmt(i.cpu_ratio()):>7} {fmt(i.rss(i.ours), '.1f'):>10} {fmt(i.rss(i.peer), '.1f'):>10} "
                  f"{fmt(i.rss_ratio(), '.2f'):>6} {instr:>20}", file=out)
    if s.get("paired"):
        print(f"CPU {ours} / {peer}: per-item median {fmt(s['cpu_median'])}, ratio of totals "
              f"{fmt(s['cpu_totals'])} ({s['ours_total']:.3f} s / {s['peer_total']:.3f} s), spread "
              f"{fmt(s['cpu_spread'][0])}-{fmt(s['cpu_spread'][1])} (of the {s['spread_of']})", file=out)
        above = s["above"]
        print(f"items above {ABOVE}: {len(above)}" + (f" ({', '.join(above)})" if above else ""), file=out)
        if "mem_spread" in s:
            print(f"peak memory {ours} / {peer}: per-item median {fmt(s['mem_median'], '.2f')}, spread "
                  f"{fmt(s['mem_spread'][0], '.2f')}-{fmt(s['mem_spread'][1], '.2f')}", file=out)
        if "instr_median" in s:
            print(f"instructions {ours} / {peer}: per-item median {fmt(s['instr_median'])}, ratio of totals "
                  f"{fmt(s['instr_totals'])} ({s['instr_items']} items)", file=out)
    else:
        print(f"CPU {ours}: {s['ours_total']:.3f} s in all", file=out)
    print(file=out)
    out.flush()
    return s


def measure_item(name, ours, peer, runs, prepare=None, count_instructions=False):
    """Warms both commands up, runs them in turn RUNS times and returns the
    Item; None when a command fails."""
    item = Item(name)
    item.load = load_average()

    def ours_once():
        if prepare:
            subprocess.run(prepare, check=True, stdout=subprocess.DEVNULL)
        return run(ours)

    for r in range(runs + 1):
        a = ours_once()
        b = run(peer) if peer else None
        if a.status != 0 or (b is not None and b.status != 0):
            which = " ".join(ours if a.status != 0 else peer)
            print(f"warning: {name}: '{which}' failed (status {a.status if a.status else b.status}); left out",
                  file=sys.stderr)
            return None
        if r > 0:
            item.add(a, b)
    if count_instructions:
        if prepare:
            subprocess.run(prepare, check=True, stdout=subprocess.DEVNULL)
        item.ours_instr = instructions(ours)
        item.peer_instr = instructions(peer) if peer else None
    return item


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("list", help="the pairs, one a line: JOB, ITEM, OUR-COMMAND, PEER-COMMAND[, PREPARE]")
    ap.add_argument("--runs", type=int, default=5, help="runs of each side per item, in turn (default 5)")
    ap.add_argument("--instructions", action="store_true", help="also count instructions (callgrind)")
    ap.add_argument("--names", default="ours,peer", help="the two sides' names in the report")
    ap.add_argument("--json", help="write every item and summary to this file")
    ap.add_argument("--quiet-items", action="store_true", help="print the summaries only")
    args = ap.parse_args()
    names = tuple(args.names.split(",", 1))
    jobs = {}
    with open(args.list) as f:
        for line in f:
            if not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            job, name, ours, peer = fields[:4]
            prepare = shlex.split(fields[4]) if len(fields) > 4 and fields[4] else None
            jobs.setdefault(job, []).append((name, shlex.split(ours), shlex.split(peer), prepare))
    results = {}
    for job, pairs in jobs.items():
        items = []
        for name, ours, peer, prepare in pairs:
            item = measure_item(name, ours, peer, args.runs, prepare, args.instructions)
            if item is not None:
                items.append(item)
        if not items:
            continue
        results[job] = {"summary": report(job, items, names, args.runs, per_item=not args.quiet_items),
                        "items": [i.record() for i in items]}
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
