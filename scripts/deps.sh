#!/usr/bin/env bash
# Installs what building, running and testing Moravel needs on Debian 12,
# skipping what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ clang cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev
  xvfb xauth xdotool x11-utils imagemagick
  fonts-liberation fonts-urw-base35 locales
  dpkg-dev desktop-file-utils appstream man-db groff bash-completion
  libvips-dev zlib1g-dev libdeflate-dev libtiff-dev
  # The escape counts as OpenEXR files; the tests read them back with a parser in Python.
  libopenexr-dev python3
  # Posters over many machines: the cluster test starts its own Slurm and munge.
  slurmctld slurmd slurm-client munge parallel
  # Deep Zoom posters: the viewer from npm, and the browser that tests it.
  nodejs chromium
  # The tile server: Boost.Beast and Asio; nginx in front of several servers
  # in its test, wrk for its benchmark, systemd-analyze to check its unit.
  libboost1.81-dev nginx wrk systemd
)
# npm comes with some builds of nodejs; Debian's own nodejs needs Debian's npm.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests prove that numbers are read the same under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# The npm packages, pinned by third_party/npm/package-lock.json: OpenSeadragon,
# the viewer that moravel-render copies beside a Deep Zoom poster, and the
# browser test's tools. Installed again only when the lock file changes, so
# that after the first time a build needs no network.
npm_dir=third_party/npm
if ! cmp -s "$npm_dir/package-lock.json" "$npm_dir/node_modules/.installed-lock.json"; then
  echo "Installing the npm packages of $npm_dir"
  npm ci --prefix "$npm_dir" --no-audit --no-fund --loglevel=error
  cp "$npm_dir/package-lock.json" "$npm_dir/node_modules/.installed-lock.json"
fi
