#!/usr/bin/env bash
# The viewer on large files as a user meets it, under Xvfb: from the start of
# the program with the file to the first rows painted with their values, to
# the end of indexing; the peak memory of the program once it is indexed;
# the jump to the last row (Ctrl+End) until it is painted; and, in a second
# run, how long closing the window (Ctrl+F4) right after the first rows takes
# to stop the indexing ("-" when indexing was over before the key arrived).
#
#   bash bench/viewer-bench.sh                 # survey-2000000 .sav and .zsav
#   BIG=20000000 bash bench/viewer-bench.sh    # and the 20-million-case .sav
#   NARROW=140000000 bash bench/viewer-bench.sh  # and 140 million cases of one variable
#   bash bench/viewer-bench.sh FILE...
#
# The program says what it paints on standard error when TABULIX_TRACE is
# set (lines "tabulix-trace SECONDS EVENT"); times are taken from there.
# It runs with settings and instance socket of its own, so a running
# Tabulix is neither used nor disturbed. Needs Xvfb and xdotool.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$here/out"
n="${CASES:-2000000}"
big="${BIG:-}"

command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  { echo "viewer-bench.sh: needs Xvfb and xdotool (apt-get install xvfb xdotool)" >&2; exit 1; }

if [[ $# -eq 0 ]]; then
  bash "$here/make-data.sh" "$n" >/dev/null
  set -- "$out/survey-$n.sav" "$out/survey-$n.zsav"
  if [[ -n "$big" ]]; then
    FORMS=sav bash "$here/make-data.sh" "$big" >/dev/null
    set -- "$@" "$out/survey-$big.sav"
  fi
  if [[ -n "${NARROW:-}" ]]; then
    FORMS=narrow bash "$here/make-data.sh" "$NARROW" >/dev/null
    set -- "$@" "$out/narrow-$NARROW.sav"
  fi
fi

build="$root/build-rel-gui"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULIX_TESTS=OFF >/dev/null
nice -n 10 ninja -C "$build" -j2 tabulix >/dev/null
app="$build/tabulix"

scratch="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pid=
cleanup() {
  [[ -z "$pid" ]] || kill "$pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY="$display"
sleep 1

# wait_for PATTERN SECONDS: waits for a trace line matching PATTERN after the
# lines already seen (from line $seen on), and prints its time.
wait_for() {
  local pattern="$1" limit="$2" t0 line
  t0=$(date +%s)
  while (($(date +%s) - t0 < limit)); do
    line=$(tail -n +"$seen" "$scratch/trace" | grep -m1 -E "$pattern" || true)
    if [[ -n "$line" ]]; then
      echo "$line" | awk '{ print $2 }'
      return 0
    fi
    sleep 0.005
  done
  echo "viewer-bench.sh: no trace line '$pattern' within ${limit}s" >&2
  cat "$scratch/trace" >&2
  return 1
}
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }

# launch FILE: starts the program on FILE with its own settings and socket.
launch() {
  mkdir -p "$scratch/config" "$scratch/run"
  chmod 700 "$scratch/run"
  : >"$scratch/trace"
  seen=1
  start=$(date +%s.%N)
  XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run" TABULIX_TRACE=1 \
    "$app" "$1" 2>"$scratch/trace" >/dev/null &
  pid=$!
}
finish() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  rm -rf "$scratch/config" "$scratch/run"
}

printf '%-26s %9s %10s %11s %10s %12s %10s %9s\n' file cases "opened ms" "1st rows ms" "indexed ms" "peak RSS MB" \
  "last row ms" "close ms"
for file in "$@"; do
  cat "$file" >/dev/null  # in the page cache, as for a file just written or opened before
  launch "$file"
  opened=$(wait_for ' open ' 60)
  first=$(wait_for ' paint .* shown' 60)
  indexed=$(wait_for ' indexed ' 600)
  cases=$(grep -m1 ' indexed ' "$scratch/trace" | sed 's/.*cases=//')
  rss=$(awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")
  # The jump: Ctrl+End in the grid, until the last row is painted.
  seen=$(($(wc -l <"$scratch/trace") + 1))
  window=$(xdotool search --sync --pid "$pid" --onlyvisible 2>/dev/null | tail -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  pressed=$(date +%s.%N)
  xdotool key ctrl+End
  last=$(wait_for " paint rows=[0-9]+-$cases shown" 60)
  finish
  row=$(printf '%-26s %9s %10s %11s %10s %12s %10s' "$(basename "$file")" "$cases" "$(ms "$start" "$opened")" \
    "$(ms "$start" "$first")" "$(ms "$start" "$indexed")" "$rss" "$(ms "$pressed" "$last")")

  launch "$file"
  wait_for ' paint .* shown' 60 >/dev/null
  window=$(xdotool search --sync --pid "$pid" --onlyvisible 2>/dev/null | tail -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key ctrl+F4
  close=$(wait_for ' (stopped indexing|indexed) ' 600 >/dev/null; grep -m1 -E ' (stopped indexing|indexed) ' "$scratch/trace")
  [[ "$close" == *"stopped indexing"* ]] && close="${close##*ms=}" || close="-"
  finish
  printf '%s %9s\n' "$row" "$close"
done
