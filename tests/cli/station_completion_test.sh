#!/usr/bin/env bash
# The bash completion of veldrane-flash: commands, options (every one the program's own
# --help lists), ports from `ports --json`, and .vfp packages.
#   station_completion_test.sh COMPLETION_SCRIPT VELDRANE_FLASH
set -uo pipefail
script="$1" flash="$2"
source "$script"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

complete_line() {  # the words of a command line, the last one being completed
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _veldrane_flash
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {  # expect NAME EXPECTED-LINES -- WORDS...
    local name="$1" want="$2"
    shift 3
    local got
    got=$(complete_line "$@")
    [ "$got" = "$want" ] || { echo "FAIL: $name: got [$got], want [$want]" >&2; failed=1; }
}

expect "command" "program" -- "$flash" pro
expect "station option" "--skip-present" -- "$flash" station --sk
expect "option after a package" "--json" -- "$flash" check x.vfp --js

mkdir -p "$work/fw/sub"
touch "$work/fw/a.vfp" "$work/fw/B.VFP" "$work/fw/notes.txt"
expect "packages" "$(printf '%s\n' "$work/fw/B.VFP" "$work/fw/a.vfp" "$work/fw/sub/" | sort)" \
    -- "$flash" program "$work/fw/"

# The ports the program lists, not guessed names.
cat >"$work/flash-stub" <<'STUB'
#!/bin/sh
[ "$1" = ports ] && [ "$2" = --json ] &&
  echo '[{"port": "/dev/ttyUSB0", "bridge": true}, {"port": "/dev/ttyS4", "bridge": false}]'
STUB
chmod +x "$work/flash-stub"
expect "ports" "$(printf '%s\n' /dev/ttyS4 /dev/ttyUSB0 | sort)" -- "$work/flash-stub" program --port ""

# Every option a command's --help lists is offered.
for command in check ports program station report; do
    offered=$(complete_line "$flash" "$command" --)
    for option in $("$flash" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qx -- "$option" <<<"$offered" || { echo "FAIL: $command: $option is not offered" >&2; failed=1; }
    done
done
[ "$failed" = 0 ] && echo "completion: ok"
exit "$failed"
