#!/usr/bin/env bash
# netmail-gate-setup on a scratch root, from a package-like tree of the
# built programs: a first run makes the home (root:ftn 1775, links to the
# programs, gate.cfg and gate.usr from the templates); a second changes
# nothing and keeps the sysop's files; a home that is a link, or that
# another user owns, is refused and nothing is done through it. Needs root
# and the binkd package's user ftn, or is skipped (77).
# Usage: check-setup.sh SOURCE_DIR GATE GATECHECK MSGDUMP
set -euo pipefail
src=$1
[ "$(id -u)" = 0 ] || { echo "check-setup: not root; skipped"; exit 77; }
id ftn >/dev/null 2>&1 || { echo "check-setup: no user ftn; skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
fail() { echo "check-setup: $*" >&2; exit 1; }

# The package's layout: sbin, lib/netmail-gate, share/netmail-gate.
usr=$work/usr
mkdir -p "$usr/sbin" "$usr/lib/netmail-gate" "$usr/share/netmail-gate"
cp "$src/tools/netmail-gate-setup" "$usr/sbin/"
cp "$2" "$3" "$4" "$src/examples/netmail-cycle" "$usr/lib/netmail-gate/"
cp "$src/examples/install/gate.cfg" "$src/examples/install/gate.usr" "$usr/share/netmail-gate/"
setup() { "$usr/sbin/netmail-gate-setup" "$@" >"$work/out" 2>&1; }

node=$work/node
mkdir "$node"
setup --root "$node" || fail "the first run failed: $(cat "$work/out")"
home=$node/var/spool/ftn/gate
[ "$(stat -c '%U:%G %a' "$home")" = "root:ftn 1775" ] || fail "the home is $(stat -c '%U:%G %a' "$home")"
for p in gate gatecheck msgdump netmail-cycle; do
  [ "$(readlink "$home/$p")" = "$usr/lib/netmail-gate/$p" ] || fail "$p is not linked: $(ls -l "$home")"
done
for d in inb inb/unsecure outb tmp packets netmail bad; do
  [ "$(stat -c %U "$node/var/spool/ftn/$d")" = ftn ] || fail "$d is not ftn's"
done
grep -qx "NETMAIL        $node/var/spool/ftn/netmail" "$home/gate.cfg" || fail "gate.cfg: $(cat "$home/gate.cfg")"
grep -q "0 problems" "$work/out" || fail "gatecheck, as ftn, found problems: $(cat "$work/out")"
# The gate, started by its link, takes the node's home.
(cd / && runuser -u ftn -- "$home/gate" >/dev/null) || fail "the linked gate ended with $?"
[ "$(stat -c %U "$home/gate.log" 2>/dev/null || stat -c %U "$home/gate.lck")" = ftn ] ||
  fail "the linked gate made nothing of ftn's in its home: $(ls -l "$home")"

echo "; the sysop's" >>"$home/gate.usr"
cp "$home/gate.usr" "$work/mine"
rm "$home/msgdump"
cp "$2" "$home/msgdump"  # a copied program, not a link
setup --root "$node" || fail "the second run failed: $(cat "$work/out")"
cmp -s "$home/gate.usr" "$work/mine" || fail "a second run replaced gate.usr"
grep "^netmail-gate-setup: \(made\|linked\) " "$work/out" && fail "a second run changed something"
grep -q "^netmail-gate-setup: kept $home/msgdump: it is no link" "$work/out" || fail "a copied program not said: $(cat "$work/out")"
[ -f "$home/msgdump" ] && [ ! -L "$home/msgdump" ] || fail "the copied program was replaced"

# A home that is a link (the spool is ftn's: ftn may plant one) is refused.
mkdir -p "$work/h1/var/spool/ftn" "$work/victim"
chmod 0700 "$work/victim"
ln -s "$work/victim" "$work/h1/var/spool/ftn/gate"
setup --root "$work/h1" && fail "a home that is a link was taken"
grep -q "is a symbolic link" "$work/out" || fail "not said: $(cat "$work/out")"
[ "$(stat -c '%U:%G %a' "$work/victim")" = "root:root 700" ] && [ -z "$(ls -A "$work/victim")" ] ||
  fail "setup worked through the link: $(stat -c '%U:%G %a' "$work/victim") $(ls -A "$work/victim")"
# A home of ftn's, where root's files could be swapped, is refused.
mkdir -p "$work/h2/var/spool/ftn/gate"
chown ftn:ftn "$work/h2/var/spool/ftn/gate"
setup --root "$work/h2" && fail "a home of ftn's was taken"
[ -z "$(ls -A "$work/h2/var/spool/ftn/gate")" ] || fail "setup wrote in a home of ftn's"
setup --bogus && fail "an unknown option was taken"
echo "netmail-gate-setup makes the home, twice alike, and refuses a home it cannot trust"
