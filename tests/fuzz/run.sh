#!/usr/bin/env bash
# Fuzzes the reader and the writers with libFuzzer under ASan and UBSan.
# Usage: tests/fuzz/run.sh [SECONDS] [JOBS]   (defaults: 600 s, 2 jobs)
# New crashes land in tests/fuzz/artifacts/; copy each into
# tests/fuzz/regressions/ once fixed so the ordinary tests keep running it.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
jobs=${2:-2}
command -v clang++ >/dev/null || bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTABULIX_FUZZ=ON -DTABULIX_GUI=OFF -DTABULIX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz-sav >/dev/null
work=tests/fuzz/corpus-work
mkdir -p "$work" tests/fuzz/artifacts
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
# Seeds: the shared corpus, our sample, and the regression inputs.
find ../shared/corpus/public samples tests/fuzz/regressions -type f \( -name '*.sav' -o -name '*.zsav' -o -name '*.bin' \) \
  -size -64k 2>/dev/null | while read -r f; do cp "$f" "$seeds/$(echo "$f" | md5sum | cut -c1-12)"; done
# A smaller quarantine keeps ASan's own memory well below the RSS limit.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd tests/fuzz  # libFuzzer writes its per-job logs into the current folder
../../build-fuzz/tests/fuzz/fuzz-sav -rss_limit_mb=512 -timeout=10 -max_len=65536 -max_total_time="$seconds" \
  -jobs="$jobs" -workers="$jobs" -artifact_prefix=artifacts/ -print_final_stats=1 \
  corpus-work "$seeds" 2>&1 | tee last-run.log | grep -E 'stat::|ERROR|SUMMARY|Done|crash|leak|timeout|oom' || true
