#!/usr/bin/env bash
# Times the export of one generated system file side by side:
#   tabulix-cli export to tab and to csv, readstat, pspp-convert, and cp.
#
#   bash bench/export-bench.sh                         # bench/out/survey-2000000.sav
#   bash bench/export-bench.sh bench/out/survey-200000.sav
#   CLI=/path/to/tabulix-cli REPEAT=3 bash bench/export-bench.sh
#
# tabulix-cli defaults to the Release build in build-rel/ (configure it with
#   cmake -B build-rel -DCMAKE_BUILD_TYPE=Release -DTABULIX_GUI=OFF).
# Every command runs REPEAT times (default 1) and its best time counts. The
# input is read once beforehand so that every command finds it in the page
# cache. Outputs go to a scratch folder under bench/out/ that is removed at the
# end; a line per command is appended to bench/out/export-timings.tsv.
set -euo pipefail

source "$(dirname "$0")/cli-setup.sh"
bench_setup export-bench.sh "${1:-}"

scratch="$(mktemp -d "$here/out/export-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

cat "$input" >/dev/null

now() { date +%s.%N; }

# best_time NAME COMMAND...: runs the command REPEAT times, prints the best seconds.
declare -A best
order=()
run() {
  local name="$1"; shift
  local b=""
  for ((i = 0; i < repeat; i++)); do
    rm -f "$scratch"/out.* "$scratch"/copy.*
    local t0 t1 s
    t0=$(now)
    if ! "$@" >"$scratch/stdout.log" 2>"$scratch/stderr.log"; then
      echo "export-bench.sh: $name failed:" >&2
      cat "$scratch/stderr.log" >&2
      return 1
    fi
    t1=$(now)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z "$b" ]] || awk -v s="$s" -v b="$b" 'BEGIN { exit !(s < b) }'; then b="$s"; fi
  done
  best[$name]="$b"
  order+=("$name")
  printf '%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(basename "$input")" "$name" "$b" \
    >>"$here/out/export-timings.tsv"
}

run "cp" cp "$input" "$scratch/copy.sav"
run "tabulix-cli tab" "$cli" export "$input" --format tab --data "$scratch/out.tab"
run "tabulix-cli csv" "$cli" export "$input" --format csv --separator , --data "$scratch/out.csv"
run "tabulix-cli ascii" "$cli" export "$input" --format ascii --data "$scratch/out.asc"
if command -v readstat >/dev/null; then run "readstat csv" readstat "$input" "$scratch/out.csv"; fi
if command -v pspp-convert >/dev/null; then run "pspp-convert csv" pspp-convert "$input" "$scratch/out.csv"; fi

cases=$("$cli" info "$input" | awk -F': *' '/^Cases:/ { print $2 }')
echo
echo "input: $input ($(stat -c %s "$input") bytes, $cases cases), best of $repeat"
printf '%-20s %10s %14s %12s %14s\n' command seconds cases/s "x cp" "readstat / x"
for name in "${order[@]}"; do
  awk -v n="$name" -v s="${best[$name]}" -v cp="${best[cp]}" -v rs="${best[readstat csv]:-}" -v c="$cases" '
    BEGIN {
      ratio = rs == "" ? "-" : sprintf("%.1f", rs / s)
      printf "%-20s %10.2f %14.0f %12.1f %14s\n", n, s, c / s, s / cp, ratio
    }'
done
