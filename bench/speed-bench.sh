#!/usr/bin/env bash
# Every speed figure of the reader and the export in one run, side by side
# with cat, cp, readstat and pspp-convert on the same files, and with the
# same programs built from an earlier commit (BASE), so that a busy machine
# slows both sides alike.
#
#   bash bench/speed-bench.sh                        # 2 million cases
#   ROUNDS=5 BASE=b52e373 BIG=20000000 bash bench/speed-bench.sh
#
# ROUNDS: rounds of the fast commands, run alternating (cat, cp, this build,
# BASE...), the median counts, and of the reader's ReadAll; readstat and
# pspp-convert run SLOW_ROUNDS times (default 1). BIG: case count of a compressed file (made with FORMS=sav by
# make-data.sh, not kept under version control) on which only the index
# figures are taken. Wall and CPU seconds come from /usr/bin/time.
# VIEWER=0 leaves out the viewer's figures (viewer-bench.sh on the same files,
# and NARROW's file, see there), which are taken after the rest whenever Xvfb
# and xdotool are installed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
n="${CASES:-2000000}"
rounds="${ROUNDS:-5}"
slow_rounds="${SLOW_ROUNDS:-1}"
base="${BASE:-}"
big="${BIG:-}"
out="$here/out"

bash "$here/make-data.sh" "$n" >/dev/null
[[ -z "$big" ]] || FORMS=sav bash "$here/make-data.sh" "$big" >/dev/null

build() {  # build SOURCE BUILD-DIR
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULIX_GUI=OFF -DTABULIX_TESTS=OFF >/dev/null
  nice -n 10 ninja -C "$2" -j2 tabulix-cli reader-bench >/dev/null
}
build "$root" "$root/build-rel"
new="$root/build-rel"
if [[ -n "$base" ]]; then
  # The earlier engine with this bench program, so both print the same figures.
  src="$out/base-$base"
  if [[ ! -d "$src" ]]; then
    mkdir -p "$src"
    git -C "$root" archive "$base" | tar -x -C "$src"
  fi
  cp "$root/bench/ReaderBench.cpp" "$src/bench/ReaderBench.cpp"
  build "$src" "$src/build-rel"
  old="$src/build-rel"
fi

sav="$out/survey-$n.sav"; zsav="$out/survey-$n.zsav"; raw="$out/survey-$n-uncompressed.sav"
scratch="$(mktemp -d "$out/speed.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

declare -A wall cpu
names=()
# run NAME COMMAND...: one timed run, appended to NAME's list.
run() {
  local name="$1"; shift
  [[ -v "wall[$name]" ]] || names+=("$name")
  rm -f "$scratch"/out.*
  /usr/bin/time -f '%e %U %S' -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" ||
    { echo "speed-bench.sh: $name failed" >&2; cat "$scratch/err" >&2; exit 1; }
  read -r e u s <"$scratch/time"
  wall[$name]="${wall[$name]:-} $e"
  cpu[$name]="${cpu[$name]:-} $(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')"
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

for f in "$raw" "$sav" "$zsav"; do cat "$f" >/dev/null; done
echo "load before: $(uptime)"
for ((r = 0; r < rounds; r++)); do
  for kind in sav zsav; do
    f="$sav"; [[ "$kind" == sav ]] || f="$zsav"
    run "cat $kind" cat "$f"
    run "cp $kind" cp "$f" "$scratch/out.copy"
    run "tab $kind" "$new/tabulix-cli" export "$f" --format tab --data "$scratch/out.tab"
    [[ -z "$base" ]] || run "tab $kind BASE" "$old/tabulix-cli" export "$f" --format tab --data "$scratch/out.tab"
    # Numbers as the grid shows them, and in full (tab options of their own).
    run "shown $kind" "$new/tabulix-cli" export "$f" --format tab --as-shown --data "$scratch/out.tab"
    run "full $kind" "$new/tabulix-cli" export "$f" --format tab --full-precision --data "$scratch/out.tab"
    run "csv $kind" "$new/tabulix-cli" export "$f" --format csv --separator , --data "$scratch/out.csv"
    [[ -z "$base" ]] || run "csv $kind BASE" "$old/tabulix-cli" export "$f" --format csv --separator , --data "$scratch/out.csv"
  done
done
for ((r = 0; r < slow_rounds; r++)); do
  run "readstat sav" readstat "$sav" "$scratch/out.csv"
  run "pspp-convert sav" pspp-convert "$sav" "$scratch/out.csv"
done
echo "load after:  $(uptime)"

echo
echo "export of $n cases, median of $rounds alternating rounds ($slow_rounds for readstat and pspp-convert)"
printf '%-18s %8s %8s %11s %8s %8s %11s\n' command wall-s cpu-s "M cases/s" "x cp" "cpu x cp" "readstat/x"
for name in "${names[@]}"; do
  w=$(echo "${wall[$name]}" | median); c=$(echo "${cpu[$name]}" | median)
  kind="${name#* }"; kind="${kind%% *}"
  cpw=$(echo "${wall[cp $kind]}" | median); cpc=$(echo "${cpu[cp $kind]}" | median)
  rs=$(echo "${wall[readstat sav]}" | median)
  awk -v n="$name" -v w="$w" -v c="$c" -v cases="$n" -v cpw="$cpw" -v cpc="$cpc" -v rs="$rs" 'BEGIN {
    printf "%-18s %8.3f %8.3f %11.2f %8.2f %8.2f %11.1f\n", n, w, c, cases / w / 1e6, w / cpw, c / (cpc > 0 ? cpc : 0.01), rs / w }'
done

echo
echo "reader (bench/ReaderBench.cpp), alternating; ReadAll and packed: median of $rounds runs"
for f in "$raw" "$sav" "$zsav" ${big:+"$out/survey-$big.sav"}; do
  extra=(--rounds "$rounds")
  [[ "$f" != *"-$big.sav" || -z "$big" ]] || extra=(--no-readall)
  "$new/reader-bench" "$f" "${extra[@]}" | sed 's/^/new  /'
  [[ -z "$base" ]] || "$old/reader-bench" "$f" "${extra[@]}" | sed 's/^/BASE /'
done

if [[ "${VIEWER:-1}" != 0 ]] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  echo
  echo "viewer (bench/viewer-bench.sh)"
  BIG="$big" CASES="$n" bash "$here/viewer-bench.sh"
fi
