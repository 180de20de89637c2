#!/usr/bin/env bash
# A one-page write as a program does it from start to end (loading the
# library included): the vector drawing of bench/graphics on one page, with
# the writer's own library (libpdfw) and with libHaru, RUNS times each;
# the two run in turn; prints the CPU time of a run (best and mean) and the
# ratios.
# Also shows what loading the full PDF library (libvexil, with the PDF
# reader) costs on top.
#   bench/startup/run.sh            RUNS=500 bench/startup/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
runs=${RUNS:-200}

bench_build_targets pdfw vexil
bench_temp_folder
bench_graphics_peer vexil "$tmp/pdfw_peer"
bench_graphics_peer haru "$tmp/haru_peer"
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

"$tmp/pdfw_peer" "$tmp/warm.pdf" 1 && "$tmp/haru_peer" "$tmp/warm.pdf" 1  # warm the page cache
pdfw=("$tmp/pdfw_peer" "$tmp/pdfw.pdf" 1)
haru=("$tmp/haru_peer" "$tmp/haru.pdf" 1)
read -r pdfw_best haru_best pdfw_mean haru_mean ratio < <(bench_cpu_pair "$runs" pdfw haru)
read -r load_best _ load_mean _ < <(bench_cpu "$runs" "$tmp/load_vexil" "$bench_build/vexil/libvexil.so")

ms() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }
printf 'one-page write, %d runs each, the two writers in turn (program start to end)\n' "$runs"
bench_note
printf '%-24s %12s %12s %s\n' tool best-cpu-ms mean-cpu-ms libraries-loaded
printf '%-24s %12s %12s %s\n' libpdfw "$(ms "$pdfw_best")" "$(ms "$pdfw_mean")" "$(ldd "$tmp/pdfw_peer" | wc -l)"
printf '%-24s %12s %12s %s\n' libHaru "$(ms "$haru_best")" "$(ms "$haru_mean")" "$(ldd "$tmp/haru_peer" | wc -l)"
printf '%-24s %12s %12s %s\n' "loading libvexil only" "$(ms "$load_best")" "$(ms "$load_mean")" \
    "$(ldd "$bench_build/vexil/libvexil.so" | wc -l)"
printf 'libpdfw / libHaru CPU time %s (median of the runs in turn), %s (best), %s (mean)\n' "$ratio" \
    "$(bench_ratio "$pdfw_best" "$haru_best")" "$(bench_ratio "$pdfw_mean" "$haru_mean")"
