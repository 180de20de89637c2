#!/usr/bin/env bash
# Writes the same vector drawing (PAGES pages, default 1000: 60 filled and
# stroked rectangles and 60 lines each, with colour and width changes) with
# vexil, libHaru and cairo's PDF surface, and prints the CPU time of each
# (best of RUNS), the file sizes and the ratios.  All three compress their
# content streams with Flate.
#   bench/graphics/run.sh            PAGES=200 RUNS=3 bench/graphics/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
pages=${PAGES:-1000}
runs=${RUNS:-5}

bench_build_targets pdfw
bench_temp_folder
peers=(vexil haru cairo)
for peer in "${peers[@]}"; do bench_graphics_peer "$peer" "$tmp/${peer}_peer"; done

declare -A cpu wall size
for peer in "${peers[@]}"; do
    read -r cpu[$peer] wall[$peer] _ < <(bench_cpu "$runs" "$tmp/${peer}_peer" "$tmp/$peer.pdf" "$pages")
    size[$peer]=$(stat -c %s "$tmp/$peer.pdf")
    if ! qpdf --check "$tmp/$peer.pdf" >/dev/null 2>&1; then
        echo "warning: qpdf --check reports problems in the $peer file" >&2
    fi
done

printf '%d pages, best of %d runs\n' "$pages" "$runs"
bench_note
printf '%-8s %10s %10s %12s\n' peer cpu-s wall-s bytes
for peer in "${peers[@]}"; do
    printf '%-8s %10s %10s %12s\n' "$peer" "${cpu[$peer]}" "${wall[$peer]}" "${size[$peer]}"
done
for peer in haru cairo; do
    printf 'vexil / %-6s CPU time %s  size %s\n' "$peer" "$(bench_ratio "${cpu[vexil]}" "${cpu[$peer]}")" \
        "$(bench_ratio "${size[vexil]}" "${size[$peer]}")"
done
