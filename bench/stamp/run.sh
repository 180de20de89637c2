#!/usr/bin/env bash
# Stamping every page of a generated PAGES-page PDF (default 2000) with a
# plain text stamp (no macros) through libvexil's PdfStamp, side by side with
# `qpdf --overlay` of a one-page PDF carrying the same text.  Prints the CPU
# time of each (best of RUNS), the growth of the file per page and the
# ratios; checks both results with qpdf --check.
#   bench/stamp/run.sh            PAGES=500 RUNS=3 bench/stamp/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
pages=${PAGES:-2000}
runs=${RUNS:-3}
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

read -r cpu_copy _ < <(bench_cpu "$runs" bash -c copy_once)
read -r cpu_stamp wall_stamp _ < <(bench_cpu "$runs" bash -c stamp_once)
read -r cpu_qpdf wall_qpdf _ < <(bench_cpu "$runs" \
    qpdf "$tmp/source.pdf" --overlay "$tmp/overlay.pdf" --repeat=1 -- "$tmp/overlaid.pdf")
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
printf 'vexil / qpdf CPU time %s\n' "$(bench_ratio "$cpu_stamp" "$cpu_qpdf")"
