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

# Runs a command RUNS times and prints "CPU WALL" in seconds: the smallest
# CPU time (user + system of the command and what it waits for) and the
# smallest wall time.  The command's output goes to /dev/null; a failing run
# stops the script.  The figures are the kernel's to the microsecond for the
# command alone (/usr/bin/time cut user and system time to hundredths each,
# coarse beside runs of a few tens of milliseconds, and a timer that forks a
# copy of itself adds that copy's teardown to every run).
bench_cpu() {
    local runs=$1
    shift
    local timer best_cpu="" best_wall=""
    timer=$(bench_cpu_timer)
    for ((r = 0; r < runs; r++)); do
        local timing wall user sys cpu
        timing=$("$timer" "$@")
        read -r wall user sys <<<"$timing"
        cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
        if [[ -z "$best_cpu" ]] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
        if [[ -z "$best_wall" ]] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    done
    echo "$best_cpu $best_wall"
}

# ratio A B: A / B with three decimals ("n/a" when B is 0).
bench_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'
}

bench_note() {
    echo "(CPU = user + system seconds, best of the runs; the machine may be shared, so wall time is only indicative)"
}
