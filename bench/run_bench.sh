#!/usr/bin/env bash
# Throughput of KESTRIN on large simulated logs: a 24-hour all-systems log at 1 s and a 1-hour
# log at 10 Hz (generated once by krfsim and cached outside the repository), each converted to
# RINEX 3.05 and 4.01. For every run: input MB, the wall time and peak memory (from
# /usr/bin/time -v) of KESTRIN with -j 1 (one thread), -j 4 and its default threads, beside a
# floor command that only reads the input twice and writes as many bytes as KESTRIN wrote, and
# the three ratios KESTRIN / floor. The 24-hour log is also read xz- and zstd-compressed: input MB
# are then those of the log after decompression, and the floor decompresses it twice (xz -dc,
# zstd -dc). Then the 24-hour log with -z and with --crx -z (Compact RINEX inside gzip, every
# file) against the plain conversion: output size ratio and time ratio, with the CPU seconds of
# each run. Last, logs of 1, 6, 24 and 72 hours at 1 s: time should grow with the length and
# peak memory stay flat. In the first table each command runs BENCH_RUNS times (default 3) and its
# least wall time and largest peak memory are printed: on a shared machine other work only ever
# adds time, and the floor alone was seen to move by a third from one minute to the next.
#
#   bench/run_bench.sh            (cache in ${XDG_CACHE_HOME:-~/.cache}/kestrin-bench)
#   BENCH_RUNS=1 bench/run_bench.sh       (each command of the first table once)
#   KESTRIN_BENCH_CACHE=/big/disk bench/run_bench.sh
#   BENCH_LENGTHS=0 bench/run_bench.sh    (without the 1-72 hour table and its 2.5 GB of logs)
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
# The day log compressed, for the rows that read it directly (4 threads at most).
if [ ! -s "$day.xz" ]; then
  echo "compressing $day.xz"
  xz -T 4 -c "$day" > "$day.xz.part" && mv "$day.xz.part" "$day.xz"
fi
if [ ! -s "$day.zst" ]; then
  echo "compressing $day.zst"
  zstd -q -T4 -c "$day" > "$day.zst.part" && mv "$day.zst.part" "$day.zst"
fi
if [ ! -s "$hz" ]; then
  echo "generating $hz"
  "$build/tools/krfsim" -o "$hz.part" --duration 3600 --interval 0.1 --seed 2 && mv "$hz.part" "$hz"
fi

# Runs a command under /usr/bin/time -v; sets wall (s) and rss (MB).
# Each run starts with no dirty pages of the previous run's output still being written back.
measure() {
  local report
  sync
  report=$(mktemp)
  /usr/bin/time -v -o "$report" "$@" >/dev/null
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$report")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$report")
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$report")
  rm -f "$report"
}

# measure, BENCH_RUNS times: the least wall time and the largest peak memory of the runs, each
# started without the outputs of the one before (those of the last run are left).
best() {
  local runs=${BENCH_RUNS:-3} bestWall="" bestRss=0 i
  for ((i = 0; i < runs; i++)); do
    rm -f "$work"/bench.[0-9]* "$work"/bench.html "$work"/floor.out
    measure "$@"
    if [ -z "$bestWall" ] || awk -v a="$wall" -v b="$bestWall" 'BEGIN {exit !(a < b)}'; then bestWall=$wall; fi
    if awk -v a="$rss" -v b="$bestRss" 'BEGIN {exit !(a > b)}'; then bestRss=$rss; fi
  done
  wall=$bestWall rss=$bestRss
}

printf '%-22s %-5s %8s | %8s %7s | %8s %7s | %8s %7s %3s | %8s %7s | %6s %6s %6s\n' log version "input MB" "-j1 s" \
  "peak MB" "-j4 s" "peak MB" "-jN s" "peak MB" N "floor s" "peak MB" "-j1 x" "-j4 x" "-jN x"
threads=$(nproc)
[ "$threads" -gt 8 ] && threads=8
# Runs: log, RINEX version, extra options ("qc": the quality report as well).
runs=("$day 3.05 -" "$day 4.01 -" "$day 4.01 qc" "$day.xz 3.05 -" "$day.xz 4.01 -" "$day.zst 3.05 -"
      "$day.zst 4.01 -" "$hz 3.05 -" "$hz 4.01 -")
for run in "${runs[@]}"; do
  read -r log version extra <<<"$run"
  case "$log" in
    *.xz) ext=.xz reader="xz -dc" ;;
    *.zst) ext=.zst reader="zstd -q -dc" ;;
    *) ext="" reader=cat ;;
  esac
  size=$(stat -c %s "${log%"$ext"}")   # the log's own size, before compression
  mb=$(awk -v b="$size" 'BEGIN {printf "%.1f", b / 1e6}')
  {
    work=$(mktemp -d)
    ln -s "$log" "$work/bench.krf$ext"
    cat "$log" >/dev/null   # same page-cache state for every command
    cd "$work"
    options=()
    [ "$extra" = qc ] && options=(--qc bench.html)
    best "$build/KESTRIN" -f "bench.krf$ext" -rv "$version" -j 1 "${options[@]}"
    oneWall=$wall oneRss=$rss
    written=$(find "$work" -type f -printf '%s\n' | awk '{s += $1} END {printf "%.0f", s}')
    rm -f "$work"/bench.[0-9]* "$work"/bench.html
    best "$build/KESTRIN" -f "bench.krf$ext" -rv "$version" -j 4 "${options[@]}"
    fourWall=$wall fourRss=$rss
    rm -f "$work"/bench.[0-9]* "$work"/bench.html
    best "$build/KESTRIN" -f "bench.krf$ext" -rv "$version" "${options[@]}"
    manyWall=$wall manyRss=$rss
    rm -f "$work"/bench.[0-9]* "$work"/bench.html
    cd "$root"
    best sh -c '$4 "$1" >/dev/null; $4 "$1" >/dev/null; head -c "$2" /dev/zero >"$3"' floor "$log" "$written" \
      "$work/floor.out" "$reader"
    fWall=$wall fRss=$rss
    rm -rf "$work"
    label=$(basename "$log")
    [ "$extra" = qc ] && label="$label --qc"
    awk -v name="$label" -v v="$version" -v mb="$mb" -v ow="$oneWall" -v or="$oneRss" -v qw="$fourWall" \
        -v qr="$fourRss" -v mw="$manyWall" -v mr="$manyRss" -v n="$threads" -v fw="$fWall" -v fr="$fRss" \
      'BEGIN {
         fw = fw < 0.001 ? 0.001 : fw;
         printf "%-22s %-5s %8s | %8.2f %7s | %8.2f %7s | %8.2f %7s %3s | %8.2f %7s | %6.2f %6.2f %6.2f\n", name, v, mb, ow, or, qw, qr, mw, mr, n, fw, fr, ow / fw, qw / fw, mw / fw
       }'
  }
done

# Compressed output: the 24-hour log, plain against -z and --crx -z (deflate in blocks on up to 8
# threads per gzip stream at the default -j), wall and CPU (user + system) seconds.
printf '\n%-20s %-5s %10s %7s %7s | %-10s %10s %7s %7s | %7s %7s\n' log version "plain MB" "wall s" "cpu s" mode "packed MB" "wall s" "cpu s" "size x" "time x"
for version in 3.05; do
  work=$(mktemp -d)
  ln -s "$day" "$work/bench.krf"
  cat "$day" >/dev/null
  cd "$work"
  measure "$build/KESTRIN" -f bench.krf -rv "$version"
  pWall=$wall
  pCpu=$cpu
  pSize=$(find "$work" -type f -printf '%s\n' | awk '{s += $1} END {printf "%.0f", s}')
  rm -f "$work"/bench.[0-9]*
  for mode in "-z" "--crx -z"; do
    # shellcheck disable=SC2086
    measure "$build/KESTRIN" -f bench.krf -rv "$version" $mode
    cWall=$wall
    cCpu=$cpu
    cSize=$(find "$work" -type f -name '*.gz' -printf '%s\n' | awk '{s += $1} END {printf "%.0f", s}')
    rm -f "$work"/bench.[0-9]*
    awk -v name="$(basename "$day")" -v v="$version" -v ps="$pSize" -v pw="$pWall" -v pc="$pCpu" -v m="$mode" \
        -v cs="$cSize" -v cw="$cWall" -v cc="$cCpu" \
      'BEGIN {
         pw = pw < 0.001 ? 0.001 : pw; cs = cs < 1 ? 1 : cs;
         printf "%-20s %-5s %10.1f %7.2f %7.2f | %-10s %10.1f %7.2f %7.2f | %7.1f %7.2f\n", name, v, ps / 1e6, pw, pc, m, cs / 1e6, cw, cc, ps / cs, cw / pw
       }'
  done
  cd "$root"
  rm -rf "$work"
done

# Log length: time grows with it, peak memory stays flat (1 s, all systems, RINEX 3.05).
if [ "${BENCH_LENGTHS:-1}" != 0 ]; then
  printf '\n%-22s %8s | %8s %7s %8s | %8s %7s %8s\n' log "input MB" "-j1 s" "peak MB" "s/hour" "-jN s" "peak MB" "s/hour"
  for hours in 1 6 24 72; do
    log="$cache/length_${hours}h_1s_all_d2.krf"
    [ "$hours" = 24 ] && log=$day
    if [ ! -s "$log" ]; then
      echo "generating $log"
      # A smaller clock drift than the default keeps the 72-hour offset within krfsim's 1 ms.
      "$build/tools/krfsim" -o "$log.part" --duration $((hours * 3600)) --interval 1 --seed 3 --clock-drift 2e-9 &&
        mv "$log.part" "$log"
    fi
    mb=$(awk -v b="$(stat -c %s "$log")" 'BEGIN {printf "%.1f", b / 1e6}')
    work=$(mktemp -d)
    ln -s "$log" "$work/bench.krf"
    cat "$log" >/dev/null
    cd "$work"
    measure "$build/KESTRIN" -f bench.krf -rv 3.05 -j 1
    oneWall=$wall oneRss=$rss
    rm -f "$work"/bench.[0-9]*
    measure "$build/KESTRIN" -f bench.krf -rv 3.05
    manyWall=$wall manyRss=$rss
    cd "$root"
    rm -rf "$work"
    awk -v name="$(basename "$log")" -v mb="$mb" -v h="$hours" -v ow="$oneWall" -v or="$oneRss" -v mw="$manyWall" \
        -v mr="$manyRss" \
      'BEGIN { printf "%-22s %8s | %8.2f %7s %8.3f | %8.2f %7s %8.3f\n", name, mb, ow, or, ow / h, mw, mr, mw / h }'
  done
fi
