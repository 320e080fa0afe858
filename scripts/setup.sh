#!/usr/bin/env bash
# Installs what KESTRIN needs to build and test on Debian 12, only what is missing.
# argparse is taken out of Debian's libnthash-dev package into .deps/ (the package's
# own dependencies are a bioinformatics stack the converter has no use for).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake g++ make libgtest-dev libbenchmark-dev rtklib zlib1g-dev xz-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

updated=0
apt_update_once() {
  if [ "$updated" -eq 0 ]; then as_root apt-get update -qq; updated=1; fi
}

# Headless Chromium for the report-page test, only when asked for (the test skips without it).
if [ "${KESTRIN_BROWSER_TESTS:-0}" = 1 ] && ! command -v chromium >/dev/null 2>&1; then
  missing+=(chromium)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update_once
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

header="$root/.deps/argparse/argparse.hpp"
if [ ! -f "$header" ] && [ ! -f /usr/include/argparse/argparse.hpp ] && [ ! -f /usr/include/nthash/argparse.hpp ]; then
  echo "setup: extracting argparse.hpp from libnthash-dev"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  if ! (cd "$tmp" && apt-get download libnthash-dev >/dev/null 2>&1); then
    apt_update_once
    (cd "$tmp" && apt-get download libnthash-dev >/dev/null)
  fi
  dpkg-deb -x "$tmp"/libnthash-dev_*.deb "$tmp/x"
  mkdir -p "$root/.deps/argparse"
  cp "$tmp/x/usr/include/nthash/argparse.hpp" "$header"
fi
