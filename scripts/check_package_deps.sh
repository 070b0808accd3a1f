#!/usr/bin/env bash
# Checks a Debian package's declared dependencies against what its programs load.
# An install with --no-install-recommends brings the Depends closure and nothing else:
# every file the programs open at start (libraries, Qt plugins, fonts, their settings)
# must belong to a package of that closure. The wizard is started from the unpacked
# package on a private X server and traced until its window is up.
# Usage: scripts/check_package_deps.sh DEB UNPACKED-ROOT
set -euo pipefail
deb=$1 root=$2
folder=$root/opt/veldrane-loader
work=$(mktemp -d)
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "package dependencies: $*" >&2; exit 1; }

# The closure of the declared dependencies, recommendations left out.
declared=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$' | sort -u)
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $declared 2>/dev/null | grep -v '^ ' | tr -d '<>' |
  sed 's/:.*//' | sort -u >"$work/closure"

# What the programs open: the wizard until its window shows, the others for --version.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -noreset -nolisten tcp >/dev/null 2>&1 & xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
env -u QT_QPA_PLATFORM DISPLAY="$display" HOME="$work" XDG_STATE_HOME="$work/state" \
  strace -f -qq -e trace=open,openat -o "$work/wizard.trace" "$folder/veldrane-loader" \
  >/dev/null 2>&1 & wizard=$!
DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --pid "$wizard" >/dev/null 2>&1 ||
  { kill "$wizard" 2>/dev/null; fail "the installed wizard shows no window"; }
sleep 1  # its first paint: the fonts are opened as the texts are drawn
kill "$wizard" 2>/dev/null; wait "$wizard" 2>/dev/null || true
for f in veldrane-flash veldrane-target-sim; do
  strace -f -qq -e trace=open,openat -o "$work/$f.trace" "$folder/$f" --version >/dev/null
done

# Files opened with success, outside the package's own root and the kernel's file systems.
sed -n 's/.*open[a-z]*(.*"\([^"]*\)".* = [0-9][0-9]*$/\1/p' "$work"/*.trace | sort -u |
  grep -E '^/(usr|lib|lib64|etc)/' | grep -v '^/etc/ld.so.cache$' >"$work/opened"
grep -q 'fonts/truetype/liberation/' "$work/opened" || fail "the wizard drew with no Liberation font"

owner_of() {  # the package that ships a file, under its own name or the merged-/usr one
  local path=$1 alt
  case $path in /usr/*) alt=${path#/usr} ;; *) alt=/usr$path ;; esac
  local p found
  for p in "$path" "$alt" "$(readlink -f "$path")"; do
    found=$(dpkg -S "$p" 2>/dev/null | grep -v '^diversion' | head -1 | sed 's/:.*//; s/,.*//')
    [ -n "$found" ] && { echo "$found"; return; }
  done
}
missing=0 unowned=0
while read -r path; do
  pkg=$(owner_of "$path")
  if [ -z "$pkg" ]; then unowned=$((unowned + 1)); continue; fi  # generated caches, local settings
  grep -qx "$pkg" "$work/closure" || { echo "  $path: $pkg is not among the dependencies" >&2; missing=1; }
done <"$work/opened"
[ "$missing" = 0 ] || fail "the programs load files of packages a --no-install-recommends install lacks"
echo "package dependencies: ok ($(wc -l <"$work/opened") files opened, $((unowned)) of them in no package;" \
  "$(wc -l <"$work/closure") packages in the Depends closure)"
