#!/usr/bin/env bash
# Extraction time against the page count: every page of a generated PDF
# whose page tree is flat (all pages kids of the root, each inheriting its
# media box, rotation and font from it) copied into a new file through
# libvexil's PdfExtractPages, side by side with `qpdf --empty --pages`, the
# two in turn RUNS times per size.  Prints per size the CPU time of each
# (best of the runs), our time per page and the median ratio; linear work
# keeps the time per page flat as the pages grow.
#   bench/extract/scaling.sh        SCALE_PAGES="1000 4000 20000" RUNS=3 bench/extract/scaling.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
sizes=${SCALE_PAGES:-1000 4000 20000}
runs=${RUNS:-3}

bench_vexil_setup 1

# A flat tree of PAGES pages written directly (a classic cross-reference table).
flat_tree() {
    python3 - "$1" "$2" <<'PY'
import sys
pages, path = int(sys.argv[1]), sys.argv[2]
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for p in range(1, pages + 1):
    number = len(objects) + 1
    kids.append(b"%d 0 R" % number)
    objects.append(b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % (number + 1))
    text = b"BT /F1 18 Tf 20 100 Td (Page %d text) Tj ET" % p
    objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
objects[1] = (b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d /MediaBox [0 0 300 200] /Rotate 90"
              b" /Resources << /Font << /F1 3 0 R >> >> >>" % pages)
out = bytearray(b"%PDF-1.4\n")
offsets = []
for i, body in enumerate(objects):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, body)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(path, "wb").write(out)
PY
}

printf 'extracting every page of a flat page tree, %d runs in turn per size\n' "$runs"
bench_note
printf '%-8s %10s %10s %12s %8s\n' pages vexil-cpu qpdf-cpu vexil-us/pg ratio
for pages in $sizes; do
    flat_tree "$pages" "$tmp/flat.pdf"
    vexil_all=("$tmp/call" "$lib" extract "$tmp/flat.pdf" "$tmp/v.pdf" "1-")
    qpdf_all=(qpdf --empty --pages "$tmp/flat.pdf" 1-z -- "$tmp/q.pdf")
    read -r v q _ _ r < <(bench_cpu_pair "$runs" vexil_all qpdf_all)
    got=$(qpdf --show-npages "$tmp/v.pdf" 2>/dev/null || echo 0)
    [[ $got -eq $pages ]] || echo "warning: the extracted file has $got pages, not $pages" >&2
    qpdf --check "$tmp/v.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check: the extracted file" >&2
    printf '%-8s %10s %10s %12s %8s\n' "$pages" "$v" "$q" \
        "$(awk -v t="$v" -v n="$pages" 'BEGIN { printf "%.1f", t * 1e6 / n }')" "$r"
done
