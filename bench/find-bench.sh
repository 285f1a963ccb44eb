#!/usr/bin/env bash
# Times finds that hit nothing in the generated survey file, through the
# engine as the find bar runs them, beside a plain export of the same file:
# over all variables and over one, a word and a number, shown texts and
# values, in file order and through a view order. Wall and CPU seconds (user
# + system: the machine has 2 cores); the document's indexing, done once when
# a window opens, is reported apart.
#
#   bash bench/find-bench.sh                        # bench/out/survey-2000000.sav
#   bash bench/find-bench.sh bench/out/survey-200000.sav
#   CLI=/path/to/tabulix-cli FINDBENCH=/path/to/find-bench REPEAT=3 bash bench/find-bench.sh
#
# Both programs default to the Release build in build-rel/ (made here when
# CLI is not given). Every command runs REPEAT times (default 1), the best
# wall time counts; a line per command is appended to bench/out/find-timings.tsv.
set -euo pipefail

source "$(dirname "$0")/cli-setup.sh"
bench_setup find-bench.sh "${1:-}"
finder="${FINDBENCH:-$root/build-rel/find-bench}"
if [[ -z "${FINDBENCH:-}" ]]; then
  cmake --build "$root/build-rel" -j"$(nproc)" --target find-bench >/dev/null
fi
[[ -x "$finder" ]] || { echo "find-bench.sh: no find-bench at $finder" >&2; exit 1; }

scratch="$(mktemp -d "$here/out/find-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cat "$input" >/dev/null
results="$here/out/find-timings.tsv"
[[ -f "$results" ]] || printf 'date\tfile\tcommand\twall_s\tcpu_s\n' >"$results"

best_of() {  # NAME WALL CPU: keeps the best wall time of the repeats
  local name="$1" wall="$2" cpu="$3"
  printf '%-44s %8s s wall %8s s CPU\n' "$name" "$wall" "$cpu"
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(basename "$input")" "$name" "$wall" "$cpu" >>"$results"
}

export_run() {
  local best="" cpu="" line
  for ((i = 0; i < repeat; i++)); do
    line=$( { TIMEFORMAT='%R %U %S'; time "$cli" export "$input" --data "$scratch/out.tab" >/dev/null 2>"$scratch/err"; } 2>&1 )
    read -r wall user sys <<<"$line"
    if [[ -z "$best" ]] || awk -v s="$wall" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best="$wall"; cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  best_of "plain export (tab)" "$best" "$cpu"
}

find_run() {  # NAME ARGS...
  local name="$1"; shift
  local best="" cpu="" out index=""
  for ((i = 0; i < repeat; i++)); do
    out=$("$finder" "$input" "$@") || { echo "find-bench.sh: $name failed" >&2; return 1; }
    read -r wall c found _ _ iw ic <<<"$out"
    [[ "$found" == none ]] || { echo "find-bench.sh: $name found something: $out" >&2; return 1; }
    index="$iw s wall $ic s CPU"
    if [[ -z "$best" ]] || awk -v s="$wall" -v b="$best" 'BEGIN { exit !(s < b) }'; then best="$wall"; cpu="$c"; fi
  done
  best_of "$name" "$best" "$cpu"
  last_index="$index"
}

echo "$(basename "$input"), $(nproc) cores, $cli, $finder"
export_run
find_run "find word, all variables" "Poznań"
echo "  (indexing when the window opens: $last_index)"
find_run "find number, all variables" "123456789"
find_run "find number as value, all variables" "123456789" --values
find_run "find number, INCOME" "123456789" --variable INCOME
find_run "find word, CITY" "Poznań" --variable CITY
find_run "find word, labels shown, all variables" "Poznań" --labels
find_run "find number, all variables, view order" "123456789" --view
