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
# The cycle's node is this scratch folder: whoever runs the check owns it,
# so the cycle runs as that user.
export NETMAIL_HOME=$work

cycle_failing_poll() {
  NETMAIL_CHECK=: NETMAIL_DEFAULTS=$src/examples/netmail-gate.default NETMAIL_LOCK=$work/lock \
  NETMAIL_POLL="sh -c 'exit 2'" NETMAIL_TOSS="echo toss >>'$work/order'" \
  NETMAIL_GATE=${gate:-"echo gate >>'$work/order'"} NETMAIL_SCAN="echo scan >>'$work/order'" \
  NETMAIL_SEND="echo send >>'$work/order'" "$src/examples/netmail-cycle"
}

cycle() {
  NETMAIL_CHECK=${check:-:} NETMAIL_DEFAULTS=$src/examples/netmail-gate.default NETMAIL_LOCK=$work/lock \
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
  # The rest of the node's mail still moves, but for the scan, which would
  # send on what the gate is to rewrite: it arrives once, when the gate works.
  [ "$(tr '\n' ' ' <"$work/order")" = "poll toss send " ] || fail "the cycle stopped at the failure: $(cat "$work/order")"
  grep -q "^netmail-cycle: the scan is skipped: the gate could not judge the netmail" "$work/err" ||
    fail "the skipped scan not said: $(cat "$work/err")"
  grep -qx "netmail-cycle: failed steps: gate (exit 5)" "$work/err" || fail "no summary of failed steps: $(cat "$work/err")"

  # Every failed step is named; the first one's code is the cycle's.
  : >"$work/order"
  status=0
  NETMAIL_POLL_FAIL=1 gate="sh -c 'exit 78'" cycle_failing_poll 2>"$work/err" || status=$?
  [ "$status" = 2 ] || fail "a failed poll and gate gave exit code $status, not the poll's 2"
  grep -qx "netmail-cycle: failed steps: poll (exit 2) gate (exit 78)" "$work/err" || fail "not every failed step named: $(cat "$work/err")"
  [ "$(tr '\n' ' ' <"$work/order")" = "toss send " ] || fail "steps ran as: $(cat "$work/order")"
  # After a failed gate step, gatecheck's problems are the cycle's to say;
  # after one that went well with no message waiting, it is not run.
  check="printf 'home folder x\\n  PROBLEM: ADDRESS is no AKA of crashmail\\n'"
  gate="sh -c 'exit 78'" cycle 2>"$work/err" || true
  grep -qx "netmail-cycle: gatecheck: ADDRESS is no AKA of crashmail" "$work/err" ||
    fail "gatecheck's problem not in the cycle's output: $(cat "$work/err")"
  cycle 2>"$work/err" || true
  grep -q "gatecheck" "$work/err" && fail "gatecheck ran after a good gate step: $(cat "$work/err")"
  check=
  # A gate that could not gate a message (1) leaves the scan to run.
  : >"$work/order"
  gate="sh -c 'exit 1'" cycle 2>"$work/err" || true
  [ "$(tr '\n' ' ' <"$work/order")" = "poll toss scan send " ] || fail "after a gate exit of 1: $(cat "$work/order")"

  # A call that fails is a failed step, though binkd ends well: the link
  # is named, the rest of the cycle runs.
  : >"$work/order"
  status=0
  NETMAIL_POLL="echo '? 11:45 [7] connection to 2:5020/1000@fidonet failed: Connection refused' >&2" \
    NETMAIL_LOCK=$work/lock NETMAIL_TOSS="echo toss >>'$work/order'" NETMAIL_GATE="echo gate >>'$work/order'" \
    NETMAIL_SCAN="echo scan >>'$work/order'" NETMAIL_SEND="echo send >>'$work/order'" \
    "$src/examples/netmail-cycle" 2>"$work/err" || status=$?
  [ "$status" = 69 ] || fail "an unreachable uplink gave exit code $status, not 69: $(cat "$work/err")"
  grep -qx "netmail-cycle: the poll step could not reach 2:5020/1000; its mail waits for the next cycle" \
    "$work/err" || fail "no line for the unreachable uplink: $(cat "$work/err")"
  [ "$(tr '\n' ' ' <"$work/order")" = "toss gate scan send " ] || fail "steps ran as: $(cat "$work/order")"
  # By default both links are polled, with binkd's settings where Debian keeps them.
  grep -q 'NETMAIL_LINKS:=2:5020/1000 99:100/5}' "$src/examples/netmail-cycle" || fail "the cycle does not poll both links"

  # The settings file is read before the defaults: what it sets counts,
  # what the environment sets outranks the cycle's own defaults only.
  : >"$work/order"
  printf 'NETMAIL_LINKS="1:2/3 4:5/6"\nNETMAIL_POLL="echo polled $NETMAIL_LINKS >>%s"\n' "'$work/order'" >"$work/default"
  NETMAIL_DEFAULTS=$work/default NETMAIL_LOCK=$work/lock NETMAIL_TOSS=: NETMAIL_GATE=: NETMAIL_SCAN=: \
    NETMAIL_SEND=: "$src/examples/netmail-cycle" 2>"$work/err" || fail "a cycle with a settings file failed: $(cat "$work/err")"
  [ "$(cat "$work/order")" = "polled 1:2/3 4:5/6" ] || fail "the settings file was not read: $(cat "$work/order")"

  # Its own failure is its own line, not a step's.
  status=0
  TMPDIR=$work/no-such-folder cycle 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "a cycle without a temporary file gave $status"
  grep -q "^netmail-cycle: cannot make a temporary file in $work/no-such-folder" "$work/err" || fail "its own failure not said: $(cat "$work/err")"
  grep -q "step failed" "$work/err" && fail "its own failure blamed on a step: $(cat "$work/err")"

  # The gate's own failures are failed steps, said with what they mean.
  for code in 1 78; do
    status=0
    gate="sh -c 'exit $code'" cycle 2>"$work/err" || status=$?
    [ "$status" = "$code" ] || fail "a gate exit of $code gave the cycle $status"
    grep -q "^netmail-cycle: the gate step failed with exit code $code (" "$work/err" || fail "no failure line for $code: $(cat "$work/err")"
  done

  # A cycle while another holds the lock; its exit code in $status.
  cycle_behind_holder() {
    : >"$work/order"
    # The holder is the sleep itself, with the lock on its own descriptor:
    # killing it frees the lock.
    (exec 8>>"$work/lock" && flock 8 && exec sleep 5) &
    holder=$!
    # Until the holder has it: a try of our own then fails.
    for _ in $(seq 600); do flock -n "$work/lock" true || break; sleep 0.05; done
    status=0
    cycle 2>"$work/err" || status=$?
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
  }
  cycle_behind_holder
  [ "$status" = 0 ] || fail "a skipped cycle gave exit code $status"
  grep -q "another cycle holds" "$work/err" || fail "a skipped cycle said nothing"
  [ ! -s "$work/order" ] || fail "a skipped cycle ran steps"
  # The lock is the node's user's alone.
  [ "$(stat -c %a "$work/lock")" = 600 ] || fail "the lock's mode is $(stat -c %a "$work/lock")"
  # Held past the bound, by a hung cycle or on purpose: said, and not 0.
  touch -d '2 hours ago' "$work/lock"
  cycle_behind_holder
  [ "$status" = 75 ] || fail "a lock held for two hours gave exit code $status"
  grep -q "another cycle has held $work/lock for 1[12][0-9] minutes, longer than 60" "$work/err" ||
    fail "the long hold not said: $(cat "$work/err")"
  [ ! -s "$work/order" ] || fail "a cycle behind a long hold ran steps"
  checked=1
fi

# Started as root in a node another user owns, the cycle runs as that user.
if [ "$(id -u)" = 0 ] && command -v runuser >/dev/null && command -v flock >/dev/null; then
  chmod 0755 "$work"
  mkdir "$work/theirs"
  chown nobody "$work/theirs"
  status=0
  NETMAIL_HOME=$work/theirs NETMAIL_DEFAULTS=/dev/null NETMAIL_POLL=: NETMAIL_TOSS=: \
    NETMAIL_GATE="id -un >'$work/theirs/who'" NETMAIL_SCAN=: NETMAIL_SEND=: \
    "$src/examples/netmail-cycle" 2>"$work/err" || status=$?
  [ "$status" = 0 ] || fail "the cycle in nobody's node ended $status: $(cat "$work/err")"
  [ "$(cat "$work/theirs/who")" = nobody ] || fail "the gate step ran as $(cat "$work/theirs/who")"
  [ "$(stat -c %U "$work/theirs/netmail-cycle.lock")" = nobody ] || fail "the lock is not the node user's"
  # Nobody else can hold it: it cannot even be opened.
  if command -v setpriv >/dev/null; then
    setpriv --reuid=daemon --regid=daemon --clear-groups flock -n "$work/theirs/netmail-cycle.lock" true 2>/dev/null &&
      fail "another user could hold the cycle's lock"
  fi
  status=0
  NETMAIL_HOME=$work/missing "$src/examples/netmail-cycle" 2>"$work/err" || status=$?
  [ "$status" = 78 ] && grep -q "no such folder; run netmail-gate-setup" "$work/err" ||
    fail "a root cycle without a home ended $status: $(cat "$work/err")"
fi

# The cron line runs the cycle only where systemd is not running: its
# command, with a stand-in for /run/systemd/system and for the cycle.
line=$(grep -v '^#' "$src/examples/cron" | grep .)
[ "$(echo "$line" | awk '{print $6}')" = ftn ] || fail "the cron line does not run as ftn: $line"
command=$(echo "$line" | cut -d' ' -f7- | sed -e "s|/run/systemd/system|$work/run-systemd|" \
  -e "s|/usr/lib/netmail-gate/netmail-cycle|echo cycle >>'$work/cron-ran'|")
: >"$work/cron-ran"
sh -c "$command" || fail "the cron line failed without systemd: $command"
[ "$(cat "$work/cron-ran")" = cycle ] || fail "without systemd the cron line ran no cycle"
mkdir "$work/run-systemd"
: >"$work/cron-ran"
sh -c "$command" || fail "the cron line failed beside systemd: $command"
[ ! -s "$work/cron-ran" ] || fail "beside systemd the cron line ran a cycle too"

if command -v crashmail >/dev/null && command -v crashwrite >/dev/null; then
  # The shipped prefs lose nothing: echomail for an area the node does not
  # carry lands in the BAD area, and crashmail's rewrite of its prefs
  # leaves no temporary file behind.
  node=$work/node
  mkdir -p "$node"/{inb,outb,tmp,packets,netmail,bad,log,w}
  sed -e "s|/var/spool/ftn|$node|g" -e "s|/var/log/binkd|$node/log|g" \
    "$src/examples/crashmail.prefs" >"$node/crashmail.prefs"
  printf 'hello\n' >"$node/text"
  crashwrite DIR "$node/w" FROMNAME A FROMADDR 2:5020/1000 TONAME All TOADDR 2:5020/1000.7 \
    PKTFROMADDR 2:5020/1000 PKTTOADDR 2:5020/1000.7 AREA NOT.CARRIED SUBJECT lost? \
    TEXT "$node/text" >/dev/null || fail "crashwrite failed"
  crashmail SETTINGS "$node/crashmail.prefs" TOSSDIR "$node/w" NOSECURITY >"$node/toss.out" 2>&1 ||
    fail "crashmail refused the shipped prefs: $(cat "$node/toss.out")"
  grep -q "message lost" "$node/toss.out" "$node/log/crashmail.log" && fail "mail lost: $(cat "$node/toss.out")"
  [ -n "$(ls "$node/bad")" ] || fail "the unknown area's mail is not in the BAD area: $(cat "$node/toss.out")"
  ls "$node" | grep -q '\.tmp$' && fail "crashmail left a temporary file: $(ls "$node")"
  checked=1
fi

if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  cp "$src"/examples/systemd/* "$work/units/"
  # The script where the unit will find it once installed.
  sed -i "s|/usr/lib/netmail-gate/netmail-cycle|$src/examples/netmail-cycle|" "$work/units/netmail-gate.service"
  # Its Documentation= pages as installed: the gate's from here, the rest
  # the system's.
  mkdir -p "$work/man/man1"
  cp "$src"/man/*.1 "$work/man/man1/"
  for page in "8 binkd" "1 crashmail"; do
    set -- $page
    MANPATH="$work/man:" man -w "$1" "$2" >/dev/null 2>&1 ||
      sed -i "s| man:$2($1)||" "$work/units/netmail-gate.service"
  done
  (cd "$work/units" && MANPATH="$work/man:" systemd-analyze verify ./netmail-gate.service ./netmail-gate.timer) ||
    fail "systemd-analyze verify refuses the units"
  # Confined as well as Debian's own binkd.service: an exposure of 2.0 at most.
  if systemd-analyze security --help 2>/dev/null | grep -q -- --offline; then
    exposure=$(cd "$work/units" && systemd-analyze security --offline=yes ./netmail-gate.service 2>&1 |
               sed -n 's/.*Overall exposure level for netmail-gate.service: \([0-9.]*\).*/\1/p')
    [ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the service's exposure is $exposure, above 2.0"
  fi
  checked=1
fi

if command -v logrotate >/dev/null; then
  conf=$work/logrotate
  cp "$src/examples/logrotate" "$conf"
  if [ "$(id -u)" = 0 ]; then
    # As shipped where the user ftn exists; here as whoever runs the check.
    id ftn >/dev/null 2>&1 || sed -i "s/ftn ftn/$(id -un) $(id -gn)/" "$conf"
    logrotate -d -s "$work/logrotate.state" "$conf" >"$work/lr.out" 2>&1 || fail "logrotate -d refuses it: $(cat "$work/lr.out")"
    grep -qi "error" "$work/lr.out" && fail "logrotate -d: $(grep -i error "$work/lr.out")"
  else
    echo "check-kit: skipped logrotate -d on the shipped paths: only root may read them and switch to their user"
  fi
  # A forced rotation of every log the kit writes, on a scratch tree.
  tree=$work/spool
  mkdir -p "$tree/gate" "$tree/log"
  chmod 0750 "$tree/log"
  for f in gate/gate.log log/crashmail.log; do echo "a line" >"$tree/$f"; done
  # The scratch tree is this user's.
  sed -e "s|/var/spool/ftn|$tree|g" -e "s|/var/lib/netmail-gate|$tree/gate|g" -e "s|/var/log/binkd|$tree/log|g" \
    -e "s/ftn ftn/$(id -un) $(id -gn)/" "$conf" >"$work/logrotate.scratch"
  # The binkd package rotates binkd's own log: the kit's file must not
  # name it, or logrotate refuses both.
  if [ -f /etc/logrotate.d/binkd ]; then
    sed "s|/var/log/binkd|$tree/log|g" /etc/logrotate.d/binkd | sed '/postrotate/,/endscript/d' >>"$work/logrotate.scratch"
    echo "a line" >"$tree/log/binkd"
  fi
  logrotate -f -s "$work/logrotate.state2" "$work/logrotate.scratch" >"$work/lr2.out" 2>&1 ||
    fail "a forced rotation failed: $(cat "$work/lr2.out")"
  for f in gate/gate.log log/crashmail.log; do
    [ -e "$tree/$f.1" ] || fail "$f was not rotated: $(ls "$tree/gate" "$tree/log")"
  done
  checked=1
fi

[ "$checked" = 1 ] || { echo "check-kit: neither flock, systemd-analyze nor logrotate is here"; exit 77; }
echo "the kit works as shipped"
