#!/usr/bin/env bash
# Checks that two builds of tabulix-cli export the same bytes: every file
# given (default: the 200,000-case survey in all three forms, made by
# make-data.sh) in tab, CSV with its header and fixed ASCII, compared with
# cmp. For speed work, where no output byte may change.
#
#   bash bench/same-output.sh OLD/tabulix-cli NEW/tabulix-cli [FILE.sav...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[[ $# -ge 2 ]] || { echo "usage: same-output.sh OLD-CLI NEW-CLI [FILE...]" >&2; exit 2; }
old="$1" new="$2"; shift 2
if [[ $# -eq 0 ]]; then
  bash "$here/make-data.sh" 200000 >/dev/null
  set -- "$here"/out/survey-200000.sav "$here"/out/survey-200000-uncompressed.sav "$here"/out/survey-200000.zsav
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for f in "$@"; do
  for format in "tab" "csv --separator ," "ascii" "tab --dates text --utf8"; do
    # One output name for both, since messages name it.
    # shellcheck disable=SC2086
    "$old" export "$f" --format $format --data "$scratch/out" >/dev/null 2>"$scratch/old.err" || true
    mv "$scratch/out" "$scratch/old" 2>/dev/null || rm -f "$scratch/old"
    # shellcheck disable=SC2086
    "$new" export "$f" --format $format --data "$scratch/out" >/dev/null 2>"$scratch/new.err" || true
    mv "$scratch/out" "$scratch/new" 2>/dev/null || rm -f "$scratch/new"
    # Both without output (an unreadable file) is the same too.
    if { [[ ! -e "$scratch/old" && ! -e "$scratch/new" ]] || cmp -s "$scratch/old" "$scratch/new"; } &&
      cmp -s "$scratch/old.err" "$scratch/new.err"; then
      echo "same     $(basename "$f") --format $format ($(stat -c %s "$scratch/new" 2>/dev/null || echo no) bytes)"
    else
      echo "DIFFERENT $(basename "$f") --format $format"
      cmp "$scratch/old" "$scratch/new" | head -3 || true
      status=1
    fi
  done
done
exit $status
