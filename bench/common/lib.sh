# Shared by the bench scripts: an optimised build of the libraries (no
# sanitizers), CPU-time measurement and ratio printing.  Sourced, not run.
# The machine may be shared with other work: CPU time (user + system) is the
# figure that counts; wall time is printed beside it.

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

# The timer bench_cpu runs each command under (bench/common/cpu_time.c),
# built once into the bench build folder.
bench_cpu_timer() {
    local timer="$bench_build/bench-cpu-time"
    if [[ ! -x "$timer" || "$bench_root/bench/common/cpu_time.c" -nt "$timer" ]]; then
        mkdir -p "$bench_build"
        cc -O2 "$bench_root/bench/common/cpu_time.c" -o "$timer"
    fi
    echo "$timer"
}

# Runs a command RUNS times and prints "CPU WALL MEAN-CPU MEAN-WALL" in
# seconds: the smallest CPU time (user + system of the command and what it
# waits for), the smallest wall time, then the means of both.  The command's
# output goes to /dev/null; a failing run stops the script.  The figures are
# the kernel's to the microsecond for the command alone (/usr/bin/time cut
# user and system time to hundredths each, coarse beside runs of a few tens
# of milliseconds, and a timer that forks a copy of itself adds that copy's
# teardown to every run).
bench_cpu() {
    local runs=$1
    shift
    local timer timings="" timing
    timer=$(bench_cpu_timer)
    for ((r = 0; r < runs; r++)); do
        timing=$("$timer" "$@")
        timings+="$timing"$'\n'
    done
    awk 'NF == 3 {
            cpu = $2 + $3; n++; sum_cpu += cpu; sum_wall += $1
            if (n == 1 || cpu < best_cpu) best_cpu = cpu
            if (n == 1 || $1 < best_wall) best_wall = $1
        }
        END { printf "%.6f %.6f %.6f %.6f\n", best_cpu, best_wall, sum_cpu / n, sum_wall / n }' <<<"$timings"
}

# Runs two commands in turn RUNS times (A, B, A, B, ...), so that both meet
# the same load on a shared machine, and prints "A-CPU B-CPU A-MEAN B-MEAN
# RATIO" in seconds: the smallest CPU time of each, the mean of each, and
# the median of the rounds' A / B ratios of CPU time.  The commands are
# given as the names of two arrays holding them.
#   first=(cmd args...) second=(cmd args...); bench_cpu_pair RUNS first second
bench_cpu_pair() {
    local runs=$1
    local -n bench_pair_a=$2 bench_pair_b=$3
    local timer timings="" a b
    timer=$(bench_cpu_timer)
    for ((r = 0; r < runs; r++)); do
        a=$("$timer" "${bench_pair_a[@]}")
        b=$("$timer" "${bench_pair_b[@]}")
        timings+="$a $b"$'\n'
    done
    awk 'NF == 6 {
            ca = $2 + $3; cb = $5 + $6; n++; sum_a += ca; sum_b += cb
            if (n == 1 || ca < best_a) best_a = ca
            if (n == 1 || cb < best_b) best_b = cb
            ratio = cb > 0 ? ca / cb : 0
            for (i = n; i > 1 && sorted[i - 1] > ratio; i--) sorted[i] = sorted[i - 1]
            sorted[i] = ratio
        }
        END {
            median = n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
            printf "%.6f %.6f %.6f %.6f %.3f\n", best_a, best_b, sum_a / n, sum_b / n, median
        }' <<<"$timings"
}

# ratio A B: A / B with three decimals ("n/a" when B is 0).
bench_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'
}

bench_note() {
    echo "(CPU = user + system seconds, best of the runs; the machine may be shared, so wall time is only indicative)"
}
