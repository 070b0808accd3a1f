#!/usr/bin/env bash
# The help2man include of a program: for a program with subcommands the --help of each,
# so the man page shows every command's options, then its hand-written sections.
# Usage: man_include.sh PROGRAM H2M_FILE OUTPUT [SUBCOMMAND...]
set -euo pipefail
program=$1 h2m=$2 out=$3
shift 3
{
  if [ $# -gt 0 ]; then
    echo "[COMMANDS]"
    for command in "$@"; do
      echo ".SS $command"
      echo ".nf"
      # Escape what roff would read as its own: backslashes and leading dots or quotes.
      "$program" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
      echo ".fi"
    done
  fi
  cat "$h2m"
} >"$out"
