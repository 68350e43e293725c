#!/usr/bin/env bash
# netmail-gate-setup on scratch roots, from a package-like tree of the built
# programs: a first run makes the home (ftn's alone, 0750, in folders only
# root may change: links to the programs, gate.cfg and gate.usr from the
# templates, gate.log and gate.lck ftn's); a second changes nothing and
# keeps the sysop's files; a home of the previous layout is moved; a parent
# that another user owns, a home that is a link and a file another user
# planted are refused, and nothing is done through them; a home renamed
# away and replaced by a link while the set-up runs gets every file, the
# link's target none. Needs root and the binkd package's user ftn, or is
# skipped (77).
# Usage: check-setup.sh SOURCE_DIR GATE GATECHECK MSGDUMP SETUP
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
cp "$5" "$usr/sbin/netmail-gate-setup"
cp "$2" "$3" "$4" "$src/examples/netmail-cycle" "$usr/lib/netmail-gate/"
cp "$src/examples/install/gate.cfg" "$src/examples/install/gate.usr" "$usr/share/netmail-gate/"
setup() { "$usr/sbin/netmail-gate-setup" "$@" >"$work/out" 2>&1; }
newroot() { mkdir "$work/$1" && chmod 0755 "$work/$1"; }

newroot node
node=$work/node
setup --root "$node" || fail "the first run failed: $(cat "$work/out")"
home=$node/var/lib/netmail-gate
[ "$(stat -c '%U:%G %a' "$home")" = "ftn:ftn 750" ] || fail "the home is $(stat -c '%U:%G %a' "$home")"
[ "$(stat -c '%U %a' "$node/var/lib")" = "root 755" ] || fail "/var/lib is $(stat -c '%U %a' "$node/var/lib")"
for p in gate gatecheck msgdump; do
  [ "$(readlink "$home/$p")" = "$usr/lib/netmail-gate/$p" ] || fail "$p is not linked: $(ls -l "$home")"
done
[ ! -e "$home/netmail-cycle" ] || fail "the cycle lies in the home: it is root's to start, from /usr/lib"
[ "$(stat -c '%U %a' "$home/gate.log")" = "ftn 640" ] || fail "gate.log is $(stat -c '%U %a' "$home/gate.log")"
[ "$(stat -c '%U %a' "$home/gate.lck")" = "ftn 600" ] || fail "gate.lck is $(stat -c '%U %a' "$home/gate.lck")"
for d in inb inb/unsecure outb tmp packets netmail bad; do
  [ "$(stat -c %U "$node/var/spool/ftn/$d")" = ftn ] || fail "$d is not ftn's"
done
grep -qx "NETMAIL        $node/var/spool/ftn/netmail" "$home/gate.cfg" || fail "gate.cfg: $(cat "$home/gate.cfg")"
grep -q "0 problems" "$work/out" || fail "gatecheck, as ftn, found problems: $(cat "$work/out")"
# The gate, started by its link, takes the node's home as ftn; as root,
# in ftn's node, it touches nothing (77).
(cd / && runuser -u ftn -- "$home/gate" >/dev/null) || fail "the linked gate ended with $?"
code=0
(cd / && "$home/gate" >/dev/null 2>"$work/err") || code=$?
[ "$code" = 77 ] && grep -q "runuser -u ftn -- $home/gate" "$work/err" ||
  fail "a root run in ftn's node ended $code: $(cat "$work/err")"

echo "; the sysop's" >>"$home/gate.usr"
cp "$home/gate.usr" "$work/mine"
rm "$home/msgdump"
cp "$2" "$home/msgdump"  # a copied program, not a link
setup --root "$node" || fail "the second run failed: $(cat "$work/out")"
cmp -s "$home/gate.usr" "$work/mine" || fail "a second run replaced gate.usr"
grep "^netmail-gate-setup: \(made\|linked\|moved\|gave\) " "$work/out" && fail "a second run changed something"
grep -q "^netmail-gate-setup: kept $home/msgdump: it is no link" "$work/out" || fail "a copied program not said: $(cat "$work/out")"
[ -f "$home/msgdump" ] && [ ! -L "$home/msgdump" ] || fail "the copied program was replaced"
# A lock a root run once made is given back to ftn.
chown root:root "$home/gate.lck"
setup --root "$node" || fail "the third run failed: $(cat "$work/out")"
[ "$(stat -c %U "$home/gate.lck")" = ftn ] && grep -q "^netmail-gate-setup: gave $home/gate.lck to ftn" "$work/out" ||
  fail "root's gate.lck was kept: $(cat "$work/out")"

# A file of the system's under a second name in the home (a hard link,
# where the kernel lets one be made) is never given to ftn.
echo "root's secret" >"$work/secret"
chmod 0600 "$work/secret"
rm "$home/gate.lck"
ln "$work/secret" "$home/gate.lck"
setup --root "$node" && fail "a hard link to root's file was taken as the lock"
[ "$(stat -c '%U %a' "$work/secret")" = "root 600" ] || fail "root's file was given away: $(stat -c '%U %a' "$work/secret")"
rm "$home/gate.lck"
setup --root "$node" || fail "the run after the link failed: $(cat "$work/out")"

# A node of the previous layout: its settings and journal move, nothing
# runnable stays in the spool.
newroot old
old=$work/old/var/spool/ftn/gate
mkdir -p "$old" && chown root:ftn "$old" && chmod 1775 "$old"
chown ftn:ftn "$work/old/var/spool/ftn"
for p in gate gatecheck msgdump netmail-cycle; do ln -s "$usr/lib/netmail-gate/$p" "$old/$p"; done
printf 'ADDRESS 1:2/3\nFIDOGATE 1:2/4\nMYFIDOADDRESS 1:2/5\nNETMAIL /x\n' >"$old/gate.cfg"
echo "1:2/6 The Sysop's User" >"$old/gate.usr"
echo "an entry" >"$old/gate.log"
chown ftn:ftn "$old/gate.log"
# root's file under a second name, which a member of ftn's group could
# have put in the shared old home: its bytes never move.
ln "$work/secret" "$old/gate.usr.x" && mv "$old/gate.usr" "$work/usr.keep" && mv "$old/gate.usr.x" "$old/gate.usr"
setup --root "$work/old" || fail "the move failed: $(cat "$work/out")"
new=$work/old/var/lib/netmail-gate
for f in gate.cfg gate.log; do
  grep -q "^netmail-gate-setup: moved $old/$f to $new/$f" "$work/out" || fail "$f not moved: $(cat "$work/out")"
  [ ! -e "$old/$f" ] && [ "$(stat -c %U "$new/$f")" = ftn ] || fail "$f: $(ls -l "$old" "$new")"
done
grep -qx "an entry" "$new/gate.log" || fail "the moved journal changed"
grep -q "^netmail-gate-setup: left $old/gate.usr: .* has another name too" "$work/out" || fail "the linked gate.usr: $(cat "$work/out")"
grep -q "secret" "$new/gate.usr" && fail "root's file was copied into the home"
[ -z "$(find "$old" -mindepth 1 \( -type l -o -perm /111 \) -print)" ] || fail "something runnable stayed: $(ls -l "$old")"

# A parent of the home that ftn may change is refused: ftn could move the
# home away and put a link in its place.
newroot h1
mkdir -p "$work/h1/var/lib" && chown ftn "$work/h1/var/lib"
setup --root "$work/h1" && fail "a home in ftn's folder was taken"
grep -q "var/lib belongs to ftn, mode 0755: the gate's home must lie in folders only root may change" "$work/out" ||
  fail "not said: $(cat "$work/out")"
[ -z "$(ls -A "$work/h1/var/lib")" ] || fail "setup made something in ftn's folder: $(ls -A "$work/h1/var/lib")"
# A home that is a link is refused, and nothing is done through it.
newroot h2
mkdir -p "$work/h2/var/lib" "$work/victim"
chmod 0700 "$work/victim"
ln -s "$work/victim" "$work/h2/var/lib/netmail-gate"
setup --root "$work/h2" && fail "a home that is a link was taken"
grep -q "is a symbolic link" "$work/out" || fail "not said: $(cat "$work/out")"
[ "$(stat -c '%U:%G %a' "$work/victim")" = "root:root 700" ] && [ -z "$(ls -A "$work/victim")" ] ||
  fail "setup worked through the link: $(stat -c '%U:%G %a' "$work/victim") $(ls -A "$work/victim")"
# A file another user planted in the home is named, never kept.
newroot h3
mkdir -p "$work/h3/var/lib/netmail-gate" && chown ftn:ftn "$work/h3/var/lib/netmail-gate"
chmod 0750 "$work/h3/var/lib/netmail-gate"
echo "ADDRESS 6:6/6" >"$work/h3/var/lib/netmail-gate/gate.cfg"
chown 4321:4321 "$work/h3/var/lib/netmail-gate/gate.cfg"
setup --root "$work/h3" && fail "a planted gate.cfg was kept"
grep -q "gate.cfg belongs to 4321, neither root nor ftn: remove it" "$work/out" || fail "not said: $(cat "$work/out")"
[ ! -e "$work/h3/var/lib/netmail-gate/gate" ] || fail "setup went on after a planted file"

# The home renamed away and replaced by a link while the set-up works in
# it: every file goes to the folder it made, none through the link.
if command -v strace >/dev/null; then
  newroot h4
  mkdir -p "$work/victim4" && chmod 0700 "$work/victim4"
  h4=$work/h4/var/lib/netmail-gate
  strace -f -o /dev/null -e trace=symlinkat -e inject=symlinkat:delay_enter=1500000:when=1 \
    "$usr/sbin/netmail-gate-setup" --root "$work/h4" >"$work/out4" 2>&1 &
  pid=$!
  for _ in $(seq 100); do [ -d "$h4" ] && break; sleep 0.05; done
  mv "$h4" "$h4.away" && ln -s "$work/victim4" "$h4"
  wait "$pid" || true
  [ -z "$(ls -A "$work/victim4")" ] || fail "setup wrote through the link: $(ls -A "$work/victim4")"
  for f in gate gate.cfg gate.usr gate.log gate.lck; do
    [ -e "$h4.away/$f" ] || [ -L "$h4.away/$f" ] || fail "$f missing from the home it made: $(cat "$work/out4")"
  done
else
  echo "check-setup: no strace; the race at the home is not tried"
fi

setup --bogus && fail "an unknown option was taken"
echo "netmail-gate-setup makes the home, twice alike, moves the old one, and refuses what it cannot trust"
