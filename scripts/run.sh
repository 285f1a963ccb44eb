#!/usr/bin/env bash
# Installs what is missing, builds a Release Tabulix in build/ and shows the
# bundled sample: in the viewer when a display is available, otherwise with
# the headless converter (file facts, then the first cases as CSV).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTABULIX_TESTS=OFF -DTABULIX_GUI=ON -DTABULIX_SANITIZE=OFF
cmake --build build -j"$(nproc)"

sample=samples/sample.sav

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] && [[ -x build/tabulix ]]; then
  exec build/tabulix "$sample"
fi

echo "No display (or no viewer built): showing $sample with tabulix-cli."
build/tabulix-cli info "$sample"
echo
# head closes the pipe after 20 lines; a converter stopped by SIGPIPE then
# is not a failure.
set +o pipefail
build/tabulix-cli export "$sample" --data - --format csv | head -20
status=${PIPESTATUS[0]}
set -o pipefail
if [[ $status -ne 0 && $status -ne 141 ]]; then
  echo "run.sh: tabulix-cli export failed (exit $status)" >&2
  exit "$status"
fi
