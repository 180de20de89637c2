#!/usr/bin/env bash
# PDF -> text (plain and layout mode) and PDF -> PostScript through
# libvexil's exports, side by side with Poppler's pdftotext and pdftops
# (same switches) over the unencrypted corpus PDFs, each file RUNS times;
# prints the summed CPU time (best run per file) and the ratios.  PdfToText's
# layout codes: 2 reading order (pdftotext's default), 1 physical layout
# (-layout); 0, its default, is the physical layout too.
#   bench/convert/run.sh            RUNS=5 CORPUS=../shared/corpus/pdf bench/convert/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
runs=${RUNS:-3}
corpus=${CORPUS:-$bench_root/../shared/corpus/pdf}
[[ -d "$corpus" ]] || { echo "no corpus at $corpus" >&2; exit 1; }

bench_build_targets vexil
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bench_export_caller "$tmp/call"
lib="$bench_build/vexil/libvexil.so"

declare -A total
for job in text layout ps; do for tool in vexil peer; do total[$job.$tool]=0; done; done
files=0
while IFS= read -r pdf; do
    # Files every tool opens without a password.
    pdfinfo "$pdf" >/dev/null 2>&1 || continue
    size=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Page size/ { printf "%d %d", $3 + 0.5, $5 + 0.5; exit }')
    read -r w h <<<"$size"
    "$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 2 >/dev/null 2>&1 || continue
    files=$((files + 1))
    add() { total[$1]=$(awk -v a="${total[$1]}" -v b="$2" 'BEGIN { printf "%.3f", a + b }'); }
    read -r c _ < <(bench_cpu "$runs" "$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 2); add text.vexil "$c"
    read -r c _ < <(bench_cpu "$runs" pdftotext -q "$pdf" "$tmp/p.txt"); add text.peer "$c"
    read -r c _ < <(bench_cpu "$runs" "$tmp/call" "$lib" text "$pdf" "$tmp/t.txt" 1); add layout.vexil "$c"
    read -r c _ < <(bench_cpu "$runs" pdftotext -q -layout "$pdf" "$tmp/p.txt"); add layout.peer "$c"
    read -r c _ < <(bench_cpu "$runs" "$tmp/call" "$lib" ps "$pdf" "$tmp/t.ps"); add ps.vexil "$c"
    read -r c _ < <(bench_cpu "$runs" pdftops -q -level2 -paperw "${w:-612}" -paperh "${h:-792}" "$pdf" "$tmp/p.ps")
    add ps.peer "$c"
done < <(find "$corpus" -name '*.pdf' | sort)

printf '%d corpus files, best of %d runs each, CPU seconds summed over the files\n' "$files" "$runs"
bench_note
printf '%-22s %10s %10s %8s\n' job vexil peer ratio
printf '%-22s %10s %10s %8s\n' "PDF->text" "${total[text.vexil]}" "${total[text.peer]}" \
    "$(bench_ratio "${total[text.vexil]}" "${total[text.peer]}")"
printf '%-22s %10s %10s %8s\n' "PDF->text (layout)" "${total[layout.vexil]}" "${total[layout.peer]}" \
    "$(bench_ratio "${total[layout.vexil]}" "${total[layout.peer]}")"
printf '%-22s %10s %10s %8s\n' "PDF->PostScript" "${total[ps.vexil]}" "${total[ps.peer]}" \
    "$(bench_ratio "${total[ps.vexil]}" "${total[ps.peer]}")"
echo "(peers: pdftotext, pdftotext -layout, pdftops -level2 with the first page's size as paper)"
