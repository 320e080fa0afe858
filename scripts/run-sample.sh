#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds KESTRIN and converts the sample log (one hour of a
# simulated multi-GNSS station at 1 s, shipped xz-compressed and read as it is) into RINEX
# 3.05 and 4.01 files under out/sample/ (or the folder given as the first argument). The sample was written by
#   krfsim -o sample.krf --duration 3600 --seed 1 --atmosphere
# (station 22.3027 N 114.1772 E 60 m, 2025-06-01 00:00 to 00:59:59 GPS time, every system).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$root/out/sample}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target KESTRIN >/dev/null

for version in 3.05 4.01; do
  dir="$out/$version"
  rm -rf "$dir"
  "$build/KESTRIN" -f "$root/samples/sample.krf.xz" -rv "$version" -d "$dir"
done
echo
echo "RINEX files in $out:"
(cd "$out" && ls -l 3.05 4.01)
