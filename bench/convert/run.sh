#!/usr/bin/env bash
# PDF -> text (reading order and layout mode) and PDF -> PostScript through
# libvexil's exports, side by side with Poppler's pdftotext and pdftops
# (same switches) over the corpus PDFs that open without a password: for
# each file and job our side and the peer run in turn RUNS times
# (bench/common/compare.py prints the per-file ratios, their median, the
# ratio of totals, the spread and peak memory; INSTRUCTIONS=1 adds
# instruction counts).  PdfToText's layout codes: 2 reading order
# (pdftotext's default), 1 physical layout (-layout).
#
# Two sets of rows.  First, one process per file (bench/common/call_export.c):
# it loads libvexil, calls one export and exits, so each of our rows pays the
# library's load through dlopen every time.  Then the converter's way
# (bench/convert/in_process.py): libvexil loaded once, the exports called
# file after file in one process, each call's CPU time against the peer's
# process for that file, the load printed apart; and resident memory over
# CALLS calls (default 1000).  ONLY=process or ONLY=loop runs one set.
#   bench/convert/run.sh            RUNS=21 INSTRUCTIONS=1 CORPUS=../shared/corpus/pdf bench/convert/run.sh
#   ONLY=loop RUNS=11 bench/convert/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
runs=${RUNS:-11}
corpus=${CORPUS:-$bench_root/../shared/corpus/pdf}
[[ -d "$corpus" ]] || { echo "no corpus at $corpus" >&2; exit 1; }

bench_build_targets vexil
if [[ ${ONLY:-} == loop ]]; then
    exec /usr/bin/python3 "$here/in_process.py" --corpus "$corpus" --runs "$runs" --calls "${CALLS:-1000}" \
        ${INSTRUCTIONS:+--instructions}
fi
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
[[ ${ONLY:-} == process ]] ||
    /usr/bin/python3 "$here/in_process.py" --corpus "$corpus" --runs "$runs" --calls "${CALLS:-1000}" \
        ${INSTRUCTIONS:+--instructions}
