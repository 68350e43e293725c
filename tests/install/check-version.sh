#!/usr/bin/env bash
# One version everywhere: the project's (CMake's project(VERSION)) is the
# one --version of every program gives, the manual pages' and the Debian
# package's upstream version. The Windows zip is named from it by the build.
# Usage: check-version.sh SOURCE_DIR VERSION GATE GATECHECK MSGDUMP
set -euo pipefail
src=$1 version=$2
shift 2
fail() { echo "check-version: $*" >&2; exit 1; }
for program in "$@"; do
  out=$("$program" --version | tr -d '\r')
  case "$out" in *"Telkaro'S Gate v$version") ;; *) fail "$(basename "$program") --version says '$out', not v$version" ;; esac
done
for page in "$src"/man/*.[18]; do
  grep -q "^\.TH .* \"netmail gate $version\" " "$page" || fail "$(basename "$page") is not of version $version: $(head -1 "$page")"
done
changelog=$(head -1 "$src/debian/changelog")
[[ "$changelog" == "netmail-gate ($version-"* ]] || fail "debian/changelog's newest entry is '$changelog', not $version"
grep -q "netmail-gate_$version-" "$src/debian/README.Debian" || fail "README.Debian's recipe installs another version"
echo "version $version everywhere"
