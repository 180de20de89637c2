#!/usr/bin/env bash
# A one-page write as a program does it from start to end (loading the
# library included): the vector drawing of bench/graphics on one page, with
# the writer's own library (libpdfw) and with libHaru, RUNS times each;
# prints the mean time of a run and the ratio.  Also shows what loading the
# full PDF library (libvexil, with the PDF reader) costs on top.
#   bench/startup/run.sh            RUNS=500 bench/startup/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${RUNS:-200}
build=${BUILD_DIR:-$root/build-bench-startup}
cxx=${CXX:-g++}
flags=(-O2 -std=c++17 -DNDEBUG)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF -DBUILD_PROGRAM=OFF \
    -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target pdfw vexil >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

writer_includes=()
for folder in "$root"/vexil/writer/*/; do writer_includes+=(-I"$folder"); done
"$cxx" "${flags[@]}" "${writer_includes[@]}" "$root/bench/graphics/vexil_peer.cpp" \
    -L"$build/vexil/writer" -Wl,-rpath,"$build/vexil/writer" -lpdfw -o "$tmp/pdfw_peer"
"$cxx" "${flags[@]}" "$root/bench/graphics/haru_peer.cpp" -lhpdf -o "$tmp/haru_peer"
# Loading libvexil and binding one export, nothing written.
cat >"$tmp/load_vexil.c" <<'C'
#include <dlfcn.h>
int main(int argc, char **argv)
{
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    return library && dlsym(library, "PdfStamp") ? 0 : 1;
}
C
cc -O2 "$tmp/load_vexil.c" -ldl -o "$tmp/load_vexil"

now() { date +%s%N; }

# Mean CPU milliseconds (user + system) of one run of the command: the
# figure that counts on a machine shared with other work.
mean_cpu_ms() {
    local timing
    timing=$(mktemp)
    /usr/bin/time -o "$timing" -f '%U %S' bash -c 'n=$1; shift; for ((r = 0; r < n; r++)); do "$@" >/dev/null; done' \
        _ "$runs" "$@"
    awk -v n="$runs" '{ printf "%.3f", ($1 + $2) * 1000 / n }' "$timing"
    rm -f "$timing"
}

# Mean milliseconds of one run of the command.
mean_ms() {
    local start end
    start=$(now)
    for ((r = 0; r < runs; r++)); do
        "$@" >/dev/null
    done
    end=$(now)
    awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN { printf "%.3f", (b - a) / n / 1e6 }'
}

"$tmp/pdfw_peer" "$tmp/warm.pdf" 1 && "$tmp/haru_peer" "$tmp/warm.pdf" 1  # warm the page cache
pdfw=$(mean_ms "$tmp/pdfw_peer" "$tmp/pdfw.pdf" 1)
haru=$(mean_ms "$tmp/haru_peer" "$tmp/haru.pdf" 1)
load=$(mean_ms "$tmp/load_vexil" "$build/vexil/libvexil.so")
pdfw_cpu=$(mean_cpu_ms "$tmp/pdfw_peer" "$tmp/pdfw.pdf" 1)
haru_cpu=$(mean_cpu_ms "$tmp/haru_peer" "$tmp/haru.pdf" 1)
load_cpu=$(mean_cpu_ms "$tmp/load_vexil" "$build/vexil/libvexil.so")

printf 'one-page write, mean of %d runs (program start to end; CPU = user + system)\n' "$runs"
printf '%-24s %9s ms CPU %9s ms wall  (%s libraries loaded)\n' "libpdfw" "$pdfw_cpu" "$pdfw" \
    "$(ldd "$tmp/pdfw_peer" | wc -l)"
printf '%-24s %9s ms CPU %9s ms wall  (%s libraries loaded)\n' "libHaru" "$haru_cpu" "$haru" \
    "$(ldd "$tmp/haru_peer" | wc -l)"
printf '%-24s %9s ms CPU %9s ms wall  (%s libraries loaded)\n' "loading libvexil only" "$load_cpu" "$load" \
    "$(ldd "$build/vexil/libvexil.so" | wc -l)"
awk -v a="$pdfw_cpu" -v b="$haru_cpu" -v c="$pdfw" -v d="$haru" \
    'BEGIN { printf "libpdfw / libHaru CPU time %.3f (wall %.3f)\n", a / b, c / d }'
