#!/usr/bin/env bash
# Reader benchmark: BuildIndex, ReadAll and one-case ReadRange against `cat`
# on the generated survey files. Usage: bench/reader-bench.sh [CASES...]
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("${@:-200000 2000000}")
[ $# -gt 0 ] || sizes=(200000 2000000)
bash bench/make-data.sh "${sizes[@]}" >/dev/null
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTABULIX_GUI=OFF -DTABULIX_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target reader-bench >/dev/null
for n in "${sizes[@]}"; do
  for f in bench/out/survey-$n-uncompressed.sav bench/out/survey-$n.sav bench/out/survey-$n.zsav; do
    [ -f "$f" ] || continue
    cat "$f" > /dev/null  # warm the page cache for both sides
    start=$(date +%s.%N); cat "$f" > /dev/null; end=$(date +%s.%N)
    printf 'cat %-38s %7.3f s\n' "$(basename "$f")" "$(echo "$end - $start" | bc -l)"
    build-bench/reader-bench "$f"
  done
done
