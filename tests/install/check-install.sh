#!/usr/bin/env bash
# The install tree: the programs, the example settings (never replacing a
# sysop's own), and manual pages that render without a warning.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in gate gatecheck msgdump gate.cfg gate.usr share/man/man1/gate.1 share/man/man1/gatecheck.1 share/man/man1/msgdump.1; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/gate" ] && [ -x "$prefix/gatecheck" ] && [ -x "$prefix/msgdump" ] || fail "the programs are not executable"
kit=$prefix/share/doc/netmail-gate/examples
for f in crashmail.prefs binkd.cfg cron logrotate netmail-gate.default netmail-cycle systemd/netmail-gate.service \
         systemd/netmail-gate.timer lab/fidonet-in-a-box; do
  [ -e "$kit/$f" ] || fail "the kit's $f is not installed"
done
for f in README.md LICENSE; do
  [ -e "$prefix/share/doc/netmail-gate/$f" ] || fail "$f is not installed"
done
[ -x "$kit/netmail-cycle" ] && [ -x "$kit/lab/fidonet-in-a-box" ] || fail "the kit's scripts are not executable"

# A second install keeps the sysop's settings.
echo "; mine" >"$prefix/gate.cfg"
echo "; mine too" >"$prefix/gate.usr"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(cat "$prefix/gate.cfg")" = "; mine" ] || fail "gate.cfg was replaced"
[ "$(cat "$prefix/gate.usr")" = "; mine too" ] || fail "gate.usr was replaced"

# The installed gate finds its settings beside itself: this gate.cfg lacks
# every key.
out=$(cd / && "$prefix/gate" | tr -d '\r') && code=0 || code=$?
[ "$code" = 5 ] || fail "the installed gate ended with $code, not 5"
[ "$(echo "$out" | tail -1)" = "Error in gate.cfg" ] || fail "unexpected console: $out"

linted=0
for page in gate gatecheck msgdump; do
  file=$prefix/share/man/man1/$page.1
  if command -v groff >/dev/null; then
    warnings=$(groff -ww -z -man "$file" 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
    linted=1
  fi
  if command -v mandoc >/dev/null; then
    mandoc -T lint -W warning "$file" || fail "mandoc warns on $page.1"
    linted=1
  fi
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l warns on $page.1: $warnings"
  fi
done
[ "$linted" = 1 ] || { echo "neither groff nor mandoc is installed"; exit 77; }
echo "install tree complete, manual pages clean"
