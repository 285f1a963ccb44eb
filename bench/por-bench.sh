#!/usr/bin/env bash
# Reading and exporting portable files (.por), side by side with pspp-convert,
# readstat and cp on the same files: wall and CPU seconds of each.
#
#   bash bench/por-bench.sh                    # 200000 and 2000000 cases
#   bash bench/por-bench.sh 200000             # only these counts
#   CLI=/path/to/tabulix-cli bash bench/por-bench.sh
#
# The .por files are bench/out/survey-N.por, written by PSPP's EXPORT from
# bench/out/survey-N.sav (made by bench/make-data.sh when missing). tabulix-cli
# defaults to the Release build in build-rel/ (made here when CLI is not set).
# A line per command goes to bench/out/por-timings.tsv.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$here/out"
mkdir -p "$out"
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(200000 2000000)
cli="${CLI:-$root/build-rel/tabulix-cli}"
if [[ -z "${CLI:-}" ]]; then
  cmake -S "$root" -B "$root/build-rel" -DCMAKE_BUILD_TYPE=Release -DTABULIX_GUI=OFF -DTABULIX_TESTS=OFF >/dev/null
  cmake --build "$root/build-rel" -j"$(nproc)" --target tabulix-cli >/dev/null
fi
[[ -x "$cli" ]] || { echo "por-bench.sh: no tabulix-cli at $cli" >&2; exit 1; }
command -v pspp >/dev/null || { echo "por-bench.sh: pspp is needed to write the .por files" >&2; exit 1; }

scratch="$(mktemp -d "$out/por-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# run LABEL INPUT COMMAND...: one timed run; prints wall, user+sys CPU and the
# outcome. A command that writes scratch/out.* fails when it leaves none
# (readstat says "Error processing" and exits 0).
run() {
  local label="$1" input="$2"; shift 2
  rm -f "$scratch"/out.*
  local status=ok
  /usr/bin/time -f '%e %U %S' -o "$scratch/time" "$@" >"$scratch/stdout.log" 2>"$scratch/stderr.log" || status=failed
  if [[ $status == ok && "$*" == *"$scratch/out."* ]] && ! compgen -G "$scratch/out.*" >/dev/null; then
    status=failed
    cat "$scratch/stdout.log" >>"$scratch/stderr.log"
  fi
  read -r wall user sys <"$scratch/time" || true
  # time(1) writes its own line first when the command fails.
  [[ $status == ok ]] || read -r wall user sys < <(tail -n 1 "$scratch/time")
  local cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  local note=""
  [[ $status == ok ]] || note=$(grep -m1 -E 'Error|error' "$scratch/stderr.log" | cut -c1-70)
  printf '  %-34s %8s s wall %8s s CPU  %s %s\n' "$label" "$wall" "$cpu" "$status" "$note"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(basename "$input")" "$label" "$wall" "$cpu" \
    "$status" >>"$out/por-timings.tsv"
}

for n in "${counts[@]}"; do
  sav="$out/survey-$n.sav"
  por="$out/survey-$n.por"
  [[ -f "$sav" ]] || FORMS=sav bash "$here/make-data.sh" "$n" >/dev/null
  if [[ ! -f "$por" || "$sav" -nt "$por" ]]; then
    printf "GET FILE='%s'.\nEXPORT OUTFILE='%s'.\n" "$sav" "$por" >"$scratch/export.sps"
    pspp -O format=txt -o /dev/null "$scratch/export.sps"
  fi
  cat "$por" >/dev/null  # in the page cache for everyone
  echo "== $(basename "$por"): $n cases, $(du -h "$por" | cut -f1)"
  run "tabulix-cli info" "$por" "$cli" info "$por"
  run "tabulix-cli export csv" "$por" "$cli" export "$por" --data "$scratch/out.csv" --format csv
  run "tabulix-cli export tab" "$por" "$cli" export "$por" --data "$scratch/out.tab"
  run "pspp-convert csv" "$por" pspp-convert "$por" "$scratch/out.csv"
  if command -v readstat >/dev/null; then run "readstat csv" "$por" readstat "$por" "$scratch/out.csv"; fi
  run "cp" "$por" cp "$por" "$scratch/out.copy"
done
