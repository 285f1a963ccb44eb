#!/bin/bash
# Writes a portable file (.por) for each system file (.sav, .zsav) below
# SRCDIR with PSPP's EXPORT: OUTDIR/<path below SRCDIR, extension .por>.
# Files PSPP cannot read are left out and listed on stderr. Exits 77 (a
# skipped test) when pspp is not installed.
# Usage: make-por.sh SRCDIR OUTDIR
set -u
src=$1
out=$2
command -v pspp >/dev/null 2>&1 || { echo "make-por.sh: pspp is not installed" >&2; exit 77; }
mkdir -p "$out"
syntax=$(mktemp "${TMPDIR:-/tmp}/make-por.XXXXXX.sps")
trap 'rm -f "$syntax"' EXIT
cd "$src" || exit 1
find . -type f \( -name '*.sav' -o -name '*.zsav' \) -print0 | sort -z |
while IFS= read -r -d '' sav; do
  rel=${sav#./}
  por="$out/${rel%.*}.por"
  mkdir -p "$(dirname "$por")"
  # PSPP syntax quotes with apostrophes; one inside a name is doubled.
  printf "GET FILE='%s'.\nEXPORT OUTFILE='%s'.\n" "${PWD//\'/\'\'}/${rel//\'/\'\'}" "${por//\'/\'\'}" > "$syntax"
  if ! pspp -O format=txt -o /dev/null "$syntax" >/dev/null 2>&1 || [ ! -s "$por" ]; then
    echo "make-por.sh: PSPP could not export $rel" >&2
    rm -f "$por"
  fi
done
exit 0
