#!/usr/bin/env bash
# Writes the same vector drawing (PAGES pages, default 1000: 60 filled and
# stroked rectangles and 60 lines each, with colour and width changes) with
# vexil, libHaru and cairo's PDF surface, and prints the best time of RUNS
# runs, the file sizes and the ratios.  All three compress their content
# streams with Flate.
#   bench/graphics/run.sh            PAGES=200 RUNS=3 bench/graphics/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
pages=${PAGES:-1000}
runs=${RUNS:-5}
build=${BUILD_DIR:-$root/build-bench-graphics}
cxx=${CXX:-g++}
flags=(-O2 -std=c++17 -DNDEBUG)

# vexil without sanitizers, optimised.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF -DBUILD_PROGRAM=OFF \
    -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target pdfw >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

writer_includes=()
for folder in "$root"/vexil/writer/*/; do writer_includes+=(-I"$folder"); done
"$cxx" "${flags[@]}" "${writer_includes[@]}" "$here/vexil_peer.cpp" \
    -L"$build/vexil/writer" -Wl,-rpath,"$build/vexil/writer" -lpdfw -o "$tmp/vexil_peer"
"$cxx" "${flags[@]}" "$here/haru_peer.cpp" -lhpdf -o "$tmp/haru_peer"
# shellcheck disable=SC2046
"$cxx" "${flags[@]}" $(pkg-config --cflags cairo) "$here/cairo_peer.cpp" $(pkg-config --libs cairo) \
    -o "$tmp/cairo_peer"

now() { date +%s.%N; }

declare -A best size
for peer in vexil haru cairo; do
    best[$peer]=""
    for ((r = 0; r < runs; r++)); do
        out="$tmp/$peer.pdf"
        rm -f "$out"
        start=$(now)
        "$tmp/${peer}_peer" "$out" "$pages"
        end=$(now)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [[ -z "${best[$peer]}" ]] || awk -v a="$t" -v b="${best[$peer]}" 'BEGIN { exit !(a < b) }'; then
            best[$peer]=$t
        fi
    done
    size[$peer]=$(stat -c %s "$tmp/$peer.pdf")
    if command -v qpdf >/dev/null && ! qpdf --check "$tmp/$peer.pdf" >/dev/null 2>&1; then
        echo "warning: qpdf --check reports problems in the $peer file" >&2
    fi
done

printf '%d pages, best of %d runs\n' "$pages" "$runs"
printf '%-8s %10s %12s\n' peer seconds bytes
for peer in vexil haru cairo; do
    printf '%-8s %10s %12s\n' "$peer" "${best[$peer]}" "${size[$peer]}"
done
for peer in haru cairo; do
    awk -v p="$peer" -v tv="${best[vexil]}" -v tp="${best[$peer]}" -v sv="${size[vexil]}" -v sp="${size[$peer]}" \
        'BEGIN { printf "vexil / %-6s time %.3f  size %.3f\n", p, tv / tp, sv / sp }'
done
