#!/usr/bin/env bash
# Throughput of KESTRIN on large simulated logs: a 24-hour all-systems log at 1 s and a 1-hour
# log at 10 Hz (generated once by krfsim and cached outside the repository), each converted to
# RINEX 3.05 and 4.01. For every run: input MB/s, wall time and peak memory (from
# /usr/bin/time -v), beside the same figures for a floor command that only reads the input
# twice and writes as many bytes as KESTRIN wrote, and the ratio KESTRIN / floor. Then the
# 24-hour log with --crx -z (Compact RINEX inside gzip, every file) against the plain
# conversion: output size ratio and time ratio (target: within 1.3x of the plain time).
#
#   bench/run_bench.sh            (cache in ${XDG_CACHE_HOME:-~/.cache}/kestrin-bench)
#   KESTRIN_BENCH_CACHE=/big/disk bench/run_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cache=${KESTRIN_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrin-bench}

if [ ! -x /usr/bin/time ]; then
  echo "run_bench: /usr/bin/time is needed (Debian package time)" >&2
  exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target KESTRIN krfsim >/dev/null
mkdir -p "$cache"

# The logs: made once for a given krfsim (its options are in the file names).
day="$cache/day_1s_all.krf"
hz="$cache/hour_10hz_all.krf"
if [ ! -s "$day" ]; then
  echo "generating $day"
  "$build/tools/krfsim" -o "$day.part" --duration 86400 --interval 1 --seed 1 && mv "$day.part" "$day"
fi
if [ ! -s "$hz" ]; then
  echo "generating $hz"
  "$build/tools/krfsim" -o "$hz.part" --duration 3600 --interval 0.1 --seed 2 && mv "$hz.part" "$hz"
fi

# Runs a command under /usr/bin/time -v; sets wall (s) and rss (MB).
measure() {
  local report
  report=$(mktemp)
  /usr/bin/time -v -o "$report" "$@" >/dev/null
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$report")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$report")
  rm -f "$report"
}

printf '%-25s %-5s %9s %9s %8s %9s | %9s %8s %9s | %6s\n' log version "input MB" "MB/s" "wall s" "peak MB" \
  "floor MB/s" "wall s" "peak MB" ratio
# Runs: log, RINEX version, extra options ("qc": the quality report as well).
runs=("$day 3.05 -" "$day 4.01 -" "$day 4.01 qc" "$hz 3.05 -" "$hz 4.01 -")
for run in "${runs[@]}"; do
  read -r log version extra <<<"$run"
  size=$(stat -c %s "$log")
  mb=$(awk -v b="$size" 'BEGIN {printf "%.1f", b / 1e6}')
  {
    work=$(mktemp -d)
    ln -s "$log" "$work/bench.krf"
    cat "$log" >/dev/null   # same page-cache state for both commands
    cd "$work"
    options=()
    [ "$extra" = qc ] && options=(--qc bench.html)
    measure "$build/KESTRIN" -f bench.krf -rv "$version" "${options[@]}"
    cd "$root"
    kWall=$wall kRss=$rss
    written=$(find "$work" -type f -printf '%s\n' | awk '{s += $1} END {printf "%.0f", s}')
    rm -f "$work"/bench.[0-9]* "$work"/bench.html
    measure sh -c 'cat "$1" >/dev/null; cat "$1" >/dev/null; head -c "$2" /dev/zero >"$3"' floor "$log" "$written" "$work/floor.out"
    fWall=$wall fRss=$rss
    rm -rf "$work"
    label=$(basename "$log")
    [ "$extra" = qc ] && label="$label --qc"
    awk -v name="$label" -v v="$version" -v mb="$mb" -v kw="$kWall" -v kr="$kRss" -v fw="$fWall" -v fr="$fRss" \
      'BEGIN {
         kw = kw < 0.001 ? 0.001 : kw; fw = fw < 0.001 ? 0.001 : fw;
         printf "%-25s %-5s %9s %9.1f %8.2f %9s | %9.1f %8.2f %9s | %6.2f\n", name, v, mb, mb / kw, kw, kr, mb / fw, fw, fr, kw / fw
       }'
  }
done

# Compressed output: the 24-hour log, plain against --crx -z, both single-threaded.
printf '\n%-20s %-5s %12s %8s | %12s %8s | %8s %8s\n' log version "plain MB" "wall s" "crx.gz MB" "wall s" "size x" "time x"
for version in 3.05; do
  work=$(mktemp -d)
  ln -s "$day" "$work/bench.krf"
  cat "$day" >/dev/null
  cd "$work"
  measure "$build/KESTRIN" -f bench.krf -rv "$version"
  pWall=$wall
  pSize=$(find "$work" -type f -printf '%s\n' | awk '{s += $1} END {printf "%.0f", s}')
  rm -f "$work"/bench.[0-9]*
  measure "$build/KESTRIN" -f bench.krf -rv "$version" --crx -z
  cWall=$wall
  cSize=$(find "$work" -type f -name '*.gz' -printf '%s\n' | awk '{s += $1} END {printf "%.0f", s}')
  cd "$root"
  rm -rf "$work"
  awk -v name="$(basename "$day")" -v v="$version" -v ps="$pSize" -v pw="$pWall" -v cs="$cSize" -v cw="$cWall" \
    'BEGIN {
       pw = pw < 0.001 ? 0.001 : pw; cs = cs < 1 ? 1 : cs;
       printf "%-20s %-5s %12.1f %8.2f | %12.1f %8.2f | %8.1f %8.2f\n", name, v, ps / 1e6, pw, cs / 1e6, cw, ps / cs, cw / pw
     }'
done
