#!/usr/bin/env bash
# The workbook's deflate encoder beside zlib's level 1 and libdeflate's, on
# the Data sheet's XML of the survey file exported to .xlsx: CPU seconds of
# the compressing thread, input speed, output size (bench/DeflateBench.cpp).
#
#   bash bench/deflate-bench.sh            # 200000 cases, 3 rounds
#   CASES=2000000 ROUNDS=1 bash bench/deflate-bench.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
cases="${CASES:-200000}"
out="$here/out"

cmake -S "$root" -B "$root/build-rel" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULIX_GUI=OFF -DTABULIX_TESTS=OFF >/dev/null
nice -n 10 ninja -C "$root/build-rel" -j2 tabulix-cli deflate-bench >/dev/null
bash "$here/make-data.sh" "$cases" >/dev/null
scratch="$(mkdir -p "$out" && mktemp -d "$out/deflate.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
"$root/build-rel/tabulix-cli" export "$out/survey-$cases.sav" --format xlsx --data "$scratch/survey.xlsx" >/dev/null
unzip -p "$scratch/survey.xlsx" xl/worksheets/sheet1.xml >"$scratch/sheet1.xml"
echo "load: $(uptime)"
"$root/build-rel/deflate-bench" "$scratch/sheet1.xml" "${ROUNDS:-3}"
