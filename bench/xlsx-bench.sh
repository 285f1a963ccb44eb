#!/usr/bin/env bash
# Excel workbook export beside our CSV export and beside what a user would do
# otherwise (our CSV through openpyxl's write-only mode, bench/csv-to-xlsx.py),
# on the survey files of make-data.sh: wall and CPU seconds and peak memory
# (maximum resident set) from /usr/bin/time -v.
#
#   bash bench/xlsx-bench.sh                  # 200000 cases
#   CASES="200000 2000000" bash bench/xlsx-bench.sh
#
# ROUNDS (default 3): alternating rounds of our two exports, the median
# counts; the Python script runs once (PYTHON_ROUNDS), PYTHON=0 leaves it out.
# PYTHON_BIN: an interpreter with openpyxl (default: the first of python3 and
# /usr/bin/python3 that imports it). BASELINE_CLI: another build's tabulix-cli
# (an earlier commit) whose xlsx export runs in the same rounds, "xlsx-base".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
cases="${CASES:-200000}"
rounds="${ROUNDS:-3}"
python_rounds="${PYTHON_ROUNDS:-1}"
out="$here/out"

py="${PYTHON_BIN:-}"
if [[ -z "$py" && "${PYTHON:-1}" != 0 ]]; then
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import openpyxl' 2>/dev/null; then py="$candidate"; break; fi
  done
  [[ -n "$py" ]] || echo "xlsx-bench.sh: no python with openpyxl; its figures are left out" >&2
fi

cmake -S "$root" -B "$root/build-rel" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULIX_GUI=OFF -DTABULIX_TESTS=OFF >/dev/null
nice -n 10 ninja -C "$root/build-rel" -j2 tabulix-cli >/dev/null
cli="$root/build-rel/tabulix-cli"

scratch="$(mktemp -d "$out/xlsx.XXXXXX" 2>/dev/null || { mkdir -p "$out"; mktemp -d "$out/xlsx.XXXXXX"; })"
trap 'rm -rf "$scratch"' EXIT

declare -A wall cpu rss size
names=()
# run NAME COMMAND...: one timed run, appended to NAME's lists.
run() {
  local name="$1"; shift
  [[ -v "wall[$name]" ]] || names+=("$name")
  /usr/bin/time -v -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" ||
    { echo "xlsx-bench.sh: $name failed" >&2; cat "$scratch/err" >&2; exit 1; }
  local e u s m
  e=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$scratch/time")
  u=$(awk -F': ' '/User time/ { print $2 }' "$scratch/time")
  s=$(awk -F': ' '/System time/ { print $2 }' "$scratch/time")
  m=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time")
  wall[$name]="${wall[$name]:-} $e"
  cpu[$name]="${cpu[$name]:-} $(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')"
  rss[$name]="${rss[$name]:-} $m"
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
largest() { tr ' ' '\n' | grep . | sort -g | tail -1; }

for n in $cases; do
  bash "$here/make-data.sh" "$n" >/dev/null
  sav="$out/survey-$n.sav"
  cat "$sav" >/dev/null
  echo "load before $n: $(uptime)"
  for ((r = 0; r < rounds; r++)); do
    run "csv $n" "$cli" export "$sav" --format csv --separator , --data "$scratch/out.csv"
    run "xlsx $n" "$cli" export "$sav" --format xlsx --data "$scratch/out.xlsx"
    if [[ -n "${BASELINE_CLI:-}" ]]; then
      run "xlsx-base $n" "$BASELINE_CLI" export "$sav" --format xlsx --data "$scratch/base.xlsx"
    fi
  done
  [[ -z "${BASELINE_CLI:-}" ]] || size["xlsx-base $n"]=$(stat -c %s "$scratch/base.xlsx")
  size["csv $n"]=$(stat -c %s "$scratch/out.csv")
  size["xlsx $n"]=$(stat -c %s "$scratch/out.xlsx")
  # The user's way starts from our CSV with every digit, in UTF-8.
  if [[ -n "$py" ]]; then
    "$cli" export "$sav" --format csv --separator , --full-precision --utf8 --data "$scratch/full.csv"
    for ((r = 0; r < python_rounds; r++)); do
      run "openpyxl $n" "$py" "$here/csv-to-xlsx.py" "$scratch/full.csv" "$scratch/py.xlsx"
    done
    size["openpyxl $n"]=$(stat -c %s "$scratch/py.xlsx")
  fi
  echo "load after $n:  $(uptime)"
done

echo
echo "xlsx export, median of $rounds alternating rounds ($python_rounds for openpyxl); peak RSS the largest"
printf '%-18s %9s %9s %10s %12s %11s %11s\n' command wall-s cpu-s peak-MB output-MB "x csv wall" "openpyxl/x"
for name in "${names[@]}"; do
  n="${name##* }"
  w=$(echo "${wall[$name]}" | median); c=$(echo "${cpu[$name]}" | median); m=$(echo "${rss[$name]}" | largest)
  cw=$(echo "${wall[csv $n]}" | median)
  pw=""; [[ ! -v "wall[openpyxl $n]" ]] || pw=$(echo "${wall[openpyxl $n]}" | median)
  awk -v name="$name" -v w="$w" -v c="$c" -v m="$m" -v sz="${size[$name]:-0}" -v cw="$cw" -v pw="$pw" 'BEGIN {
    printf "%-18s %9.2f %9.2f %10.1f %12.1f %11.2f %11s\n", name, w, c, m / 1024, sz / 1048576, w / cw,
           pw == "" ? "-" : sprintf("%.1f", pw / w) }'
done
