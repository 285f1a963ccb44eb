#!/usr/bin/env bash
# Generates the large survey-like system files the benchmarks read.
#
#   bash bench/make-data.sh              # 200000 cases
#   bash bench/make-data.sh 2000000      # 2 million cases (takes a while)
#   bash bench/make-data.sh 200000 2000000
#
# For every case count N it writes, into bench/out/:
#   survey-N.sav               bytecode-compressed system file
#   survey-N-uncompressed.sav  the same cases, uncompressed
#   survey-N.zsav              the same cases, zlib-compressed
# Files that already exist are kept; set FORCE=1 to rebuild them. FORMS
# chooses the forms beyond the compressed one (default "uncompressed zsav";
# FORMS=sav makes only the compressed file, as for 20 million cases).
# FORMS=narrow makes narrow-N.sav instead: one variable (X, 1 to 100 over
# and over), compressed, for viewing more cases than a grid row header can
# count in pixels (140 million take about a minute).
#
# The cases are made by PSPP itself (INPUT PROGRAM with a LOOP and seeded
# pseudo-random values), which is much faster than feeding it text.  The
# compressed file is generated first; the other two forms are copies of it,
# so all three hold exactly the same cases.  Every step is timed, and each
# result is checked with `readstat` when it is installed.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="$here/out"
syntax="$out/syntax"
mkdir -p "$out" "$syntax"

command -v pspp >/dev/null || { echo "make-data.sh: pspp not found (apt-get install pspp)" >&2; exit 1; }

if [[ $# -eq 0 ]]; then set -- 200000; fi
for n in "$@"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "make-data.sh: not a case count: $n" >&2; exit 2; }
done

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# Runs one PSPP syntax file; fails when PSPP reports a warning or an error.
run_pspp() {
  local sps="$1" log="${1%.sps}.log"
  LC_ALL=C.UTF-8 pspp -O format=txt -o "$log" "$sps"
  if grep -qiE 'warning|error' "$log"; then
    cat "$log" >&2
    echo "make-data.sh: PSPP complained about $sps" >&2
    return 1
  fi
}

check() {
  local file="$1"
  if command -v readstat >/dev/null; then
    readstat "$file" | grep -E '^(Rows|Columns|Compression):' | tr '\n' ' '
    echo
  fi
}

# Writes the syntax that creates N cases and saves them to OUTFILE.
write_generator() {
  local n="$1" outfile="$2"
  cat <<EOF
SET LOCALE='UTF-8'.
SET SEED=20240517.

INPUT PROGRAM.
NUMERIC ID (F8.0) /SEX REGION EDU EMPLOY MARITAL (F2.0) /AGE (F3.0).
NUMERIC Q1 TO Q12 (F2.0).
NUMERIC INCOME SPEND WEIGHT SCORE1 TO SCORE4 (F8.2).
STRING CODE (A8) /CITY OCCUP (A20) /COMMENT (A300).
LOOP #i = 1 TO $n.
  COMPUTE ID = #i.
  COMPUTE SEX = 1 + TRUNC(RV.UNIFORM(0, 2)).
  COMPUTE AGE = 18 + TRUNC(RV.UNIFORM(0, 73)).
  IF (RV.UNIFORM(0, 1) < 0.01) AGE = 99.
  COMPUTE REGION = 1 + TRUNC(RV.UNIFORM(0, 16)).
  COMPUTE EDU = 1 + TRUNC(RV.UNIFORM(0, 6)).
  COMPUTE EMPLOY = 1 + TRUNC(RV.UNIFORM(0, 5)).
  COMPUTE MARITAL = 1 + TRUNC(RV.UNIFORM(0, 5)).
  IF (RV.UNIFORM(0, 1) < 0.02) MARITAL = \$SYSMIS.
  DO REPEAT q = Q1 TO Q12.
    COMPUTE q = 1 + TRUNC(RV.UNIFORM(0, 5)).
    COMPUTE #r = RV.UNIFORM(0, 1).
    DO IF (#r < 0.03).
      COMPUTE q = 9.
    ELSE IF (#r < 0.06).
      COMPUTE q = \$SYSMIS.
    END IF.
  END REPEAT.
  COMPUTE INCOME = RND(MAX(0, RV.NORMAL(4500, 1800)) * 100) / 100.
  IF (RV.UNIFORM(0, 1) < 0.08) INCOME = \$SYSMIS.
  COMPUTE SPEND = RND(RV.UNIFORM(200, 9000) * 100) / 100.
  COMPUTE WEIGHT = RND(RV.UNIFORM(0.2, 3.5) * 100) / 100.
  DO REPEAT s = SCORE1 TO SCORE4.
    COMPUTE s = RND(RV.NORMAL(50, 15) * 100) / 100.
    IF (RV.UNIFORM(0, 1) < 0.05) s = \$SYSMIS.
  END REPEAT.
  COMPUTE CODE = CONCAT('R', STRING(TRUNC(RV.UNIFORM(0, 10000000)), N7)).
  COMPUTE #c = TRUNC(RV.UNIFORM(0, 16)).
  RECODE #c (0='Warsaw') (1='Krakow') (2='Gdansk') (3='Poznan')
    (4='Wroclaw') (5='Lodz') (6='L''Aquila') (7='Springfield "North"')
    (8='Washington, D.C.') (9='Lublin') (10='Szczecin') (11='Katowice')
    (12='Bialystok') (13='Rzeszow') (14='Torun') (ELSE='') INTO CITY.
  COMPUTE #o = TRUNC(RV.UNIFORM(0, 10)).
  RECODE #o (0='Teacher') (1='Nurse') (2='Software developer')
    (3='Driver') (4='Farmer') (5='Shop assistant') (6='Engineer')
    (7='Retired') (8='Student') (ELSE='') INTO OCCUP.
  DO IF (RV.UNIFORM(0, 1) < 0.35).
    COMPUTE #start = 1 + TRUNC(RV.UNIFORM(0, 280)).
    COMPUTE #len = 20 + TRUNC(RV.UNIFORM(0, 281)).
    COMPUTE COMMENT = SUBSTR(
      'Respondent answered all questions without help; the interview ' +
      'took place at home in the evening. She said the questions on ' +
      'income were "too personal", but gave an estimate anyway. The ' +
      'household has two adults, three children, a dog and a car that ' +
      'is used every day for the commute to work and to school. He ' +
      'asked whether the results will be published, and when. The ' +
      'interviewer noted that the TV was on all the time, which made ' +
      'some answers hard to hear; a second visit may be needed. It''s ' +
      'the third wave this respondent took part in, and he remembered ' +
      'most of the questions from the last time.', #start, #len).
  END IF.
  END CASE.
END LOOP.
END FILE.
END INPUT PROGRAM.

VARIABLE LABELS
  ID 'Respondent number' /SEX 'Sex' /AGE 'Age in years'
  /REGION 'Region of residence' /EDU 'Highest education'
  /EMPLOY 'Employment status' /MARITAL 'Marital status'
  /Q1 'Satisfaction with life' /Q2 'Satisfaction with work'
  /Q3 'Satisfaction with income' /Q4 'Satisfaction with housing'
  /Q5 'Trust in neighbours' /Q6 'Trust in local government'
  /Q7 'Trust in the press' /Q8 'Feels safe after dark'
  /Q9 'Uses public transport' /Q10 'Reads books'
  /Q11 'Does sport' /Q12 'Volunteers'
  /INCOME 'Net monthly income' /SPEND 'Monthly spending'
  /WEIGHT 'Survey weight'
  /SCORE1 'Wellbeing score' /SCORE2 'Health score'
  /SCORE3 'Social score' /SCORE4 'Civic score'
  /CODE 'Interview code' /CITY 'City' /OCCUP 'Occupation'
  /COMMENT "Interviewer's comment".
VALUE LABELS SEX 1 'Male' 2 'Female'
  /REGION 1 'Dolnoslaskie' 2 'Kujawsko-pomorskie' 3 'Lubelskie'
    4 'Lubuskie' 5 'Lodzkie' 6 'Malopolskie' 7 'Mazowieckie' 8 'Opolskie'
    9 'Podkarpackie' 10 'Podlaskie' 11 'Pomorskie' 12 'Slaskie'
    13 'Swietokrzyskie' 14 'Warminsko-mazurskie' 15 'Wielkopolskie'
    16 'Zachodniopomorskie'
  /EDU 1 'Primary' 2 'Lower secondary' 3 'Vocational' 4 'Secondary'
    5 'Bachelor' 6 'Master or higher'
  /EMPLOY 1 'Employed' 2 'Self-employed' 3 'Unemployed' 4 'Retired'
    5 'Student'
  /MARITAL 1 'Single' 2 'Married' 3 'Partnership' 4 'Divorced' 5 'Widowed'
  /Q1 TO Q12 1 'Strongly disagree' 2 'Disagree' 3 'Neither' 4 'Agree'
    5 'Strongly agree' 9 'No answer'.
MISSING VALUES AGE (99) /Q1 TO Q12 (9).
VARIABLE LEVEL SEX REGION EDU EMPLOY MARITAL (NOMINAL) /Q1 TO Q12 (ORDINAL).
FILE LABEL 'Benchmark survey, $n cases'.
SAVE OUTFILE='$outfile' /COMPRESSED.
EOF
}

# Writes the syntax that creates N cases of one small number and saves them to OUTFILE.
write_narrow() {
  local n="$1" outfile="$2"
  cat <<EOF
INPUT PROGRAM.
NUMERIC X (F3.0).
LOOP #i = 1 TO $n.
  COMPUTE X = 1 + MOD(#i - 1, 100).
  END CASE.
END LOOP.
END FILE.
END INPUT PROGRAM.
SAVE OUTFILE='$outfile' /COMPRESSED.
EOF
}

# Writes the syntax that copies SOURCE to TARGET in another form.
write_copy() {
  printf "GET FILE='%s'.\nSAVE OUTFILE='%s' /%s.\n" "$1" "$2" "$3"
}

# make_one TARGET DESCRIPTION SYNTAX-WRITER ARGS...: runs the syntax into a
# temporary file beside TARGET and renames it, so an interrupted run never
# leaves a truncated file that a later run would take as finished.
make_one() {
  local target="$1" what="$2"; shift 2
  if [[ -s "$target" && "${FORCE:-0}" != 1 ]]; then
    echo "keep   $(basename "$target") ($(du -h "$target" | cut -f1))"
    return
  fi
  local tmp="$target.part" sps
  sps="$syntax/$(basename "$target").sps"
  rm -f "$tmp"
  "$@" "$tmp" >"$sps"
  local t0 t1
  t0=$(now)
  run_pspp "$sps"
  t1=$(now)
  mv "$tmp" "$target"
  local secs size
  secs=$(elapsed "$t0" "$t1")
  size=$(stat -c %s "$target")
  printf 'made   %-36s %12s bytes %8ss  %s\n' "$(basename "$target")" "$size" "$secs" "$what"
  printf '%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$(basename "$target")" "$size" "$secs" >>"$out/timings.tsv"
  check "$target"
}

generate() { write_generator "$n" "$1"; }
generate_narrow() { write_narrow "$n" "$1"; }
copy_as() { local mode="$1" target="$2"; write_copy "$base" "$target" "$mode"; }

forms=" ${FORMS:-sav uncompressed zsav} "
for n in "$@"; do
  if [[ "$forms" == *" narrow "* ]]; then
    make_one "$out/narrow-$n.sav" "generated, one variable" generate_narrow
    continue
  fi
  base="$out/survey-$n.sav"
  make_one "$base" "generated, bytecode-compressed" generate
  [[ "$forms" != *" uncompressed "* ]] ||
    make_one "$out/survey-$n-uncompressed.sav" "copied, uncompressed" copy_as UNCOMPRESSED
  [[ "$forms" != *" zsav "* ]] || make_one "$out/survey-$n.zsav" "copied, zlib-compressed" copy_as ZCOMPRESSED
done
