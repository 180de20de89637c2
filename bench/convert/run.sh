#!/usr/bin/env bash
# PDF -> text (plain and layout mode) and PDF -> PostScript through
# libvexil's exports, side by side with Poppler's pdftotext and pdftops
# (same switches) over the unencrypted corpus PDFs: for each file and job
# our side and the peer run in turn RUNS times.  Prints the CPU time summed
# over the files (best run of each) with its ratio, and the median over the
# files of each file's median ratio of the runs in turn (the figure that
# load on a shared machine moves least).  PdfToText's layout codes: 2
# reading order (pdftotext's default), 1 physical layout (-layout); 0, its
# default, is the physical layout too.
#   bench/convert/run.sh            RUNS=21 CORPUS=../shared/corpus/pdf bench/convert/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
runs=${RUNS:-11}
corpus=${CORPUS:-$bench_root/../shared/corpus/pdf}
[[ -d "$corpus" ]] || { echo "no corpus at $corpus" >&2; exit 1; }

bench_build_targets vexil
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bench_export_caller "$tmp/call"
lib="$bench_build/vexil/libvexil.so"

declare -A total ratios
for job in text layout ps; do total[$job.vexil]=0; total[$job.peer]=0; ratios[$job]=""; done
files=0
# Adds one pair's result (bench_cpu_pair's line) to the job's totals.
add_pair() {
    local job=$1 ours peer ratio
    read -r ours peer _ _ ratio <<<"$2"
    total[$job.vexil]=$(awk -v a="${total[$job.vexil]}" -v b="$ours" 'BEGIN { printf "%.6f", a + b }')
    total[$job.peer]=$(awk -v a="${total[$job.peer]}" -v b="$peer" 'BEGIN { printf "%.6f", a + b }')
    ratios[$job]+="$ratio"$'\n'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
while IFS= read -r pdf; do
    # Files every tool opens without a password.
    pdfinfo "$pdf" >/dev/null 2>&1 || continue
    size=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Page size/ { printf "%d %d", $3 + 0.5, $5 + 0.5; exit }')
    read -r w h <<<"$size"
    "$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 2 >/dev/null 2>&1 || continue
    files=$((files + 1))
    ours=("$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 2)
    peer=(pdftotext -q "$pdf" "$tmp/p.txt")
    add_pair text "$(bench_cpu_pair "$runs" ours peer)"
    ours=("$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 1)
    peer=(pdftotext -q -layout "$pdf" "$tmp/p.txt")
    add_pair layout "$(bench_cpu_pair "$runs" ours peer)"
    ours=("$tmp/call" "$lib" ps "$pdf" "$tmp/t.ps")
    peer=(pdftops -q -level2 -paperw "${w:-612}" -paperh "${h:-792}" "$pdf" "$tmp/p.ps")
    add_pair ps "$(bench_cpu_pair "$runs" ours peer)"
done < <(find "$corpus" -name '*.pdf' | sort)

printf '%d corpus files, %d runs in turn each, CPU seconds summed over the files (best run of each)\n' \
    "$files" "$runs"
bench_note
printf '%-22s %10s %10s %8s %14s\n' job vexil peer ratio median-ratio
for job in text layout ps; do
    case $job in
    text) name="PDF->text" ;;
    layout) name="PDF->text (layout)" ;;
    ps) name="PDF->PostScript" ;;
    esac
    printf '%-22s %10.3f %10.3f %8s %14s\n' "$name" "${total[$job.vexil]}" "${total[$job.peer]}" \
        "$(bench_ratio "${total[$job.vexil]}" "${total[$job.peer]}")" "$(printf '%s' "${ratios[$job]}" | median)"
done
echo "(peers: pdftotext, pdftotext -layout, pdftops -level2 with the first page's size as paper)"
