#!/usr/bin/env bash
# CPU time and peak memory of the converter, and optionally the viewer, on
# the hostile files of the tests (tests/support/HostileFiles.cpp): small files
# made to cost far more than their size says.
#
#   bash bench/hostile-bench.sh                # tabulix-cli info and export
#   VIEWER=1 bash bench/hostile-bench.sh       # and the viewer, 20 s on each (needs Xvfb)
#   CLI=/path/tabulix-cli APP=/path/tabulix bash bench/hostile-bench.sh
#
# The programs default to the Release build in build-rel-gui/. Each run is
# limited to 300 s and 3 GB of address space; a line per run gives its exit
# status, user + system CPU seconds and peak resident memory.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build-rel-gui"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULIX_TESTS=OFF >/dev/null
targets=(make-hostile-files)
[[ -n "${CLI:-}" ]] || targets+=(tabulix-cli)
[[ -n "${APP:-}" || -z "${VIEWER:-}" ]] || targets+=(tabulix)
nice -n 10 cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
cli="${CLI:-$build/tabulix-cli}"
app="${APP:-$build/tabulix}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$build/make-hostile-files" "$scratch" >/dev/null

# measure LABEL COMMAND...: one line of figures for the command.
measure() {
  local label="$1"
  shift
  local rc=0
  (ulimit -v 3000000; /usr/bin/time -f "%U %S %M" -o "$scratch/time" timeout -k 3 300 "$@" \
    >"$scratch/out" 2>"$scratch/err") || rc=$?
  read -r user sys kb < <(tail -1 "$scratch/time")
  printf "%-34s %-7s exit %-3s cpu %6.2f s  peak %7.1f MB\n" "$(basename "$file" .sav)" "$label" "$rc" \
    "$(echo "$user + $sys" | bc)" "$(echo "$kb / 1024" | bc -l)"
}

for file in "$scratch"/*.sav; do
  measure info "$cli" info "$file"
  measure export "$cli" export "$file" --data "$scratch/x.tab" --vars "$scratch/x.sps" --vars-format syntax
  if [[ -n "${VIEWER:-}" ]]; then
    display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    mkdir -p "$scratch/config" "$scratch/run"
    chmod 700 "$scratch/run"
    DISPLAY="$display" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run" \
      measure viewer timeout -k 3 20 "$app" "$file"
    kill "$xvfb"
  fi
done
