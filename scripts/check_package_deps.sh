#!/usr/bin/env bash
# Checks a Debian package's declared dependencies against what its programs load.
# An install with --no-install-recommends brings the Depends closure and nothing else:
# every file the programs open at start (libraries, Qt plugins, fonts, their settings)
# must belong to a package of that closure. The wizard is started from the unpacked
# package on a private X server and traced until its window is up.
# Usage: scripts/check_package_deps.sh DEB UNPACKED-ROOT
set -euo pipefail
deb=$1 root=$2
folder=$root/usr/lib/veldrane-loader
work=$(mktemp -d)
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "package dependencies: $*" >&2; exit 1; }

# The closure of the declared dependencies, recommendations left out.
declared=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$' | sort -u)
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $declared 2>/dev/null | grep -v '^ ' | tr -d '<>' |
  sed 's/:.*//' >"$work/closure.deps"
# Essential packages are on every Debian system.
dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" {print $1}' >>"$work/closure.deps"
sort -u "$work/closure.deps" >"$work/closure"

# What the programs open: the wizard until its window shows, the others for --version.
# A free display number, from the server itself.
Xvfb -displayfd 3 -noreset -nolisten tcp 3>"$work/display" >/dev/null 2>&1 & xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=:$(head -1 "$work/display")
env -u QT_QPA_PLATFORM DISPLAY="$display" HOME="$work" XDG_STATE_HOME="$work/state" \
  strace -f -qq -e trace=open,openat -o "$work/wizard.trace" "$folder/veldrane-loader" \
  >/dev/null 2>&1 & tracer=$!
# The wizard is strace's child: ending it ends strace; strace itself would only detach.
wizard=
for _ in $(seq 100); do wizard=$(pgrep -P "$tracer" || true); [ -n "$wizard" ] && break; sleep 0.1; done
shown=0
DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --class veldrane-loader >/dev/null 2>&1 && shown=1
if [ "$shown" = 1 ]; then sleep 1; fi  # its first paint: fonts are opened as texts are drawn
# Qt opens every plugin of a folder to read its metadata; only the mapped ones are loaded.
if [ -n "$wizard" ]; then awk '$6 ~ /^\// {print $6}' "/proc/$wizard/maps" 2>/dev/null | sort -u >"$work/mapped"; fi
if [ -n "$wizard" ]; then kill "$wizard" 2>/dev/null || true; fi
wait "$tracer" 2>/dev/null || true
[ "$shown" = 1 ] || fail "the installed wizard shows no window"
for f in veldrane-flash veldrane-target-sim; do
  strace -f -qq -e trace=open,openat -o "$work/$f.trace" "$folder/$f" --version >/dev/null
done

# Files opened with success, outside the package's own root and the kernel's file systems.
sed -n 's/.*open[a-z]*(.*"\([^"]*\)".* = [0-9][0-9]*$/\1/p' "$work"/*.trace | sort -u |
  grep -E '^/(usr|lib|lib64|etc)/' | grep -v '^/etc/ld.so.cache$' |
  while read -r path; do
    [ -f "$path" ] || continue  # folders are listed, not needed
    case $path in
      */qt6/plugins/*) grep -qx "$(readlink -f "$path")" "$work/mapped" || continue ;;
      # Looked for, and done without: a cursor theme (the X server's own cursors
      # then), glibc's locale aliases.
      /usr/share/icons/*|/usr/share/locale/locale.alias) continue ;;
    esac
    echo "$path"
  done >"$work/opened"
grep -q 'fonts/truetype/liberation/' "$work/opened" || fail "the wizard drew with no Liberation font"

# Who ships each file, asked of dpkg once: under its own name, the merged-/usr one, or
# the name its links lead to.
declare -A owner
while read -r path; do
  case $path in /usr/*) alt=${path#/usr} ;; *) alt=/usr$path ;; esac
  printf '%s\n%s\n%s\n' "$path" "$alt" "$(readlink -f "$path")"
done <"$work/opened" | sort -u >"$work/names"
while IFS= read -r line; do
  owner[${line#*: }]=$(echo "${line%%: *}" | sed 's/,.*//; s/:.*//')
done < <(xargs -a "$work/names" -d '\n' dpkg -S 2>/dev/null | grep -v '^diversion')
missing=0 unowned=0
while read -r path; do
  case $path in /usr/*) alt=${path#/usr} ;; *) alt=/usr$path ;; esac
  pkg=${owner[$path]:-${owner[$alt]:-${owner[$(readlink -f "$path")]:-}}}
  if [ -z "$pkg" ]; then unowned=$((unowned + 1)); continue; fi  # caches, local settings
  grep -qx "$pkg" "$work/closure" || { echo "  $path: $pkg is not among the dependencies" >&2; missing=1; }
done <"$work/opened"
[ "$missing" = 0 ] || fail "the programs load files of packages a --no-install-recommends install lacks"
echo "package dependencies: ok ($(wc -l <"$work/opened") files opened, $((unowned)) of them in no package;" \
  "$(wc -l <"$work/closure") packages in the Depends closure)"
