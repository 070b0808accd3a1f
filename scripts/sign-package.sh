#!/usr/bin/env bash
# Signs a firmware package with minisign, as the maker does: PACKAGE.minisig beside it,
# with a signed trusted comment that names the printer's device.
#   bash scripts/sign-package.sh SECRET_KEY PACKAGE [PASSWORD_FILE]
# The password comes from PASSWORD_FILE (none for a key made with minisign -G -W).
set -euo pipefail
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: sign-package.sh SECRET_KEY PACKAGE [PASSWORD_FILE]" >&2; exit 64; }
key=$1 package=$2 password=${3:-/dev/null}
command -v minisign >/dev/null || { echo "sign-package.sh: minisign is missing (bash scripts/setup.sh)" >&2; exit 1; }
# The package's first revision line, its words joined so that the comment stays name=value words.
revision=$(sed -n '/<REVISION>/{n;p;q}' "$package" | tr -d '\r' | tr -s ' \t' '_')
minisign -S -s "$key" -m "$package" -t "device=2329 revision=${revision:-none} file=$(basename "$package")" \
  <"$password" >/dev/null
echo "sign-package.sh: signed $package ($package.minisig)"
