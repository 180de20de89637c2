#!/usr/bin/env bash
# PDF -> text (reading order and layout mode) and PDF -> PostScript through
# libvexil's exports, side by side with Poppler's pdftotext and pdftops
# (same switches) over the corpus PDFs that open without a password: for
# each file and job our side and the peer run in turn RUNS times
# (bench/common/compare.py prints the per-file ratios, their median, the
# ratio of totals, the spread and peak memory; INSTRUCTIONS=1 adds
# instruction counts).  PdfToText's layout codes: 2 reading order
# (pdftotext's default), 1 physical layout (-layout).
#   bench/convert/run.sh            RUNS=21 INSTRUCTIONS=1 CORPUS=../shared/corpus/pdf bench/convert/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
runs=${RUNS:-11}
corpus=${CORPUS:-$bench_root/../shared/corpus/pdf}
[[ -d "$corpus" ]] || { echo "no corpus at $corpus" >&2; exit 1; }

bench_build_targets vexil
bench_temp_folder
bench_export_caller "$tmp/call"
lib="$bench_build/vexil/libvexil.so"

list="$tmp/pairs"
while IFS= read -r pdf; do
    # Files every tool opens without a password.
    pdfinfo "$pdf" >/dev/null 2>&1 || continue
    size=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Page size/ { printf "%d %d", $3 + 0.5, $5 + 0.5; exit }')
    read -r w h <<<"$size"
    "$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 2 >/dev/null 2>&1 || continue
    name=${pdf#"$corpus"/}
    ours=("$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 2)
    peer=(pdftotext -q "$pdf" "$tmp/p.txt")
    bench_pair "$list" "PDF -> text (reading order) vs pdftotext" "$name" ours peer
    ours=("$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 1)
    peer=(pdftotext -q -layout "$pdf" "$tmp/p.txt")
    bench_pair "$list" "PDF -> text (layout) vs pdftotext -layout" "$name" ours peer
    ours=("$tmp/call" "$lib" ps "$pdf" "$tmp/t.ps")
    peer=(pdftops -q -level2 -paperw "${w:-612}" -paperh "${h:-792}" "$pdf" "$tmp/p.ps")
    bench_pair "$list" "PDF -> PostScript vs pdftops -level2" "$name" ours peer
done < <(find "$corpus" -name '*.pdf' | sort)

bench_compare "$list" "$runs" --names vexil,poppler
