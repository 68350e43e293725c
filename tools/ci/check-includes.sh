#!/usr/bin/env bash
# The rooms of src/ include one way down: driver -> gate -> platform, with
# message, the pure vocabulary of bytes and values, beside platform: gate
# never includes driver, message includes none of the others (it does no
# I/O), platform includes none of them.
set -euo pipefail
cd "$(dirname "$0")/../.."
bad=0
check() {  # room, rooms it must not include
  local room=$1
  shift
  for other in "$@"; do
    if grep -nE "#include \"$other/" -r "src/$room" --include='*.h' --include='*.cpp'; then
      echo "src/$room must not include $other/" >&2
      bad=1
    fi
  done
}
check gate driver
check message gate driver platform
check platform message gate driver
[ "$bad" = 0 ] && echo "includes run one way down, and message/ includes no other room"
exit "$bad"
