#!/usr/bin/env bash
# Copies the example home folder and the gate into a scratch folder, shows
# the messages, runs the gate there, and shows what it did.
set -euo pipefail
gate=$1
dump=$2
check=$3
out=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$out"
mkdir -p "$out"
cp -R "$here/home/." "$out/"
cp "$gate" "$out/gate"
cp "$check" "$out/gatecheck"
cd "$out"

echo "=== The netmail folder before the run"
"$dump" netmail/*.MSG
echo
echo "=== What the gate would do (gatecheck, its dry run, changes nothing)"
./gatecheck || true
echo
echo "=== Running the gate in $out (console lines end CR LF)"
set +e
./gate
code=$?
set -e
echo "=== Exit code: $code"
echo
echo "=== gate.log"
tr -d '\r' < gate.log
echo
echo "=== The netmail folder after the run"
"$dump" netmail/*.MSG
