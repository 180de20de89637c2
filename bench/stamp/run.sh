#!/usr/bin/env bash
# Stamping every page of a generated PAGES-page PDF (default 2000) with a
# plain text stamp (no macros) through libvexil's PdfStamp, side by side with
# `qpdf --overlay` of a one-page PDF carrying the same text, the two in turn
# RUNS times.  Prints the CPU time of each (best of the runs), the growth of
# the file per page and the ratios (of the best times, and the median of the
# rounds'); checks both results with qpdf --check.
#   bench/stamp/run.sh            PAGES=500 RUNS=3 bench/stamp/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
pages=${PAGES:-2000}
runs=${RUNS:-5}
text=${STAMP_TEXT:-CONFIDENTIAL}

bench_vexil_setup "$pages"
# The overlay for qpdf: one page with the same text at the same place.
cat >"$tmp/overlay-raw.pdf" <<PDF
%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R
  /Resources << /Font << /F1 5 0 R >> >> >> endobj
4 0 obj << >> stream
q BT /F1 24 Tf 1 0 0 rg 1 767 Td ($text) Tj ET Q
endstream endobj
5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Courier >> endobj
trailer << /Root 1 0 R >>
%%EOF
PDF
qpdf "$tmp/overlay-raw.pdf" "$tmp/overlay.pdf" 2>/dev/null || [[ $? -eq 3 ]]

# The stamp edits the file in place, so each run stamps a fresh copy; the
# same shell and copy without the stamp are timed apart and taken off.
copy_once() {
    cp "$tmp/source.pdf" "$tmp/stamped.pdf"
}
stamp_once() {
    copy_once
    "$tmp/call" "$lib" stamp "$tmp/stamped.pdf" "$text"
}
export -f copy_once stamp_once
export tmp lib text

# Copy, stamp and qpdf run in turn, so that all three meet the same load.
timer=$(bench_cpu_timer)
rounds=""
for ((r = 0; r < runs; r++)); do
    copy=$("$timer" bash -c copy_once)
    stamp=$("$timer" bash -c stamp_once)
    overlay=$("$timer" qpdf "$tmp/source.pdf" --overlay "$tmp/overlay.pdf" --repeat=1 -- "$tmp/overlaid.pdf")
    rounds+="$copy $stamp $overlay"$'\n'
done
# Per round the stamp's CPU less the copy's, and its ratio to qpdf's; the
# best of each and the median ratio.
read -r cpu_copy cpu_stamp wall_stamp cpu_qpdf wall_qpdf ratio < <(awk 'NF == 9 {
        copy = $2 + $3; stamp = $5 + $6; qpdf = $8 + $9; n++
        mine = stamp - copy > 0 ? stamp - copy : stamp
        if (n == 1 || copy < best_copy) best_copy = copy
        if (n == 1 || stamp < best_stamp) { best_stamp = stamp; wall_stamp = $4 }
        if (n == 1 || qpdf < best_qpdf) { best_qpdf = qpdf; wall_qpdf = $7 }
        r = qpdf > 0 ? mine / qpdf : 0
        for (i = n; i > 1 && sorted[i - 1] > r; i--) sorted[i] = sorted[i - 1]
        sorted[i] = r
    }
    END {
        median = n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
        printf "%.6f %.6f %.6f %.6f %.6f %.3f\n", best_copy, best_stamp, wall_stamp, best_qpdf, wall_qpdf, median
    }' <<<"$rounds")
cpu_stamp=$(awk -v a="$cpu_stamp" -v b="$cpu_copy" 'BEGIN { d = a - b; printf "%.6f", (d > 0 ? d : a) }')

for f in stamped overlaid; do
    qpdf --check "$tmp/$f.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check reports problems in the $f file" >&2
done
source_bytes=$(stat -c %s "$tmp/source.pdf")
stamped_bytes=$(stat -c %s "$tmp/stamped.pdf")
overlaid_bytes=$(stat -c %s "$tmp/overlaid.pdf")
growth() { awk -v a="$1" -v b="$source_bytes" -v n="$pages" 'BEGIN { printf "%.0f", (a - b) / n }'; }

printf 'stamping %d pages with "%s", best of %d runs\n' "$pages" "$text" "$runs"
bench_note
printf '%-22s %8s %8s %14s\n' tool cpu-s wall-s bytes/page
printf '%-22s %8s %8s %14s\n' "vexil PdfStamp" "$cpu_stamp" "$wall_stamp" "$(growth "$stamped_bytes")"
printf '%-22s %8s %8s %14s\n' "qpdf --overlay" "$cpu_qpdf" "$wall_qpdf" "$(growth "$overlaid_bytes")"
printf 'vexil / qpdf CPU time %s (best of each), %s (median of the rounds in turn)\n' \
    "$(bench_ratio "$cpu_stamp" "$cpu_qpdf")" "$ratio"
