# Shared by the bench scripts: an optimised build of the libraries (no
# sanitizers), the list of pairs that bench/common/compare.py measures, and
# ratio printing.  Sourced, not run.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench_build=${BUILD_DIR:-$bench_root/build-bench}

# Builds the given targets in the shared optimised build folder.
bench_build_targets() {
    cmake -S "$bench_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF \
        -DBUILD_PROGRAM=OFF -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF >/dev/null
    cmake --build "$bench_build" ${BENCH_JOBS:+--parallel "$BENCH_JOBS"} --target "$@" >/dev/null
}

# A small program that loads libvexil and calls one of its exports with the
# words of its command line (bench/common/call_export.c).
bench_export_caller() {
    local out=$1
    cc -O2 -I"$bench_root/vexil/include" "$bench_root/bench/common/call_export.c" -ldl -o "$out"
}

# A temporary folder for the run in $tmp, removed when the script ends.
bench_temp_folder() {
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
}

# The set-up of the scripts that call libvexil's exports: the optimised
# libvexil and sample maker built, a temporary folder in $tmp holding the
# export caller ($tmp/call, calling into $lib) and a generated PAGES-page
# sample document, $tmp/source.pdf.
#   bench_vexil_setup PAGES
bench_vexil_setup() {
    local pages=$1
    bench_build_targets vexil vexil-sample
    bench_temp_folder
    bench_export_caller "$tmp/call"
    lib="$bench_build/vexil/libvexil.so"
    "$bench_build/vexil/vexil-sample" "$tmp/source.pdf" "$pages"
}

# Compiles one drawing program of bench/graphics (PEER: vexil, against the
# writer's library libpdfw in the bench build; haru, against libHaru; cairo,
# against cairo's PDF surface) into OUT, optimised.
#   bench_graphics_peer PEER OUT
bench_graphics_peer() {
    local peer=$1 out=$2
    local cxx=${CXX:-g++} source="$bench_root/bench/graphics/${1}_peer.cpp"
    local flags=(-O2 -std=c++17 -DNDEBUG) folder
    case $peer in
    vexil)
        for folder in "$bench_root"/vexil/writer/*/; do flags+=(-I"$folder"); done
        "$cxx" "${flags[@]}" "$source" -L"$bench_build/vexil/writer" -Wl,-rpath,"$bench_build/vexil/writer" \
            -lpdfw -o "$out"
        ;;
    haru) "$cxx" "${flags[@]}" "$source" -lhpdf -o "$out" ;;
    cairo)
        # shellcheck disable=SC2046
        "$cxx" "${flags[@]}" $(pkg-config --cflags cairo) "$source" $(pkg-config --libs cairo) -o "$out"
        ;;
    esac
}

# The words given, each quoted for a line of compare.py's list.
bench_words() {
    local word out=""
    for word in "$@"; do out+="'${word//\'/\'\\\'\'}' "; done
    printf '%s' "${out% }"
}

# Adds one pair to a list for compare.py: the job, the item (a file), our
# command and the peer's, and a command run untimed before each of ours,
# each given as the name of an array holding it (an empty name: none).
#   ours=(cmd args...) peer=(cmd args...); bench_pair LIST JOB ITEM ours peer [prepare]
bench_pair() {
    local list=$1 job=$2 item=$3
    local -n bench_pair_a=$4
    local line="$job"$'\t'"$item"$'\t'"$(bench_words "${bench_pair_a[@]}")"$'\t'
    if [[ -n ${5:-} ]]; then
        local -n bench_pair_b=$5
        line+="$(bench_words "${bench_pair_b[@]}")"
    fi
    if [[ -n ${6:-} ]]; then
        local -n bench_pair_p=$6
        line+=$'\t'"$(bench_words "${bench_pair_p[@]}")"
    fi
    printf '%s\n' "$line" >>"$list"
}

# Runs the pairs of a list in turn and prints the figures of each job
# (bench/common/compare.py: per-file ratios, their median, the ratio of
# totals, the spread, peak memory, and instructions with INSTRUCTIONS=1).
#   bench_compare LIST RUNS [compare.py options...]
bench_compare() {
    local list=$1 runs=$2
    shift 2
    /usr/bin/python3 "$bench_root/bench/common/compare.py" --runs "$runs" \
        ${INSTRUCTIONS:+--instructions} ${BENCH_JSON:+--json "$BENCH_JSON"} "$@" "$list"
}

# ratio A B: A / B with three decimals ("n/a" when B is 0).
bench_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'
}

