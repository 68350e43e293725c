#!/usr/bin/env bash
# The sysop's kit works as shipped: the cycle script runs its steps in order,
# stops at the first failure and says which, skips while another cycle
# runs; the systemd units pass systemd-analyze verify; the logrotate file
# passes logrotate -d. A tool that is missing skips its part; with none of
# them the check is skipped (77).
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-kit: $*" >&2; exit 1; }
checked=0

cycle() {
  NETMAIL_LOCK=$work/lock \
  NETMAIL_POLL="echo poll >>'$work/order'" NETMAIL_TOSS="echo toss >>'$work/order'" \
  NETMAIL_GATE=${gate:-"echo gate >>'$work/order'"} NETMAIL_SCAN="echo scan >>'$work/order'" \
  NETMAIL_SEND="echo send >>'$work/order'" "$src/examples/netmail-cycle"
}

if command -v flock >/dev/null; then
  : >"$work/order"
  cycle 2>"$work/err" || fail "a good cycle failed: $(cat "$work/err")"
  [ "$(tr '\n' ' ' <"$work/order")" = "poll toss gate scan send " ] || fail "steps ran as: $(cat "$work/order")"
  [ ! -s "$work/err" ] || fail "a good cycle said: $(cat "$work/err")"

  : >"$work/order"
  status=0
  gate="sh -c 'echo the gate said this; echo on stderr >&2; exit 5'" cycle 2>"$work/err" || status=$?
  [ "$status" = 5 ] || fail "a failed step gave exit code $status, not 5"
  grep -q "^netmail-cycle: the gate step failed with exit code 5 (gate.cfg lacks a key): " "$work/err" || fail "no failure line: $(cat "$work/err")"
  grep -qx "the gate said this" "$work/err" || fail "the step's stdout is not shown: $(cat "$work/err")"
  grep -qx "on stderr" "$work/err" || fail "the step's stderr did not pass"
  [ "$(tr '\n' ' ' <"$work/order")" = "poll toss " ] || fail "the cycle went on after the failure: $(cat "$work/order")"

  # The gate's own failures are failed steps, said with what they mean.
  for code in 1 78; do
    status=0
    gate="sh -c 'exit $code'" cycle 2>"$work/err" || status=$?
    [ "$status" = "$code" ] || fail "a gate exit of $code gave the cycle $status"
    grep -q "^netmail-cycle: the gate step failed with exit code $code (" "$work/err" || fail "no failure line for $code: $(cat "$work/err")"
  done

  : >"$work/order"
  flock "$work/lock" sleep 3 &
  holder=$!
  sleep 0.5
  status=0
  cycle 2>"$work/err" || status=$?
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  [ "$status" = 0 ] || fail "a skipped cycle gave exit code $status"
  grep -q "another cycle holds" "$work/err" || fail "a skipped cycle said nothing"
  [ ! -s "$work/order" ] || fail "a skipped cycle ran steps"
  checked=1
fi

if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  cp "$src"/examples/systemd/* "$work/units/"
  # The script where the unit will find it once installed.
  sed -i "s|/srv/fido/netmail-cycle|$src/examples/netmail-cycle|" "$work/units/netmail-gate.service"
  (cd "$work/units" && systemd-analyze verify ./netmail-gate.service ./netmail-gate.timer) ||
    fail "systemd-analyze verify refuses the units"
  checked=1
fi

if command -v logrotate >/dev/null; then
  conf=$work/logrotate
  cp "$src/examples/logrotate" "$conf"
  # As shipped where the user fido exists; here as whoever runs the check.
  id fido >/dev/null 2>&1 || sed -i "s/fido fido/$(id -un) $(id -gn)/" "$conf"
  logrotate -d -s "$work/logrotate.state" "$conf" >"$work/lr.out" 2>&1 || fail "logrotate -d refuses it: $(cat "$work/lr.out")"
  grep -qi "error" "$work/lr.out" && fail "logrotate -d: $(grep -i error "$work/lr.out")"
  checked=1
fi

[ "$checked" = 1 ] || { echo "check-kit: neither flock, systemd-analyze nor logrotate is here"; exit 77; }
echo "the kit works as shipped"
