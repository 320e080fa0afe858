#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given time (seconds, default 60).
# Prints executions, coverage and findings per target; findings land in build-fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$root/build-fuzz
"$root/scripts/setup.sh"
dpkg-query -W -f='${Status}' clang libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed' ||
  { [ "$(id -u)" -eq 0 ] && apt-get install -y -qq clang libclang-rt-14-dev >/dev/null || sudo apt-get install -y -qq clang libclang-rt-14-dev >/dev/null; }
cmake -S "$root" -B "$build" -DKESTRIN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_convert fuzz_reader >/dev/null
# Both targets run side by side, each on one core.
run_target() {
  local target=$1 corpus=$build/corpus/$1 findings=$build/findings/$1
  rm -rf "$findings"; mkdir -p "$corpus" "$findings"
  "$build/fuzz/fuzz_$target" "$corpus" "$root/fuzz/corpus/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=4096 -max_len=131072 -print_final_stats=1 -artifact_prefix="$findings/" \
    >"$build/fuzz_$target.log" 2>&1 || true
}
run_target reader & run_target convert & wait
for target in reader convert; do
  findings=$build/findings/$target
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$target.log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$build/fuzz_$target.log" | tail -1 | grep -o '[0-9]*' || echo 0)
  found=$(find "$findings" -type f | wc -l)
  echo "fuzz_$target: ${seconds}s, $execs executions, coverage $cov edges, $found findings"
done
