#!/usr/bin/env bash
# Regenerates samples/sample.sav, the small survey file the viewer opens by
# default and the tests use as a quick real-world input.
#
# Needs PSPP.  The file holds 40 cases and covers the common shapes of a
# system file: numeric codes with value labels, a user-missing value,
# system-missing numbers, short strings with awkward characters (apostrophe,
# double quote, comma), a very long string (over 255 bytes, so it is split
# into segments), a date, variable labels, a file label and bytecode
# compression.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/sample.sav}"

command -v pspp >/dev/null || { echo "make-sample.sh: pspp not found (apt-get install pspp)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/sample.sps" <<EOF
SET LOCALE='UTF-8'.
DATA LIST FREE
  /ID (F4.0) SEX (F1.0) AGE (F3.0) INCOME (F8.2) CITY (A20) INTDATE (DATE11) NOTE (A300).
BEGIN DATA
 1 1 34 4250.00 "Warsaw" 03-MAR-2023 "Prefers evening calls."
 2 2 27 3890.50 "Krakow" 03-MAR-2023 ""
 3 2 45 . "Gdansk" 04-MAR-2023 "Refused the income question."
 4 1 61 2710.75 "L'Aquila" 04-MAR-2023 "Interview in Italian, translated on site."
 5 1 99 5120.00 "Poznan" 05-MAR-2023 "Age not given."
 6 2 38 6300.25 'Springfield "North"' 05-MAR-2023 ""
 7 2 52 4475.00 "Washington, D.C." 06-MAR-2023 "Respondent asked for a copy of the results, a summary of the method, and the name of the institute."
 8 1 19 1200.00 "Wroclaw" 06-MAR-2023 "Student, part-time job."
 9 1 23 . "Lodz" 07-MAR-2023 ""
10 2 70 2950.40 "Lublin" 07-MAR-2023 "Retired teacher."
11 2 33 5600.00 "Warsaw" 08-MAR-2023
 "Long interview. The respondent described in detail her commute between the suburbs and the city centre, the cost of the monthly ticket, the time spent in traffic every morning, and her wish to move closer to work once the children finish school; she also commented on the questionnaire itself, saying that questions 12 to 15 were hard to follow."
12 1 41 7250.90 "Szczecin" 08-MAR-2023 ""
13 1 56 3100.00 "Krakow" 09-MAR-2023 "Self-employed."
14 2 29 4020.00 "Gdansk" 09-MAR-2023 ""
15 1 99 . "Katowice" 10-MAR-2023 "Would not give age or income."
16 2 47 8800.00 "Warsaw" 10-MAR-2023 "Two jobs."
17 1 35 4999.99 "Bialystok" 11-MAR-2023 ""
18 2 64 2500.00 "L'Aquila" 11-MAR-2023 ""
19 2 22 1850.00 "Torun" 12-MAR-2023 "Lives with parents."
20 1 39 5400.00 "Poznan" 12-MAR-2023 ""
21 1 50 6100.00 "Rzeszow" 13-MAR-2023
 "Second visit after the first appointment was cancelled. Respondent was friendly but short of time, so the open questions were answered briefly; he asked that we do not phone after 8 p.m. He mentioned that his household income changed a lot over the last year because of a new contract, so the figure given is his best estimate for the current month only."
22 2 31 3720.30 "Kielce" 13-MAR-2023 ""
23 2 44 4410.00 "Opole" 14-MAR-2023 "Answered by phone."
24 1 58 . "Washington, D.C." 14-MAR-2023 'Income "varies a lot", no figure given.'
25 1 26 2980.00 "Olsztyn" 15-MAR-2023 ""
26 2 37 5150.75 "Gdynia" 15-MAR-2023 ""
27 2 68 2300.00 "Zakopane" 16-MAR-2023 "Widow, one pension."
28 1 42 6650.00 "Warsaw" 16-MAR-2023 ""
29 1 33 4800.00 'Springfield "North"' 17-MAR-2023 "Visiting relatives, usual residence abroad."
30 2 24 2100.00 "Krakow" 17-MAR-2023 ""
31 2 53 5900.00 "Sopot" 18-MAR-2023 "It's her second survey this year."
32 1 46 7100.00 "Bydgoszcz" 18-MAR-2023 ""
33 1 30 3650.00 "Gliwice" 19-MAR-2023 ""
34 2 75 1980.00 "Lublin" 19-MAR-2023 "Daughter helped with the answers."
35 2 28 3300.00 "Wroclaw" 20-MAR-2023 ""
36 1 49 5750.50 "Poznan" 20-MAR-2023
 "The respondent runs a small bakery with three employees and was interviewed at the shop between customers, which is why several answers were given in a hurry; he wanted to stress that the income he reported is the money he takes home, not the turnover of the business, and that the figure is lower in summer when many regular customers are away on holiday."
37 1 36 4120.00 "Radom" 21-MAR-2023 ""
38 2 40 4680.00 "Czestochowa" 21-MAR-2023 ""
39 2 57 3890.00 "Plock" 22-MAR-2023 "Works shifts."
40 1 62 3010.00 "Elblag" 22-MAR-2023 "Last interview of the wave."
END DATA.

VARIABLE LABELS
  ID 'Respondent number'
  /SEX 'Sex of respondent'
  /AGE 'Age in completed years'
  /INCOME 'Net monthly household income'
  /CITY 'City of residence'
  /INTDATE 'Date of interview'
  /NOTE "Interviewer's note".
* Free-field input widens the output format of decimal numbers; keep F8.2.
FORMATS INCOME (F8.2).
VALUE LABELS SEX 1 'Male' 2 'Female'.
VARIABLE LEVEL SEX (NOMINAL) /AGE INCOME (SCALE).
MISSING VALUES AGE (99).
FILE LABEL 'Household survey 2023, wave 1 (sample)'.

SAVE OUTFILE='$work/sample.sav' /COMPRESSED.
EOF

LC_ALL=C.UTF-8 pspp -O format=txt -o "$work/sample.txt" "$work/sample.sps"
# PSPP reports bad data lines as warnings and carries on; a sample with
# half-read cases is worse than none.
if grep -qiE 'warning|error' "$work/sample.txt"; then
  cat "$work/sample.txt" >&2
  echo "make-sample.sh: PSPP complained, sample not written" >&2
  exit 1
fi
mv "$work/sample.sav" "$out"
echo "wrote $out"
if command -v readstat >/dev/null; then readstat "$out"; fi
