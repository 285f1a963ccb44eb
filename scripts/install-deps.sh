#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and benchmark Tabulix.
#
# Idempotent: packages that are already installed are skipped (checked with
# dpkg-query, so a fully equipped machine needs no network at all).  When
# something is missing it runs `apt-get update` once and installs the rest
# in one go.  Packages this distribution does not offer are reported and
# skipped.  Runs as root directly, otherwise through sudo.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config zlib1g-dev libdeflate-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-charts-dev libqt6opengl6-dev libgl-dev librsvg2-bin
  qt6-translations-l10n
  xvfb xauth
  pspp readstat python3
  python3-openpyxl
  clang
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all ${#packages[@]} packages already installed"
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps: missing ${missing[*]}; run as root or install sudo" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: missing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update

available=()
for pkg in "${missing[@]}"; do
  candidate=$(apt-cache policy "$pkg" 2>/dev/null | awk '/Candidate:/ { print $2 }')
  if [[ -n "$candidate" && "$candidate" != "(none)" ]]; then
    available+=("$pkg")
  else
    echo "install-deps: warning: no package '$pkg' in this distribution, skipped" >&2
  fi
done

if [[ ${#available[@]} -gt 0 ]]; then
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${available[@]}"
fi
