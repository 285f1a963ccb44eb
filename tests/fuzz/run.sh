#!/usr/bin/env bash
# Fuzzes the engine with libFuzzer under ASan and UBSan, one target or all:
#   sav         the whole path a user's file takes (reader and writers)
#   dictionary  the dictionary reader alone, seeded with the corpus's dictionaries
#   cases       the case decoder alone under a fixed dictionary, seeded with its cases
#   por         the portable-file reader, seeded with the .por files of tests/spss/portable
#               (and, with pspp installed, the corpus written as .por by make-por.sh)
# Usage: tests/fuzz/run.sh [TARGET|all] [SECONDS] [JOBS]   (defaults: sav, 600 s, 2 jobs;
# "all" runs the four side by side with JOBS each). A number first means
# the whole path for that many seconds.
# New crashes land in tests/fuzz/artifacts/TARGET/; once fixed, copy each
# into tests/fuzz/regressions/ (the whole path), regressions/dictionary/,
# regressions/cases/ or regressions/por/, so the ordinary tests keep running it. The CPU time of
# a run is in tests/fuzz/runs/TARGET/time.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
target=sav
if [[ $# -gt 0 && ! $1 =~ ^[0-9]+$ ]]; then target=$1; shift; fi
seconds=${1:-600}
jobs=${2:-2}
case $target in
  sav|dictionary|cases|por|all) ;;
  *) echo "run.sh: unknown target $target (sav, dictionary, cases, por or all)" >&2; exit 2 ;;
esac
command -v clang++ >/dev/null || bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTABULIX_FUZZ=ON -DTABULIX_GUI=OFF -DTABULIX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz-sav fuzz-dictionary fuzz-cases fuzz-por fuzz-seeds >/dev/null
root=$PWD
# A smaller quarantine keeps ASan's own memory well below the RSS limit.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

fuzz() {
  local name=$1 run=tests/fuzz/runs/$1
  local work=tests/fuzz/corpus-work/$name seeds=$run/seeds
  rm -rf "$seeds"
  mkdir -p "$work" "$seeds" "tests/fuzz/artifacts/$name"
  case $name in
    sav)
      # The shared corpus, our sample, and the regression inputs.
      find ../shared/corpus/public samples tests/fuzz/regressions -type f \
        \( -name '*.sav' -o -name '*.zsav' -o -name '*.por' -o -name '*.bin' \) -size -64k 2>/dev/null || true ;;
    dictionary)
      find ../shared/corpus/public samples -type f \( -name '*.sav' -o -name '*.zsav' \) -print0 2>/dev/null |
        xargs -0 build-fuzz/tests/fuzz/fuzz-seeds dictionary "$seeds" >/dev/null
      find tests/fuzz/regressions/dictionary -type f 2>/dev/null || true ;;
    cases)
      build-fuzz/tests/fuzz/fuzz-seeds cases "$seeds" >/dev/null
      find tests/fuzz/regressions/cases -type f 2>/dev/null || true ;;
    por)
      rm -rf "$run/made" && tests/spss/portable/make-por.sh ../shared/corpus/public "$run/made" 2>/dev/null || true
      find tests/spss/portable "$run/made" -name '*.por' -size -64k -print0 2>/dev/null |
        xargs -0 build-fuzz/tests/fuzz/fuzz-seeds por "$seeds" >/dev/null
      find tests/fuzz/regressions/por -type f 2>/dev/null || true ;;
  esac | sort -u | while read -r f; do cp "$f" "$seeds/$(echo "$f" | md5sum | cut -c1-12)"; done
  # Fork mode goes on after a crash, so one run finds more than its first fault.
  (cd "$run" && /usr/bin/time -v -o time.txt "$root/build-fuzz/tests/fuzz/fuzz-$name" -rss_limit_mb=512 -timeout=10 \
     -max_len=65536 -max_total_time="$seconds" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
     -artifact_prefix="$root/tests/fuzz/artifacts/$name/" -print_final_stats=1 \
     "$root/$work" seeds >last-run.log 2>&1 || true)
  echo "== $name: $(grep -E '^#[0-9]+: cov' "$run/last-run.log" | tail -n 1)"
  echo "   CPU $(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u + s}' "$run/time.txt") s;" \
    "inputs kept: $(ls "$root/$work" | wc -l); faults: $(ls "tests/fuzz/artifacts/$name" | wc -l)"
  grep -hE 'ERROR: |SUMMARY: ' "$run/last-run.log" | sort | uniq -c || true
}

if [[ $target == all ]]; then
  for t in sav dictionary cases por; do fuzz "$t" & done
  wait
else
  fuzz "$target"
fi
