#!/usr/bin/env bash
# A one-page write as a program does it from start to end (loading the
# library included): the vector drawing of bench/graphics on one page, with
# the writer's own library (libpdfw) and with libHaru, the two in turn RUNS
# times (bench/common/compare.py).  Also times loading the full PDF library
# (libvexil, with the PDF reader) alone.
#   bench/startup/run.sh            RUNS=500 INSTRUCTIONS=1 bench/startup/run.sh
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

list="$tmp/pairs"
ours=("$tmp/pdfw_peer" "$tmp/pdfw.pdf" 1)
peer=("$tmp/haru_peer" "$tmp/haru.pdf" 1)
bench_pair "$list" "one-page write, program start to end, vs libHaru" page ours peer
ours=("$tmp/load_vexil" "$bench_build/vexil/libvexil.so")
bench_pair "$list" "loading libvexil and binding one export (alone)" libvexil ours
bench_compare "$list" "$runs" --names libpdfw,libHaru
printf 'libraries loaded: libpdfw program %s, libHaru program %s, libvexil %s\n' "$(ldd "$tmp/pdfw_peer" | wc -l)" \
    "$(ldd "$tmp/haru_peer" | wc -l)" "$(ldd "$bench_build/vexil/libvexil.so" | wc -l)"
