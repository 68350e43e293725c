#!/usr/bin/env bash
# Whole-run benchmark: the gate over a generated netmail folder, side by side
# with the least work its guarantees need (netmail_bench floor: without
# flushes, with each file's and folder's, and with one flush of the file
# system twice a batch, as the gate does where the system has one), the
# gate built without its flushes, `cp -a` of the same folder and a tosser's
# scan of it (crashmail SCAN), on the disk and on tmpfs in one run; then a folder that is 90% left alone against
# opening, reading and closing each message, and one 64 MiB message whose
# top block is all control lines against a plain one. Each time is the
# median of RUNS runs, taken to the microsecond by the bench tool's own
# runner (a monotonic clock around the process), in rounds: one run of
# each command in turn, then the next round, each on a fresh copy of the
# folder synced to the disk. A ratio is the median of the rounds' own
# ratios, with their range, so that a machine whose speed drifts does not
# tilt it. Calls per gated message are those of a run of COUNT messages,
# all gated, less those of a run of one, over COUNT - 1.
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
# Needs strace and bc (Debian packages strace, bc), and crashmail for the
# scan column.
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
  local root=$1 out=$1/times
  shift
  : >"$out"
  for _ in $(seq "$runs"); do
    fresh "$root"
    "$tool" time "$@" >>"$out" || true
  done
  echo "$(cut -d' ' -f1 "$out" | median) $(cut -d' ' -f2 "$out" | median)"
}

# Runs the commands given ($root/run names the fresh copy) $runs times in
# rounds; prints one line per command: "seconds peak-KB", the medians.
rounds() {
  local root=$1 i c
  shift
  for ((i = 0; i < $#; i++)); do : >"$root/times$i"; done
  for _ in $(seq "$runs"); do
    i=0
    for c in "$@"; do
      fresh "$root"
      "$tool" time sh -c "exec $c" >>"$root/times$i" || true
      i=$((i + 1))
    done
  done
  for ((i = 0; i < $#; i++)); do
    echo "$(cut -d' ' -f1 "$root/times$i" | median) $(cut -d' ' -f2 "$root/times$i" | median)"
  done
}

fresh() {
  rm -rf "$1/run"
  cp -a "$1/orig" "$1/run"
  if [ -f "$1/run/gate.cfg" ]; then sed -i "s|$1/orig/net|$1/run/net|" "$1/run/gate.cfg"; fi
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

# A figure as a person reads it: three significant digits, a small one as
# a fraction (0.000412), never rounded to 0.
figure() { awk -v x="$1" 'BEGIN { printf "%.3g", x }'; }

# The median of the rounds' ratios of command $2 to command $3 (their
# indexes in the last rounds call in $1), with their range: "1.23 (1.10-1.40)";
# of their times, or with $4 = 2 of their peak memory.
pair_ratio() {
  local root=$1 a=$2 b=$3 field=${4:-1}
  paste -d' ' <(cut -d' ' -f"$field" "$root/times$a") <(cut -d' ' -f"$field" "$root/times$b") |
    awk '{ printf "%.4f\n", $1 / $2 }' | sort -g >"$root/ratios"
  printf '%.2f (%.2f-%.2f)' "$(median <"$root/ratios")" "$(head -1 "$root/ratios")" "$(tail -1 "$root/ratios")"
}

# System calls per gated message of a command ($2, given the home folder
# as {}): a run over COUNT messages all gated, less one over a single one.
calls_per_message() {  # root command count size flush
  local root=$1 command=$2 n=$3 size=$4 c1 cn
  for k in 1 "$n"; do
    rm -rf "$root/calls$k"
    "$tool" generate "$root/calls$k" "$k" "$size" 100 100
    cp "$gate" "$root/calls$k/gate"
    strace -f -c -o "$root/strace$k.txt" sh -c "exec ${command//\{\}/$root/calls$k}" >/dev/null 2>&1 || true
  done
  c1=$(syscalls "$root/strace1.txt")
  cn=$(syscalls "$root/strace$n.txt")
  rm -rf "$root/calls1" "$root/calls$n"
  echo "scale=2; ($cn - $c1) / ($n - 1)" | bc -l
}

run_case() {  # root count size
  local root=$1 n=$2 size=$3
  rm -rf "$root"
  mkdir -p "$root"
  "$tool" generate "$root/orig" "$n" "$size"
  local gated mb
  gated=$(wc -l <"$root/orig/gated.txt")
  mb=$(du -sm "$root/orig/net" | cut -f1)
  # Every gate is run from the home folder, whatever its file's name.
  cp "$gate" "$root/orig/gate"
  cp "$noflush/gate" "$root/orig/gate-nf"
  # Rounds of: 0 floor, 1 floor+flush, 2 floor+syncfs, 3 gate, 4 no flush,
  # 5 cp -a, then 6 crashmail's scan and 7 the baseline where there are.
  local commands=("$tool floor $root/run" "$tool floor $root/run flush" "$tool floor $root/run syncfs"
                  "$root/run/gate" "$root/run/gate-nf" "cp -a $root/run/net $root/run/copy")
  local scan=- base=-
  if command -v crashmail >/dev/null; then
    scan_prefs "$root"
    mkdir -p "$root/orig/in" "$root/orig/out" "$root/orig/tmp" "$root/orig/pk"
    scan=${#commands[@]}
    commands+=("crashmail SETTINGS $root/run/scan.prefs SCAN")
  fi
  if [ -n "$baseline" ]; then
    cp "$baseline" "$root/orig/gate-base"
    base=${#commands[@]}
    commands+=("$root/run/gate-base")
  fi
  local results
  mapfile -t results < <(rounds "$root" "${commands[@]}")
  local floor_s floorf_s floors_s gate_s nof_s cp_s scan_s=- base_s=- gate_kb nof_kb
  read -r floor_s _ <<<"${results[0]}"
  read -r floorf_s _ <<<"${results[1]}"
  read -r floors_s _ <<<"${results[2]}"
  read -r gate_s gate_kb <<<"${results[3]}"
  read -r nof_s nof_kb <<<"${results[4]}"
  read -r cp_s _ <<<"${results[5]}"
  [ "$scan" != - ] && read -r scan_s _ <<<"${results[$scan]}"
  [ "$base" != - ] && read -r base_s _ <<<"${results[$base]}"
  local calls floor_calls
  calls=$(calls_per_message "$root" "{}/gate" "$n" "$size")
  floor_calls=$(calls_per_message "$root" "$tool floor {} syncfs" "$n" "$size")

  printf '%-5s %6d msgs %6d B avg (%5d MB, %5d gated) | gate %6ss %6s KB | no flush %6ss %6s KB | floor %6ss | floor+flush %6ss | floor+syncfs %6ss | cp -a %6ss | scan %6ss | base %6ss\n' \
    "$label" "$n" "$size" "$mb" "$gated" "$gate_s" "$gate_kb" "$nof_s" "$nof_kb" "$floor_s" "$floorf_s" \
    "$floors_s" "$cp_s" "$scan_s" "$base_s"
  # What the flushes cost the least work itself, each way, is the bound for
  # gate/no-flush; gate/floor+syncfs is the gate's own overhead over the
  # least work of its protocol.
  printf '      ratios: gate/no-flush %s | gate/floor+syncfs %s | floor+syncfs/floor %s | floor+flush/floor %s | no-flush/floor %s' \
    "$(pair_ratio "$root" 3 4)" "$(pair_ratio "$root" 3 2)" "$(pair_ratio "$root" 2 0)" "$(pair_ratio "$root" 1 0)" \
    "$(pair_ratio "$root" 4 0)"
  printf ' | gate/cp %s | no-flush/cp %s' "$(pair_ratio "$root" 3 5)" "$(pair_ratio "$root" 4 5)"
  [ "$scan" != - ] && printf ' | gate/scan %s | no-flush/scan %s' "$(pair_ratio "$root" 3 "$scan")" "$(pair_ratio "$root" 4 "$scan")"
  [ "$base" != - ] && printf ' | gate/base %s | no-flush/base %s' "$(pair_ratio "$root" 3 "$base")" "$(pair_ratio "$root" 4 "$base")"
  printf ' | flush cost %s ms per gated message | system calls per gated message: gate %s, floor+syncfs %s\n' \
    "$(figure "$(echo "($gate_s - $nof_s) * 1000 / $gated" | bc -l)")" "$calls" "$floor_calls"
  rm -rf "$root"
}

syscalls() { awk '/^[ 0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ && !/total/ {s += $4} END {print s}' "$1"; }

# A folder where 90% of messages are left alone: the no-flush gate against
# opening, reading and closing every message.
run_mostly_left() {  # root count
  local root=$1 n=$2 results nof_s read_s
  rm -rf "$root"
  mkdir -p "$root"
  "$tool" generate "$root/orig" "$n" 3000 100 10
  cp "$noflush/gate" "$root/orig/gate-nf"
  mapfile -t results < <(rounds "$root" "$root/run/gate-nf" "$tool readall $root/run")
  read -r nof_s _ <<<"${results[0]}"
  read -r read_s _ <<<"${results[1]}"
  printf '%-5s %6d msgs, 90%% left alone: no-flush gate %ss | open+read+close %ss | ratio %s\n' \
    "$label" "$n" "$nof_s" "$read_s" "$(pair_ratio "$root" 0 1)"
  rm -rf "$root"
}

# One 64 MiB message: a top block of alternating bare ^AINTL and other ^A
# lines against plain text, for the gate's time and peak memory.
run_big() {  # root
  local root=$1 k results
  rm -rf "$root"
  mkdir -p "$root/orig"
  for k in plain kludges; do
    "$tool" big "$root/$k" 64 "$k"
    mv "$root/$k/net" "$root/orig/net-$k"
    sed "s|$root/$k/net|$root/orig/net-$k|" "$root/$k/gate.cfg" >"$root/orig/gate-$k.cfg"
    mkdir -p "$root/orig/$k"
    cp "$gate" "$root/orig/$k/gate"
    rm -rf "$root/$k"
  done
  # Each gate in a home of its own inside the fresh copy.
  for k in plain kludges; do
    sed "s|$root/orig/|$root/run/|" "$root/orig/gate-$k.cfg" >"$root/orig/$k/gate.cfg"
    echo "1:100/2 User 0" >"$root/orig/$k/gate.usr"
  done
  mapfile -t results < <(rounds "$root" "$root/run/plain/gate" "$root/run/kludges/gate")
  local i=0
  for k in plain kludges; do
    read -r s kb <<<"${results[$i]}"
    printf '%-5s 64 MiB message, %-7s: gate %ss, peak %s KB\n' "$label" "$k" "$s" "$kb"
    i=$((i + 1))
  done
  printf '      ratios kludges/plain: time %s, peak memory %s\n' "$(pair_ratio "$root" 1 0)" "$(pair_ratio "$root" 1 0 2)"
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
      "$(figure "$(echo "$s * 1000000 / $n" | bc -l)")" "$kb"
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
  run_mostly_left "$root" 10000
  run_big "$root"
done
