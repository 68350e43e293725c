#!/usr/bin/env bash
# Whole-run benchmark: the gate over a generated netmail folder, against
# `cp -a` of the same folder and against the least work its steps require
# (netmail_bench floor). Each figure is the best of three runs on a fresh
# copy of the folder.
# Usage: tests/bench/run-netmail-bench.sh BUILD_DIR [COUNT...]
# Needs strace, bc and /usr/bin/time (Debian packages strace, bc, time).
set -euo pipefail
build=$(cd "$1" && pwd)
shift
counts=${*:-1000 10000}
scratch=${BENCH_DIR:-$build/netmail-bench}
tool=$build/tests/netmail_bench

# Prints "seconds peak-KB" of the best of three runs of: $1 = setup, rest = command.
best() {
  local setup=$1 best_s= best_kb=
  shift
  for _ in 1 2 3; do
    eval "$setup"
    sync
    read -r s kb < <(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1)
    if [ -z "$best_s" ] || [ "$(echo "$s < $best_s" | bc)" = 1 ]; then best_s=$s best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}

for n in $counts; do
  rm -rf "$scratch"
  mkdir -p "$scratch"
  "$tool" generate "$scratch/orig" "$n"
  cp "$build/gate" "$scratch/orig/gate"
  size=$(du -sm "$scratch/orig/net" | cut -f1)
  gated=$(wc -l < "$scratch/orig/gated.txt")
  fresh="rm -rf '$scratch/run' '$scratch/copy'; cp -a '$scratch/orig' '$scratch/run'; sed -i 's|$scratch/orig/net|$scratch/run/net|' '$scratch/run/gate.cfg'"

  read -r cp_s _ < <(best "rm -rf '$scratch/copy'" cp -a "$scratch/orig" "$scratch/copy")
  read -r floor_s floor_kb < <(best "$fresh" "$tool" floor "$scratch/run")
  read -r gate_s gate_kb < <(best "$fresh" "$scratch/run/gate")
  eval "$fresh"
  strace -f -c -o "$scratch/strace.txt" "$scratch/run/gate" >/dev/null
  calls=$(awk '/^[ 0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ && !/total/ {s += $4} END {print s}' "$scratch/strace.txt")

  printf '%6d messages (%d MB, %d gated): gate %ss, peak %s KB | floor %ss, peak %s KB | cp -a %ss | gate/floor %.2f | gate/cp %.2f | %.1f system calls per gated message\n' \
    "$n" "$size" "$gated" "$gate_s" "$gate_kb" "$floor_s" "$floor_kb" "$cp_s" \
    "$(echo "$gate_s / $floor_s" | bc -l)" "$(echo "$gate_s / $cp_s" | bc -l)" \
    "$(echo "$calls / $gated" | bc -l)"
done
rm -rf "$scratch"
