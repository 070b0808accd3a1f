#!/usr/bin/env bash
# Installs the Debian packages the project needs, as root, in two sets:
#   bash scripts/setup.sh           what building and running the product needs
#   bash scripts/setup.sh --tests   that, and what the tests add (Wine, MinGW-w64, fuzzing,
#                                   emulated devices, a private X server, ...)
#   bash scripts/setup.sh --try     that, and umockdev for scripts/try-wizard.sh
# Idempotent: when everything is already there it only checks and returns.
set -euo pipefail

PRODUCT=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation
  libudev-dev libmount-dev libcups2-dev
  libcli11-dev nlohmann-json3-dev libgcrypt20-dev libpq-dev
  help2man dpkg-dev python3
)
TESTS=(
  git clang libfuzzer-14-dev libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev googletest
  cups-daemon cups-client
  umockdev libumockdev-dev udev
  xvfb xdotool x11-utils imagemagick libxcb1-dev strace
  g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev wine wine64 msitools wixl
  locales groff-base
  lintian devscripts osslsigncode openssl minisign
  postgresql
  systemd man-db logrotate
  at-spi2-core python3-pyatspi dbus
  shared-mime-info libglib2.0-bin desktop-file-utils
)
TRY=(umockdev libumockdev-dev)

packages=("${PRODUCT[@]}")
with_tests=false
case "${1:-}" in
"") ;;
--tests) with_tests=true packages+=("${TESTS[@]}") ;;
--try) packages+=("${TRY[@]}") ;;
*) echo "usage: setup.sh [--tests | --try]" >&2; exit 64 ;;
esac

# The engine's messages are tested under a decimal-comma locale.
ensure_test_locale() {
  $with_tests || return 0
  locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: generating the de_DE.UTF-8 locale for the tests needs root" >&2
    return 1
  fi
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_test_locale
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -q
apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
ensure_test_locale
