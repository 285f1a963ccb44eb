#!/usr/bin/env bash
# Times the data window's sort and filter on the generated survey file: the
# engine path the window runs on its worker thread (one scan through
# TPLIXCaseScan over the window's index, on two threads, OrderCases, strings
# by the locale's collation), beside a plain export of the same file with
# tabulix-cli. Wall and CPU seconds (user + system, all threads: the machine
# has 2 cores, so CPU may exceed wall). The window's index of the file is
# made when it opens and is not timed.
#
#   bash bench/view-bench.sh                         # bench/out/survey-2000000.sav
#   bash bench/view-bench.sh bench/out/survey-200000.sav
#   CLI=/path/to/tabulix-cli VIEW_BENCH=/path/to/view-bench REPEAT=3 bash bench/view-bench.sh
#
# view-bench defaults to the Release build in build-rel-view/ (with Qt, for
# the collator; made here when VIEW_BENCH is not given). Every command runs
# REPEAT times (default 1), the best wall time counts; a line per command is
# appended to bench/out/view-timings.tsv.
set -euo pipefail

source "$(dirname "$0")/cli-setup.sh"
bench_setup view-bench.sh "${1:-}"

view="${VIEW_BENCH:-$root/build-rel-view/view-bench}"
if [[ -z "${VIEW_BENCH:-}" ]]; then
  cmake -S "$root" -B "$root/build-rel-view" -DCMAKE_BUILD_TYPE=Release -DTABULIX_TESTS=OFF >/dev/null
  cmake --build "$root/build-rel-view" -j"$(nproc)" --target view-bench >/dev/null
fi
[[ -x "$view" ]] || { echo "view-bench.sh: no view-bench at $view" >&2; exit 1; }

scratch="$(mktemp -d "$here/out/view-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cat "$input" >/dev/null

# keep NAME WALL CPU ROWS: the best of the repeats so far.
best="" cpu="" rows=""
keep() {
  if [[ -z "$best" ]] || awk -v s="$1" -v b="$best" 'BEGIN { exit !(s < b) }'; then best="$1"; cpu="$2"; rows="$3"; fi
}
report() {
  printf '%-34s %8s s wall %8s s CPU %10s cases\n' "$1" "$best" "$cpu" "$rows"
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(basename "$input")" "$1" "$best" "$cpu" \
    >>"$here/out/view-timings.tsv"
  best="" cpu="" rows=""
}

# The whole file exported, for scale: every case decoded and written.
plain() {
  local line
  for ((i = 0; i < repeat; i++)); do
    line=$( { TIMEFORMAT='%R %U %S'; time "$cli" export "$input" --data "$scratch/out.tab" >/dev/null 2>&1; } 2>&1 )
    read -r wall user sys <<<"$line"
    keep "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" "$(($(wc -l <"$scratch/out.tab") - 1))"
  done
  report "plain export (tabulix-cli)"
}

# run NAME MODE ARGS...: view-bench prints its own wall, CPU and case count.
run() {
  local name="$1"; shift
  for ((i = 0; i < repeat; i++)); do
    read -r wall c n < <("$view" "$input" "$@")
    keep "$wall" "$c" "$n"
  done
  report "$name"
}

echo "$(basename "$input"), $(nproc) cores, $view"
plain
run "sort: INCOME" sort INCOME
run "sort: INCOME descending" sort INCOME:desc
run "sort: CITY (locale)" sort CITY
run "filter: AGE >= 60 and SEX = 2" filter "AGE >= 60 and SEX = 2"
run "filter + sort by INCOME desc" both "AGE >= 60 and SEX = 2" INCOME:desc
