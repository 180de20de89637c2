#!/usr/bin/env bash
# Stamping every page of a generated PAGES-page PDF (default 2000) with a
# plain text stamp (no macros) through libvexil's PdfStamp, side by side with
# `qpdf --overlay` of a one-page PDF carrying the same text, the two in turn
# RUNS times (bench/common/compare.py); then the growth of the file per
# page; both results are checked with qpdf --check.
#   bench/stamp/run.sh            PAGES=500 RUNS=3 INSTRUCTIONS=1 bench/stamp/run.sh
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

# The stamp edits the file in place, so each of its runs stamps a fresh
# copy, made untimed just before.
list="$tmp/pairs"
prepare=(cp "$tmp/source.pdf" "$tmp/stamped.pdf")
ours=("$tmp/call" "$lib" stamp "$tmp/stamped.pdf" "$text")
peer=(qpdf "$tmp/source.pdf" --overlay "$tmp/overlay.pdf" --repeat=1 -- "$tmp/overlaid.pdf")
bench_pair "$list" "stamp $pages pages vs qpdf --overlay" source.pdf ours peer prepare
bench_compare "$list" "$runs" --names vexil,qpdf

for f in stamped overlaid; do
    qpdf --check "$tmp/$f.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check reports problems in the $f file" >&2
done
source_bytes=$(stat -c %s "$tmp/source.pdf")
growth() { awk -v a="$(stat -c %s "$1")" -v b="$source_bytes" -v n="$pages" 'BEGIN { printf "%.0f", (a - b) / n }'; }
printf 'bytes added per page: vexil %s, qpdf %s\n' "$(growth "$tmp/stamped.pdf")" "$(growth "$tmp/overlaid.pdf")"
