#!/usr/bin/env bash
# Times frequencies and statistics of the generated survey file beside PSPP's
# FREQUENCIES on the same file: a category variable (EDU, 6 values, and Q1,
# 5 values, user-missing 9 and system-missing: 7 rows), whole numbers (AGE), a
# continuous one (INCOME, about 450,000 distinct values) and each weighted by
# WEIGHT.
#
#   bash bench/freq-bench.sh                        # bench/out/survey-2000000.sav
#   bash bench/freq-bench.sh bench/out/survey-200000.sav
#   CLI=/path/to/tabulix-cli REPEAT=3 bash bench/freq-bench.sh
#   BASE_CLI=/tmp/tabulix-cli-main INSTR=1 bash bench/freq-bench.sh
#
# BASE_CLI: a former build of tabulix-cli, timed beside on the same commands.
# INSTR=1: each tabulix-cli command's instructions as well (perf stat where
# the machine has hardware counters, else callgrind, about a minute a run): a
# measure that a loaded machine does not change.
#
# tabulix-cli defaults to the Release build in build-rel/ (made here when
# CLI is not given). Every command runs REPEAT times (default 1) and its best
# wall time counts, with the user + system CPU time of that run beside it
# (the machine has 2 cores). The input is read once beforehand so that every
# command finds it in the page cache. A line per command is appended to
# bench/out/freq-timings.tsv.
set -euo pipefail

source "$(dirname "$0")/cli-setup.sh"
bench_setup freq-bench.sh "${1:-}"
command -v pspp >/dev/null || { echo "freq-bench.sh: pspp not found" >&2; exit 1; }

scratch="$(mktemp -d "$here/out/freq-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cat "$input" >/dev/null

stats="/STATISTICS=MEAN STDDEV MINIMUM MAXIMUM MEDIAN /PERCENTILES=25 50 75 /ALGORITHM=COMPATIBLE"
pspp_syntax() {  # VARIABLES WEIGHTED(0|1)
  {
    echo "GET FILE='$input'."
    if [[ "$2" == 1 ]]; then echo "WEIGHT BY WEIGHT."; else echo "WEIGHT OFF."; fi
    # FORMAT=NOTABLE would leave out the table PSPP is timed for.
    echo "FREQUENCIES /VARIABLES=$1 $stats."
  } >"$scratch/freq.sps"
}

results="$here/out/freq-timings.tsv"
[[ -f "$results" ]] || printf 'date\tfile\tcommand\twall_s\tcpu_s\tmax_rss_kb\n' >"$results"

# instructions COMMAND...: the instructions the command runs, user space.
instructions() {
  local n
  n=$(perf stat -x, -e instructions:u "$@" 2>&1 >/dev/null | awk -F, '/instructions/ { print $1 }') || true
  if [[ ! "$n" =~ ^[0-9]+$ ]]; then
    n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/refs:/ { gsub(",", "", $NF); print $NF }')
  fi
  echo "${n:-?}"
}

# run NAME COMMAND...: the best of REPEAT runs, wall and CPU seconds and peak memory.
run() {
  local name="$1"; shift
  local best="" bestcpu="" bestrss=""
  for ((i = 0; i < repeat; i++)); do
    /usr/bin/time -f '%e %U %S %M' -o "$scratch/time" "$@" >"$scratch/out.txt" 2>"$scratch/err.txt" || {
      echo "freq-bench.sh: $name failed:" >&2
      cat "$scratch/err.txt" >&2
      return 1
    }
    read -r wall user sys rss <"$scratch/time"
    local cpu
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    if [[ -z "$best" ]] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best="$wall" bestcpu="$cpu" bestrss="$rss"
    fi
  done
  local instr=""
  if [[ "${INSTR:-0}" == 1 && "$name" != pspp* && "$name" != cp* ]]; then
    instr=" $(instructions "$@" | awk '{ if ($1 ~ /^[0-9]+$/) printf "%.3f G instr", $1 / 1e9; else print "? instr" }')"
  fi
  printf '%-50s %7.2f s wall %7.2f s CPU %8d KB%s\n' "$name" "$best" "$bestcpu" "$bestrss" "$instr"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$(basename "$input")" "$name" "$best" "$bestcpu" "$bestrss" >>"$results"
}

echo "$(basename "$input"): $(stat -L -c %s "$input") bytes"
for vars in "EDU Q1" "AGE" "INCOME"; do
  names="${vars// /,}"
  run "tabulix-cli freq $names --no-weight" "$cli" freq "$input" --variables "$names" --no-weight
  [[ -z "${BASE_CLI:-}" ]] || run "  former build" "$BASE_CLI" freq "$input" --variables "$names" --no-weight
  pspp_syntax "$vars" 0
  run "pspp FREQUENCIES $vars" pspp -O format=csv -o "$scratch/pspp.csv" "$scratch/freq.sps"
  run "tabulix-cli freq $names (weighted)" "$cli" freq "$input" --variables "$names" --weight-by WEIGHT
  [[ -z "${BASE_CLI:-}" ]] || run "  former build (weighted)" "$BASE_CLI" freq "$input" --variables "$names" --weight-by WEIGHT
  pspp_syntax "$vars" 1
  run "pspp FREQUENCIES $vars (weighted)" pspp -O format=csv -o "$scratch/pspp.csv" "$scratch/freq.sps"
done
run "cp (reading the file once)" cp "$input" "$scratch/copy.sav"
