#!/usr/bin/env bash
# The converter program itself under a virtual display (run by xvfb-run):
#  - it starts with TMPDIR naming a folder that does not exist;
#  - it starts although another user planted the lock folder
#    (/tmp/folivane-<uid>, or a runtime folder open to everybody);
#  - a second copy ends at once with status 0 and shows no window;
#  - help.html is installed beside it.
# Every wait is for an event (the window appearing, a process ending), with a
# generous limit so a slow machine cannot fail the test.
# usage: program_start_test.sh PROGRAM
set -u
program="$1"
limit=240  # seconds; only reached when something is wrong
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

command -v xwininfo >/dev/null || { echo "SKIP: xwininfo (x11-utils) is not installed"; exit 0; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/folivane-start-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  [ -n "${planted:-}" ] && rm -rf "$planted"
  rm -rf "$scratch"
}
trap cleanup EXIT

windows() { xwininfo -root -tree 2>/dev/null | grep -c '"Tarvolk Folivane"'; }

# Waits until `want` windows of the program exist, or until process $2 ends.
wait_windows() {
  local want=$1 pid=$2 waited=0
  while [ "$(windows)" -lt "$want" ]; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ $waited -ge $((limit * 10)) ] && return 1
    sleep 0.1
    waited=$((waited + 1))
  done
  return 0
}

# A private home for each run: settings, cache and runtime folders of its own.
new_home() {
  local h="$scratch/$1"
  mkdir -p "$h/config" "$h/cache" "$h/data" "$h/run"
  chmod 700 "$h/run"
  echo "$h"
}

start() {  # start NAME [ENV=VALUE...]: starts the program in its own home
  local name=$1
  shift
  local h
  h=$(new_home "$name")
  env HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_DATA_HOME="$h/data" \
      XDG_RUNTIME_DIR="$h/run" NO_AT_BRIDGE=1 "$@" "$program" >"$scratch/$name.out" 2>&1 &
  pids+=($!)
  last=$!
}

stop_last() {
  kill "$last" 2>/dev/null
  wait "$last" 2>/dev/null
  # wait until its window is gone, so the next case counts from zero
  local waited=0
  while [ "$(windows)" -gt 0 ] && [ $waited -lt $((limit * 10)) ]; do sleep 0.1; waited=$((waited + 1)); done
}

# The display answers before the first start.
waited=0
until xwininfo -root >/dev/null 2>&1; do
  [ $waited -ge $((limit * 10)) ] && { echo "FAIL: the display $DISPLAY does not answer"; exit 1; }
  sleep 0.1
  waited=$((waited + 1))
done

# 1. TMPDIR names nothing.
start badtmp TMPDIR=/nonexistent/folder
if wait_windows 1 "$last"; then echo "ok: starts with TMPDIR=/nonexistent/folder"
else fail "no window with a bad TMPDIR: $(cat "$scratch/badtmp.out")"; fi
stop_last

# 2. No runtime folder, and /tmp/folivane-<uid> planted by another user
#    (made here as root for the user "nobody"); only when the path is free.
uid=$(id -u)
if [ "$uid" -eq 0 ] && [ ! -e "/tmp/folivane-$uid" ] && [ ! -L "/tmp/folivane-$uid" ]; then
  planted="/tmp/folivane-$uid"
  mkdir -m 777 "$planted" && chown 65534:65534 "$planted"
  start planted XDG_RUNTIME_DIR=
  if wait_windows 1 "$last"; then echo "ok: starts with /tmp/folivane-$uid planted by another user"
  else fail "no window with a planted lock folder: $(cat "$scratch/planted.out")"; fi
  [ -e "$planted/folivane.lock" ] && fail "the lock went into the planted folder"
  [ -e "$scratch/planted/cache/folivane/folivane.lock" ] || fail "the lock is not in the cache folder"
  stop_last
  rm -rf "$planted"
  planted=
else
  echo "skip: planting /tmp/folivane-$uid needs root and a free path"
fi

# 3. A runtime folder open to everybody is not trusted with the lock; the
#    program still starts.
mkdir -p "$scratch/openrun-dir" && chmod 777 "$scratch/openrun-dir"
#    The lock then goes to /tmp/folivane-<uid>, which a copy of the program
#    already running for this user holds: the new copy rightly ends at once.
start openrun XDG_RUNTIME_DIR="$scratch/openrun-dir"
shared_lock="/tmp/folivane-$uid/$(basename "$program").lock"
if wait_windows 1 "$last"; then echo "ok: starts with a runtime folder open to everybody"
elif [ -e "$shared_lock" ] && ! flock -n "$shared_lock" true 2>/dev/null; then
  echo "skip: another copy of the program holds $shared_lock"
else fail "no window with an open runtime folder: $(cat "$scratch/openrun.out")"; fi
[ -e "$scratch/openrun-dir/folivane.lock" ] && fail "the lock went into the open runtime folder"
stop_last

# 4. A second copy (same user, same runtime folder) ends at once, status 0,
#    without a window of its own.
h=$(new_home shared)
env HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_DATA_HOME="$h/data" \
    XDG_RUNTIME_DIR="$h/run" NO_AT_BRIDGE=1 "$program" >"$scratch/first.out" 2>&1 &
first=$!
pids+=($first)
if wait_windows 1 "$first"; then
  env HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_DATA_HOME="$h/data" \
      XDG_RUNTIME_DIR="$h/run" NO_AT_BRIDGE=1 "$program" >"$scratch/second.out" 2>&1
  rc=$?
  [ $rc -eq 0 ] || fail "the second copy ended with status $rc"
  [ "$(windows)" -eq 1 ] || fail "the second copy showed a window"
  echo "ok: a second copy ends with status 0"
else
  fail "the first copy showed no window: $(cat "$scratch/first.out")"
fi
last=$first
stop_last

# 5. The help file sits beside the program.
help="$(dirname "$(readlink -f "$program")")/help.html"
if [ -s "$help" ] && grep -q "Tarvolk Folivane" "$help"; then echo "ok: $help"
else fail "no help.html beside the program"; fi

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
