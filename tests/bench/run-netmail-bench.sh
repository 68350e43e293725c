#!/usr/bin/env bash
# Whole-run benchmark: the gate over a generated netmail folder, side by side
# with the least work its steps need (netmail_bench floor, with and without
# the gate's two flushes), the gate built without its flushes, `cp -a` of the
# same folder and a tosser's scan of it (crashmail SCAN), on the disk and on
# tmpfs in one run. Each figure is the median of RUNS runs, each on a fresh
# copy of the folder; the copy is synced to the disk first.
#
# Usage: tests/bench/run-netmail-bench.sh BUILD_DIR [COUNT...]
#   BUILD_DIR is a build with benchmarks (the default); COUNT defaults to
#   "1000 10000 50000".
# Environment:
#   BENCH_DISK     scratch folder on the disk (BUILD_DIR/netmail-bench); "" for none
#   BENCH_TMPFS    scratch folder on tmpfs (/dev/shm/netmail-bench); "" for none
#   BENCH_SIZES    mean message sizes in bytes ("3000 34000")
#   BENCH_RUNS     runs per figure (3)
#   BASELINE_GATE  another gate program to time beside this one, if any
# Needs strace, bc and /usr/bin/time (Debian packages strace, bc, time),
# and crashmail for the scan column.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
counts=${*:-1000 10000 50000}
src=$(cd "$(dirname "$0")/../.." && pwd)
disk=${BENCH_DISK-$build/netmail-bench}
tmpfs=${BENCH_TMPFS-/dev/shm/netmail-bench}
sizes=${BENCH_SIZES:-3000 34000}
runs=${BENCH_RUNS:-3}
tool=$build/tests/netmail_bench
gate=$build/gate
baseline=${BASELINE_GATE:-}

# The gate without its flushes, for this benchmark only.
noflush=$build/bench-noflush
cmake -S "$src" -B "$noflush" -DCMAKE_BUILD_TYPE=Release -DGATE_BENCH_NO_FLUSH=ON \
  -DGATE_TESTS=OFF >/dev/null
cmake --build "$noflush" --target gate >/dev/null

cleanup() { rm -rf ${disk:+"$disk"} ${tmpfs:+"$tmpfs"}; }
trap cleanup EXIT

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Prints "seconds peak-KB", the medians of $runs runs of the command in "$@"
# in the home folder $root/run, made afresh from $root/orig before each run.
timed() {
  local root=$1 out=$root/times
  shift
  : >"$out"
  for _ in $(seq "$runs"); do
    fresh "$root"
    /usr/bin/time -f '%e %M' -a -o "$out" "$@" >/dev/null 2>&1 || true
  done
  echo "$(cut -d' ' -f1 "$out" | median) $(cut -d' ' -f2 "$out" | median)"
}

fresh() {
  rm -rf "$1/run"
  cp -a "$1/orig" "$1/run"
  sed -i "s|$1/orig/net|$1/run/net|" "$1/run/gate.cfg"
  sync
}

scan_prefs() {
  local r=$1/run
  cat >"$1/orig/scan.prefs" <<EOF
SYSOP "Sysop"
LOGFILE "$r/cm.log"
LOGLEVEL 1
DUPEFILE "$r/dupes" 200
DUPEMODE IGNORE
INBOUND "$r/in"
OUTBOUND "$r/out"
TEMPDIR "$r/tmp"
CREATEPKTDIR "$r/pk"
PACKETDIR "$r/pk"
STATSFILE "$r/stats"
AKA 99:100/1
AKA 2:5020/1000.7
ALLOWKILLSENT
ROUTE "*:*/*.*" "*:*/*.0" 99:100/1
NETMAIL "NETMAIL" 99:100/1 MSG "$r/net"
EOF
}

ratio() { echo "scale=2; $1 / $2" | bc -l; }

run_case() {  # root count size
  local root=$1 n=$2 size=$3
  rm -rf "$root"
  mkdir -p "$root"
  "$tool" generate "$root/orig" "$n" "$size"
  local gated mb
  gated=$(wc -l <"$root/orig/gated.txt")
  mb=$(du -sm "$root/orig/net" | cut -f1)
  local cp_s floor_s floorf_s gate_s gate_kb nof_s nof_kb base_s=- scan_s=-
  rm -rf "$root/copy"
  read -r cp_s _ < <(timed "$root" cp -a "$root/orig" "$root/copy")
  rm -rf "$root/copy"
  read -r floor_s _ < <(timed "$root" "$tool" floor "$root/run")
  read -r floorf_s _ < <(timed "$root" "$tool" floor "$root/run" flush)
  cp "$gate" "$root/orig/gate"
  read -r gate_s gate_kb < <(timed "$root" "$root/run/gate")
  cp "$noflush/gate" "$root/orig/gate"
  read -r nof_s nof_kb < <(timed "$root" "$root/run/gate")
  if [ -n "$baseline" ]; then
    cp "$baseline" "$root/orig/gate"
    read -r base_s _ < <(timed "$root" "$root/run/gate")
  fi
  if command -v crashmail >/dev/null; then
    scan_prefs "$root"
    read -r scan_s _ < <(timed "$root" sh -c "mkdir -p '$root/run/in' '$root/run/out' '$root/run/tmp' '$root/run/pk' && exec crashmail SETTINGS '$root/run/scan.prefs' SCAN")
  fi
  cp "$gate" "$root/orig/gate"
  fresh "$root"
  strace -f -c -o "$root/strace.txt" "$root/run/gate" >/dev/null
  local calls
  calls=$(awk '/^[ 0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ && !/total/ {s += $4} END {print s}' "$root/strace.txt")

  printf '%-5s %6d msgs %6d B avg (%5d MB, %5d gated) | gate %6ss %6s KB | no flush %6ss %6s KB | floor %6ss | floor+flush %6ss | cp -a %6ss | scan %6ss | base %6ss\n' \
    "$label" "$n" "$size" "$mb" "$gated" "$gate_s" "$gate_kb" "$nof_s" "$nof_kb" "$floor_s" "$floorf_s" \
    "$cp_s" "$scan_s" "$base_s"
  printf '      ratios: no-flush/floor %s | gate/floor+flush %s | gate/cp %s | no-flush/cp %s' \
    "$(ratio "$nof_s" "$floor_s")" "$(ratio "$gate_s" "$floorf_s")" "$(ratio "$gate_s" "$cp_s")" \
    "$(ratio "$nof_s" "$cp_s")"
  [ "$scan_s" != - ] && printf ' | gate/scan %s | no-flush/scan %s' "$(ratio "$gate_s" "$scan_s")" "$(ratio "$nof_s" "$scan_s")"
  [ "$base_s" != - ] && printf ' | no-flush/base %s' "$(ratio "$nof_s" "$base_s")"
  printf ' | flush cost %s ms per gated message | %s system calls per gated message\n' \
    "$(echo "scale=3; ($gate_s - $nof_s) * 1000 / $gated" | bc -l)" "$(ratio "$calls" "$gated")"
  rm -rf "$root"
}

# Users: the cost per message of a long gate.usr, against a short one.
run_users() {  # root count
  local root=$1 n=$2 u s kb
  for u in 10 100000; do
    rm -rf "$root"
    mkdir -p "$root"
    "$tool" generate "$root/orig" "$n" 3000 "$u"
    cp "$noflush/gate" "$root/orig/gate"
    read -r s kb < <(timed "$root" "$root/run/gate")
    printf '%-5s %6d msgs, %6d users: no-flush gate %ss, %s us per message, peak %s KB\n' "$label" "$n" "$u" "$s" \
      "$(echo "scale=1; $s * 1000000 / $n" | bc -l)" "$kb"
  done
  rm -rf "$root"
}

# tmpfs first: its figures come quickly, the disk's take long.
places=
if [ -n "$tmpfs" ] && mkdir -p "$tmpfs" 2>/dev/null; then places="tmpfs:$tmpfs"; fi
[ -n "$disk" ] && places="$places disk:$disk"
for place in $places; do
  label=${place%%:*}
  root=${place#*:}
  for size in $sizes; do
    for n in $counts; do run_case "$root" "$n" "$size"; done
  done
  run_users "$root" 10000
done
