#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: when everything is already there it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libfuzzer-14-dev libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation
  libudev-dev libmount-dev libcups2-dev cups-daemon cups-client
  libcli11-dev nlohmann-json3-dev
  umockdev libumockdev-dev
  xvfb xdotool x11-utils libxcb1-dev
  help2man dpkg-dev udev
  g++-mingw-w64-x86-64-posix wine wine64 googletest
  locales
)

# The engine's messages are tested under a decimal-comma locale.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: generating the de_DE.UTF-8 locale for the tests needs root" >&2
    return 1
  fi
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

missing=()
for p in "${PACKAGES[@]}"; do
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
