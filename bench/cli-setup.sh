# Sourced by the benchmarks of tabulix-cli. bench_setup NAME [INPUT] sets
# here, root, input (default: the 2-million-case survey file of make-data.sh),
# cli (CLI, or the Release build in build-rel/, made here when CLI is not
# given) and repeat (REPEAT, default 1), and stops with a message when the
# input or the program is missing.
bench_setup() {
  local name=$1
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  root="$(dirname "$here")"
  input="${2:-$here/out/survey-2000000.sav}"
  cli="${CLI:-$root/build-rel/tabulix-cli}"
  repeat="${REPEAT:-1}"
  [[ -f "$input" ]] || { echo "$name: no input $input (run bench/make-data.sh 2000000)" >&2; exit 1; }
  if [[ -z "${CLI:-}" ]]; then
    cmake -S "$root" -B "$root/build-rel" -DCMAKE_BUILD_TYPE=Release -DTABULIX_GUI=OFF -DTABULIX_TESTS=OFF >/dev/null
    cmake --build "$root/build-rel" -j"$(nproc)" --target tabulix-cli >/dev/null
  fi
  [[ -x "$cli" ]] || { echo "$name: no tabulix-cli at $cli" >&2; exit 1; }
}
