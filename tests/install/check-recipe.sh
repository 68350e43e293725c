#!/usr/bin/env bash
# The README's recipe for a node, its marked blocks run word for word on a
# scratch root, with Debian's real binkd and crashmail: the users' node
# and the uplink on 127.0.0.1, the node's binkd listening as binkd.service
# would run it, and one netmail cycle as the user ftn. A user's message
# that waits at the users' node, one that the users' node delivers by
# calling, and an answer that waits at the uplink must each arrive within
# that one cycle. It needs root (the recipe's owners) and the binkd
# package's user ftn; without them it is skipped (77).
# With a package, README.Debian's recipe instead, against that package,
# unpacked into the scratch root where the recipe installs it.
# Usage: check-recipe.sh SOURCE_DIR BUILD_DIR [DEB]
set -euo pipefail
src=$(cd "$1" && pwd)
deb=${3:+$(cd "$(dirname "$3")" && pwd)/$(basename "$3")}
skip() { echo "check-recipe: $*; skipped"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not root"
id ftn >/dev/null 2>&1 || skip "no user ftn (the binkd package makes it)"
for tool in binkd crashmail crashwrite runuser flock timeout; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

root=$(mktemp -d "${TMPDIR:-/tmp}/recipe.XXXXXX")
chmod 0755 "$root"
servers=()
finish() {
  local status=$?
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" != 0 ]; then
    for log in "$root"/var/log/binkd/* "$root"/lab/*/binkd.log "$root"/cycle.err; do
      [ -f "$log" ] && { echo "--- $log" >&2; tail -n 25 "$log" >&2; }
    done
  fi
  if [ "${RECIPE_KEEP:-}" = 1 ]; then echo "kept: $root"; else rm -rf "$root"; fi
  exit "$status"
}
trap finish EXIT
fail() { echo "check-recipe: $*" >&2; exit 1; }

# What the binkd package makes, under the scratch root.
install -d -o ftn -g ftn "$root/var/spool/ftn" "$root/var/spool/ftn/inb" "$root/var/spool/ftn/outb"
install -d -o ftn -g adm -m 0750 "$root/var/log/binkd"
install -d "$root/etc/binkd" "$root/etc/default" "$root/etc/systemd/system" "$root/etc/logrotate.d" "$root/usr/local"
cp /etc/binkd/binkd.cfg "$root/etc/binkd/binkd.cfg" 2>/dev/null || : >"$root/etc/binkd/binkd.cfg"

# The absolute paths of the recipe, under the scratch root.
rooted() {
  sed -e "s|/var/spool/ftn|$root/var/spool/ftn|g" -e "s|/var/log/binkd|$root/var/log/binkd|g" \
      -e "s|/var/lib/netmail-gate|$root/var/lib/netmail-gate|g" -e "s#/usr/\(local/\|lib/netmail-gate\|share/doc/netmail-gate\|share/netmail-gate\|sbin/netmail-gate-setup\)#$root/usr/\1#g" \
      -e "s|/usr/local\$|$root/usr/local|" \
      -e "s|/etc/|$root/etc/|g" "$@"
}
if [ -n "$deb" ]; then
  recipe=$src/debian/README.Debian first=package second=package-start
  cycle=$root/usr/lib/netmail-gate/netmail-cycle
else
  recipe=$src/README.md first=install second=start
  cycle=$root/usr/local/lib/netmail-gate/netmail-cycle
  # The README's release build, in the package's layout.
  release=$root/build-release
  cmake -S "$src" -B "$release" -DCMAKE_BUILD_TYPE=Release -DGATE_SYSTEM_LAYOUT=ON -DGATE_TESTS=OFF \
    -DGATE_BENCHMARKS=OFF >/dev/null
  cmake --build "$release" -j"$(nproc)" >/dev/null || fail "the release build failed"
fi
# The commands of a marked block of the recipe, continued lines joined.
block() {
  sed -n "/^<!-- recipe: $1 -->\$/,/^<!-- \/recipe -->\$/p" "$recipe" |
    sed -n 's/^    //p' | sed -e ':a' -e '/\\$/N; s/\\\n//; ta'
}
run_block() {
  local line
  [ -n "$(block "$1")" ] || fail "$(basename "$recipe") has no block 'recipe: $1'"
  while IFS= read -r line; do
    case "$line" in
      "#"*) continue ;;
      # The tools are installed already (CI installs them); the package
      # this tree built goes where the recipe installs it.
      "apt-get install "*)
        [ -z "$deb" ] || { echo "+ dpkg-deb -x $deb $root"; dpkg-deb -x "$deb" "$root"; }
        continue ;;
      # No systemd here: the test starts binkd as binkd.service would, and
      # runs the cycle itself, as the timer would.
      systemctl*) echo "(skipped: $line)"; continue ;;
    esac
    line=$(printf '%s\n' "$line" | rooted | sed -e "s|build-release|${release:-}|g" \
             -e "s|^netmail-gate-setup|$root/usr/sbin/netmail-gate-setup|")
    # Nothing of the recipe may reach the machine's own folders.
    case "$line" in *" /usr/"* | *" /etc/"* | *" /var/"*) fail "a line of the recipe escapes the scratch root: $line" ;; esac
    # gatecheck finds binkd's settings in the system's /etc: name the node's;
    # the set-up makes the node under the scratch root.
    case "$line" in
      *"/gatecheck") line="$line --binkd $root/etc/binkd/binkd.cfg" ;;
      *"/netmail-gate-setup") line="$line --root $root" ;;
    esac
    echo "+ $line"
    eval "$line" >"$root/step.out" 2>&1 || { cat "$root/step.out" >&2; fail "the recipe's line failed: $line"; }
  done < <(block "$1")
}

# Below the range the system gives to outgoing connections, so that no
# client socket can hold it (one once did, and a server could not listen).
free_port() {
  local port low=32768 _high
  read -r low _high </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  [ "$low" -gt 12000 ] || low=32768
  for _ in $(seq 50); do
    port=$((10000 + RANDOM % (low - 10000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  fail "no free port found"
}
port_u=$(free_port); port_g=$(free_port); port_f=$(free_port)
while [ "$port_g" = "$port_u" ]; do port_g=$(free_port); done
while [ "$port_f" = "$port_u" ] || [ "$port_f" = "$port_g" ]; do port_f=$(free_port); done

echo "=== The recipe, first block"
run_block "$first"

echo "=== The sysop's edits: the scratch root's paths, the links on 127.0.0.1"
spool=$root/var/spool/ftn
home=$root/var/lib/netmail-gate
for f in "$root/etc/binkd/binkd.cfg" "$root/etc/default/netmail-gate" "$spool/crashmail.prefs" "$cycle"; do
  rooted -i "$f"
done
# The cycle reads its settings where the system keeps them.
sed -i "s|/etc/default/netmail-gate|$root/etc/default/netmail-gate|" "$cycle"
sed -i -e "s|uplink.example.org|127.0.0.1:$port_f|" -e "s|users.example.org|127.0.0.1:$port_u|" \
  "$root/etc/binkd/binkd.cfg"
echo "iport $port_g" >>"$root/etc/binkd/binkd.cfg"
printf '99:100/5 Anna Berg\n' >"$home/gate.usr"

echo "=== The recipe, second block"
run_block "$second"
[ -f "$root/etc/logrotate.d/netmail-gate" ] || fail "the logrotate file is not installed"
[ -z "$deb" ] || [ -f "$root/etc/binkd/binkd.cfg.dpkg-dist" ] || fail "binkd's own settings were not kept"

# The users' node 99:100/5 and the uplink 2:5020/1000, each with binkd and
# crashmail of its own, with the session password of the kit's binkd.cfg.
lab=$root/lab
system() {  # name zone address port route... ; node lines from $nodes
  local sys=$1 zone=$2 address=$3 port=$4 r=$lab/$1
  shift 4
  mkdir -p "$r"/{inbound,outbound,tmp,packets,netmail,bad}
  {
    echo "domain fidonet $r/outbound $zone"
    echo "address $address@fidonet"
    echo "sysname \"$sys\""; echo "sysop \"lab\""; echo "location \"127.0.0.1\""
    echo "nodeinfo 115200,TCP,BINKP"
    echo "inbound $r/inbound"; echo "inbound-nonsecure $r/inbound"; echo "temp-inbound $r/tmp"
    echo "log $r/binkd.log"; echo "loglevel 6"; echo "try 1"; echo "hold 0"
    echo "iport $port"
    echo "$nodes"
  } >"$r/binkd.cfg"
  {
    echo "SYSOP \"lab\""; echo "LOGFILE \"$r/crashmail.log\""
    echo "STATSFILE \"$r/stats\""; echo "DUPEFILE \"$r/dupes\" 200"; echo "DUPEMODE IGNORE"
    echo "INBOUND \"$r/inbound\""; echo "OUTBOUND \"$r/outbound\""
    echo "TEMPDIR \"$r/tmp\""; echo "CREATEPKTDIR \"$r/tmp\""; echo "PACKETDIR \"$r/packets\""
    echo "AKA $address"; echo "ALLOWKILLSENT"
    for route in "$@"; do echo "ROUTE $route"; done
    echo "NETMAIL \"NETMAIL\" $address MSG \"$r/netmail\""
    echo "AREA \"BAD\" $address MSG \"$r/bad\""
  } >"$r/crashmail.prefs"
}
nodes="node 99:100/1@fidonet 127.0.0.1:$port_g PASSWORD" \
  system u 99 99:100/5 "$port_u" '"*:*/*.*" "99:100/1.0" 99:100/5'
nodes="node 2:5020/1000.7@fidonet - PASSWORD" \
  system f 2 2:5020/1000 "$port_f" '"2:5020/1000.*" "*:*/*.*" 2:5020/1000'

binkd -s "$lab/u/binkd.cfg" >/dev/null 2>&1 & servers+=("$!")
binkd -s "$lab/f/binkd.cfg" >/dev/null 2>&1 & servers+=("$!")
# The node's daemon, as binkd.service runs it: the recipe's settings, as ftn.
runuser -u ftn -- binkd -s "$root/etc/binkd/binkd.cfg" >/dev/null 2>&1 & servers+=("$!")
for port in "$port_u" "$port_g" "$port_f"; do
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "binkd does not listen on $port"
done

crashmail_on() { timeout 60 crashmail SETTINGS "$lab/$1/crashmail.prefs" "${@:2}" >>"$lab/$1/crashmail.out" 2>&1 ||
                 fail "$1: crashmail ${*:2} failed"; }
write() {  # system from-name from-address to-name to-address subject
  printf 'Text of %s.\n' "$6" >"$lab/$1/text"
  crashwrite DIR "$lab/$1/inbound" FROMNAME "$2" FROMADDR "$3" TONAME "$4" TOADDR "$5" \
    PKTFROMADDR "$3" PKTTOADDR "$3" SUBJECT "$6" TEXT "$lab/$1/text" >/dev/null || fail "crashwrite failed"
  crashmail_on "$1" TOSS
  crashmail_on "$1" SCAN
}
arrived() {  # folder subject
  local file
  for file in "$1"/*.msg "$1"/*.MSG; do
    [ -f "$file" ] || continue
    [ "$(dd if="$file" bs=1 skip=72 count=72 2>/dev/null | tr '\0' '\n' | head -n 1)" = "$2" ] && return 0
  done
  return 1
}

echo "=== Mail on both sides"
# Delivered by the users' node's own call to the listening daemon.
write u "Anna Berg" 99:100/5 "John Doe" 99:100/1 "Anna, by her node's call"
timeout 60 binkd -p -P 99:100/1 "$lab/u/binkd.cfg" >/dev/null 2>&1 || fail "the users' node's call timed out"
[ -n "$(ls "$spool/inb")" ] || fail "the users' node's call delivered nothing to the node's inbound"
# Left waiting at the users' node, for the cycle's poll.
write u "Anna Berg" 99:100/5 "John Doe" 99:100/1 "Anna, waiting at her node"
# Left waiting at the uplink for the gate's point address.
write f "John Doe" 2:5020/1000 "Anna Berg" 2:5020/1000.7 "John's answer, waiting at the uplink"

echo "=== One cycle, as the timer runs it"
status=0
(cd / && runuser -u ftn -- "$cycle") 2>"$root/cycle.err" || status=$?
[ "$status" = 0 ] || fail "the cycle ended with $status: $(cat "$root/cycle.err")"
crashmail_on f TOSS
crashmail_on u TOSS
for subject in "Anna, by her node's call" "Anna, waiting at her node"; do
  arrived "$lab/f/netmail" "$subject" || fail "'$subject' did not reach the uplink in one cycle"
  echo "  at the uplink: $subject"
done
arrived "$lab/u/netmail" "John's answer, waiting at the uplink" ||
  fail "John's answer did not reach the users' node in one cycle"
echo "  at the users' node: John's answer"
[ "$(grep -c Gate "$home/gate.log")" = 3 ] || fail "the journal: $(cat "$home/gate.log")"
[ "$(stat -c %U "$home/gate.log")" = ftn ] || fail "gate.log is not ftn's"

echo "=== The uplink down: one clear line, and the cycle's exit status says it"
kill "${servers[1]}" && wait "${servers[1]}" 2>/dev/null || true
status=0
(cd / && runuser -u ftn -- "$cycle") 2>"$root/cycle.err" || status=$?
[ "$status" = 69 ] || fail "a cycle with the uplink down ended with $status, not 69: $(cat "$root/cycle.err")"
grep -qx "netmail-cycle: the poll step could not reach 2:5020/1000; its mail waits for the next cycle" \
  "$root/cycle.err" || fail "no clear line for the uplink: $(cat "$root/cycle.err")"
grep -q "^netmail-cycle: failed steps: poll (exit 69) send (exit 69)$" "$root/cycle.err" ||
  fail "the failed steps are not named: $(cat "$root/cycle.err")"
echo "  said: $(grep -m1 'could not reach' "$root/cycle.err")"
echo "check-recipe: the README's node carries mail both ways within one cycle"
