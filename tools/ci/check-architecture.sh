#!/usr/bin/env bash
# ARCHITECTURE.md stays true: every file it names in backticks exists.
set -euo pipefail
cd "$(dirname "$0")/../.."
bad=0
for path in $(grep -oE '`(src|tests|tools)/[^`]+`' ARCHITECTURE.md | tr -d '`' | sort -u); do
  case "$path" in */) [ -d "$path" ] ;; *) [ -e "$path" ] ;; esac || {
    echo "ARCHITECTURE.md names $path, which does not exist" >&2
    bad=1
  }
done
[ "$bad" = 0 ] && echo "every file ARCHITECTURE.md names exists"
exit "$bad"
