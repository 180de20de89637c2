#!/usr/bin/env bash
# Writes the same vector drawing (PAGES pages, default 1000: 60 filled and
# stroked rectangles and 60 lines each, with colour and width changes) with
# vexil, libHaru and cairo's PDF surface: vexil and each peer in turn RUNS
# times (bench/common/compare.py), then the file sizes.  All three compress
# their content streams with Flate.
#   bench/graphics/run.sh            PAGES=200 RUNS=3 INSTRUCTIONS=1 bench/graphics/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
pages=${PAGES:-1000}
runs=${RUNS:-5}

bench_build_targets pdfw
bench_temp_folder
peers=(vexil haru cairo)
for peer in "${peers[@]}"; do bench_graphics_peer "$peer" "$tmp/${peer}_peer"; done

list="$tmp/pairs"
ours=("$tmp/vexil_peer" "$tmp/vexil.pdf" "$pages")
for peer in haru cairo; do
    # shellcheck disable=SC2034
    other=("$tmp/${peer}_peer" "$tmp/$peer.pdf" "$pages")
    case $peer in
    haru) name="libHaru 2.3" ;;
    cairo) name="cairo's PDF surface" ;;
    esac
    bench_pair "$list" "$pages pages of vector drawing vs $name" drawing ours other
done
bench_compare "$list" "$runs" --names vexil,peer
for peer in "${peers[@]}"; do
    if ! qpdf --check "$tmp/$peer.pdf" >/dev/null 2>&1; then
        echo "warning: qpdf --check reports problems in the $peer file" >&2
    fi
done
printf 'bytes: vexil %s, libHaru %s, cairo %s\n' "$(stat -c %s "$tmp/vexil.pdf")" "$(stat -c %s "$tmp/haru.pdf")" \
    "$(stat -c %s "$tmp/cairo.pdf")"
