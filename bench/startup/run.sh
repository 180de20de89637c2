#!/usr/bin/env bash
# A one-page write as a program does it from start to end (loading the
# library included): the vector drawing of bench/graphics on one page, with
# the writer's own library (libpdfw) and with libHaru, RUNS times each;
# prints the CPU time of a run (best and mean of the runs) and the ratios.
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
read -r pdfw_best pdfw_wall pdfw_mean _ < <(bench_cpu "$runs" "$tmp/pdfw_peer" "$tmp/pdfw.pdf" 1)
read -r haru_best haru_wall haru_mean _ < <(bench_cpu "$runs" "$tmp/haru_peer" "$tmp/haru.pdf" 1)
read -r load_best load_wall load_mean _ < <(bench_cpu "$runs" "$tmp/load_vexil" "$bench_build/vexil/libvexil.so")

ms() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }
printf 'one-page write, %d runs each (program start to end)\n' "$runs"
bench_note
printf '%-24s %12s %12s %12s %s\n' tool best-cpu-ms mean-cpu-ms best-wall-ms libraries-loaded
for tool in pdfw haru load; do
    case $tool in
    pdfw) name=libpdfw binary="$tmp/pdfw_peer" best=$pdfw_best mean=$pdfw_mean wall=$pdfw_wall ;;
    haru) name=libHaru binary="$tmp/haru_peer" best=$haru_best mean=$haru_mean wall=$haru_wall ;;
    load) name="loading libvexil only" binary="$bench_build/vexil/libvexil.so" best=$load_best mean=$load_mean \
        wall=$load_wall ;;
    esac
    printf '%-24s %12s %12s %12s %s\n' "$name" "$(ms "$best")" "$(ms "$mean")" "$(ms "$wall")" \
        "$(ldd "$binary" | wc -l)"
done
printf 'libpdfw / libHaru CPU time %s (best), %s (mean)\n' "$(bench_ratio "$pdfw_best" "$haru_best")" \
    "$(bench_ratio "$pdfw_mean" "$haru_mean")"
