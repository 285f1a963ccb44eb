#!/usr/bin/env bash
# Times exporting a part of the generated survey file beside a plain export of
# the whole of it: a filter with two conditions, a sort by a number, a sort by
# a string, and the three together with five variables. Wall and CPU seconds
# (user + system: the machine has 2 cores and decoding runs ahead on one).
#
#   bash bench/subset-bench.sh                         # bench/out/survey-2000000.sav
#   bash bench/subset-bench.sh bench/out/survey-200000.sav
#   CLI=/path/to/tabulix-cli REPEAT=3 bash bench/subset-bench.sh
#
# tabulix-cli defaults to the Release build in build-rel/ (made here when CLI
# is not given). Every command runs REPEAT times (default 1), the best wall
# time counts; a line per command is appended to bench/out/subset-timings.tsv.
set -euo pipefail

source "$(dirname "$0")/cli-setup.sh"
bench_setup subset-bench.sh "${1:-}"

scratch="$(mktemp -d "$here/out/subset-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cat "$input" >/dev/null

# run NAME ARGS...: tabulix-cli export INPUT ARGS..., REPEAT times; prints
# the best wall time with its CPU time and the rows written.
run() {
  local name="$1"; shift
  local best="" cpu="" line
  for ((i = 0; i < repeat; i++)); do
    rm -f "$scratch/out.tab"
    line=$( { TIMEFORMAT='%R %U %S'; time "$cli" export "$input" --data "$scratch/out.tab" "$@" \
                >"$scratch/stdout.log" 2>"$scratch/stderr.log"; } 2>&1 ) || {
      echo "subset-bench.sh: $name failed:" >&2; cat "$scratch/stderr.log" >&2; return 1; }
    read -r wall user sys <<<"$line"
    if [[ -z "$best" ]] || awk -v s="$wall" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best="$wall"
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  local rows
  rows=$(($(wc -l <"$scratch/out.tab") - 1))
  printf '%-34s %8s s wall %8s s CPU %10s rows\n' "$name" "$best" "$cpu" "$rows"
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(basename "$input")" "$name" "$best" "$cpu" \
    >>"$here/out/subset-timings.tsv"
}

echo "$(basename "$input"), $(nproc) cores, $cli"
run "plain export"
run "filter: AGE >= 60 and SEX = 2" --where "AGE >= 60 and SEX = 2"
run "sort: INCOME descending" --sort INCOME:desc
run "sort: CITY" --sort CITY
run "filter + sort + 5 variables" --where "AGE >= 60 and SEX = 2" --sort INCOME:desc,CITY \
  --variables ID,AGE,SEX,CITY,INCOME
