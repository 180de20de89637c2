#!/usr/bin/env bash
# What the all-or-nothing update costs on a large file: a PDF of SIZE_MB
# megabytes (default 100) in PAGES pages (default 10, each with one large
# content stream) stamped through libvexil's PdfStamp, RUNS times (default 5).
# The stamp writes its update into a copy of the file beside it and renames
# the copy over the file, so its cost grows with the file's size, not only
# with the pages stamped.  Printed beside it: the same copy made by `cp` and
# synced to the disk (what the copy alone costs), the stamp of the same file
# with a second hard link (which is updated in place, without a copy), and
# the stamp of a small file with the same pages (what the stamp's own work
# costs).
#   bench/stamp/large_file.sh            SIZE_MB=200 RUNS=3 bench/stamp/large_file.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
size_mb=${SIZE_MB:-100}
pages=${PAGES:-10}
runs=${RUNS:-5}

bench_build_targets vexil
bench_temp_folder
bench_export_caller "$tmp/call"
lib="$bench_build/vexil/libvexil.so"

# PAGES pages, each drawing a rectangle and carrying a content stream of
# comment lines, SIZE_MB megabytes in all (PAD 0: a small file).
make_pdf() {
    /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import sys
out, pages, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pad = max(0, total // pages)
line = b"% " + b"x" * 77 + b"\n"
body = b"2 w 36 36 300 400 re S\n" + line * (pad // len(line))
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(pages)))]
for i in range(pages):
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>" % (4 + 2 * i))
    objects.append(b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream")
with open(out, "wb") as f:
    f.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, o in enumerate(objects, 1):
        offsets.append(f.tell())
        f.write(b"%d 0 obj\n" % n + o + b"\nendobj\n")
    xref = f.tell()
    f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for off in offsets:
        f.write(b"%010d 00000 n \n" % off)
    f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))
PY
}
make_pdf "$tmp/large.pdf" "$pages" $((size_mb * 1000 * 1000))
make_pdf "$tmp/small.pdf" "$pages" 0

# Each stamp edits a fresh copy; the shell and the copy (cp, page cache
# only) are timed apart and taken off.
copy_once() { cp "$tmp/$1.pdf" "$tmp/$1-stamped.pdf"; }
stamp_once() {
    copy_once "$1"
    "$tmp/call" "$lib" stamp "$tmp/$1-stamped.pdf" CONFIDENTIAL
}
# The copy the update makes, alone: copied and synced to the disk.
synced_copy_once() {
    cp "$tmp/large.pdf" "$tmp/copy.pdf"
    sync "$tmp/copy.pdf"
    rm -f "$tmp/copy.pdf"
}
# A second name keeps the update in place.
stamp_in_place_once() {
    copy_once large
    ln -f "$tmp/large-stamped.pdf" "$tmp/large-link.pdf"
    "$tmp/call" "$lib" stamp "$tmp/large-stamped.pdf" CONFIDENTIAL
}
export -f copy_once stamp_once synced_copy_once stamp_in_place_once
export tmp lib

timer=$(bench_cpu_timer)
rounds=""
for ((r = 0; r < runs; r++)); do
    sync
    rounds+="$("$timer" bash -c 'copy_once large') $("$timer" bash -c 'stamp_once large') "
    rounds+="$("$timer" bash -c synced_copy_once) "
    rounds+="$("$timer" bash -c stamp_in_place_once) "
    rounds+="$("$timer" bash -c 'copy_once small') $("$timer" bash -c 'stamp_once small')"$'\n'
done
qpdf --check "$tmp/large-stamped.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check reports problems in the stamped file" >&2
rm -f "$tmp/large-link.pdf"

# Per column the best wall time and the best CPU time (user + system); the
# stamps less their copy.
awk -v mb="$size_mb" -v pages="$pages" -v runs="$runs" 'NF == 18 {
        for (c = 0; c < 6; c++) {
            wall = $(3 * c + 1); cpu = $(3 * c + 2) + $(3 * c + 3)
            if (NR == 1 || wall < best_wall[c]) best_wall[c] = wall
            if (NR == 1 || cpu < best_cpu[c]) best_cpu[c] = cpu
        }
    }
    END {
        printf "stamping a %d MB file of %d pages, best of %d runs\n", mb, pages, runs
        printf "%-40s %8s %8s\n", "", "cpu-s", "wall-s"
        printf "%-40s %8.3f %8.3f\n", "stamp, large file", best_cpu[1] - best_cpu[0], best_wall[1] - best_wall[0]
        printf "%-40s %8.3f %8.3f\n", "cp + sync of the large file", best_cpu[2], best_wall[2]
        printf "%-40s %8.3f %8.3f\n", "stamp in place, large file (hard link)", best_cpu[3] - best_cpu[0], best_wall[3] - best_wall[0]
        printf "%-40s %8.3f %8.3f\n", "stamp, the same pages in a small file", best_cpu[5] - best_cpu[4], best_wall[5] - best_wall[4]
    }' <<<"$rounds"
bench_note
