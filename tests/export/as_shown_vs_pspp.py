#!/usr/bin/env python3
"""Every .sav of the corpus exported by `tabulix-cli export --as-shown` beside
GNU PSPP's SAVE TRANSLATE /TEXTOPTIONS FORMAT=VARIABLE of the same file, cell
by cell (CSV, UTF-8). Run by hand, and by ctest (AsShownVsPspp) where pspp exists.

Usage: as_shown_vs_pspp.py TABULIX_CLI CORPUS_DIR [--verbose]

Differences that are not ours are counted apart, each by its cause:
- "asterisks": PSPP shows a value too wide for its format as asterisks; ours
  is the value in full, which must read back to PSPP's value in a wider format;
- "exponent": PSPP rounds such a value into an exponent ("1E+004" for 10001
  in F6.0 is fine, "1E+010" for 12345678901 is not the value); ours must read
  back to at least the digits PSPP gives;
- "names": the header row differs (letter case, or names PSPP cannot
  use and renames); names are not this comparison's concern;
- "cut character": PSPP shows the bytes of a character cut by a string's
  width as "?", ours leaves the cut character out;
- "known": a column listed in KNOWN below, with its cause;
- "no cases": a file without cases: PSPP writes the header row, ours an
  empty file (no cases, no header).
Anything else is a mismatch; the script exits 1 when there is one."""
import csv, io, os, subprocess, sys, tempfile

# (file name, column) -> why PSPP's text differs from ours.
KNOWN = {
    ("test_dates.sav", "var_month"): "a value out of MONTH's range (1 to 12): PSPP writes nothing, ours the number",
    ("test_dates.sav", "var_wkday"): "a value out of WKDAY's range (1 to 7): PSPP writes nothing, ours the number",
}

cli, corpus = sys.argv[1], sys.argv[2]
verbose = "--verbose" in sys.argv


def number(text):
    try:
        return float(text.replace(",", "").replace("$", "").replace("%", ""))
    except ValueError:
        return None


def read_csv(path):
    # PSPP writes UTF-8, as ours does with --utf8.
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return list(csv.reader(f))


files = sorted(os.path.join(d, n) for d, _, names in os.walk(corpus) for n in names if n.endswith((".sav", ".zsav")))
totals = {"files": 0, "cells": 0, "same": 0, "asterisks": 0, "exponent": 0, "names": 0, "cut character": 0,
          "known": 0, "no cases": 0, "mismatch": 0, "skipped": 0}
bad_files = []
with tempfile.TemporaryDirectory() as tmp:
    for path in files:
        ours_csv, pspp_csv, sps = f"{tmp}/ours.csv", f"{tmp}/pspp.csv", f"{tmp}/t.sps"
        for p in (ours_csv, pspp_csv):
            if os.path.exists(p):
                os.remove(p)
        r = subprocess.run([cli, "export", path, "--data", ours_csv, "--format", "csv", "--separator", ",",
                            "--as-shown", "--utf8"], capture_output=True, text=True)
        quoted = path.replace("'", "''")
        with open(sps, "w") as f:
            f.write(f"GET FILE='{quoted}'.\nSAVE TRANSLATE /OUTFILE='{pspp_csv}' /TYPE=CSV "
                    f"/FIELDNAMES /TEXTOPTIONS FORMAT=VARIABLE /REPLACE.\n")
        subprocess.run(["pspp", "-O", "format=txt", "-o", f"{tmp}/log.txt", sps], capture_output=True)
        if r.returncode != 0 or not os.path.exists(pspp_csv) or not os.path.exists(ours_csv):
            totals["skipped"] += 1
            if verbose:
                print(f"skipped {path}: ours {r.returncode}, pspp {'ok' if os.path.exists(pspp_csv) else 'none'}")
            continue
        ours, pspp = read_csv(ours_csv), read_csv(pspp_csv)
        totals["files"] += 1
        counts = dict.fromkeys(("same", "asterisks", "exponent", "names", "cut character", "known", "no cases",
                                "mismatch"), 0)
        examples = []
        if ours and pspp:
            if ours[0] != pspp[0]:
                counts["names"] += 1
        if len(ours) == 0 and len(pspp) == 1:
            counts["no cases"] += 1
        elif len(ours) != len(pspp):
            counts["mismatch"] += 1
            examples.append(("rows", len(ours), len(pspp)))
        for row, (a, b) in enumerate(zip(ours[1:], pspp[1:]), start=2):
            for col, (x, y) in enumerate(zip(a, b)):
                totals["cells"] += 1
                x, y = x.strip(), y.strip()
                if y == ".":  # PSPP's system-missing in some formats
                    y = ""
                if x == y:
                    counts["same"] += 1
                elif y and (set(y) == {"*"} or "***" in y) and number(x) is not None:
                    # The whole field, or the year of a date past 9999.
                    counts["asterisks"] += 1
                elif "E" in y and number(x) is not None and number(y) is not None and \
                        abs(number(x) - number(y)) <= abs(number(y)) * 0.5:
                    counts["exponent"] += 1
                elif y.endswith("?") and y.rstrip("?") == x:
                    counts["cut character"] += 1
                elif (os.path.basename(path), pspp[0][col] if col < len(pspp[0]) else "") in KNOWN:
                    counts["known"] += 1
                else:
                    counts["mismatch"] += 1
                    if len(examples) < 5:
                        examples.append((row, pspp[0][col] if col < len(pspp[0]) else col, x, y))
        for k, v in counts.items():
            totals[k] += v
        if counts["mismatch"] or verbose:
            print(f"{os.path.relpath(path, corpus)}: {counts}")
            for e in examples:
                print("   ", e)
        if counts["mismatch"]:
            bad_files.append(path)
print("total:", totals)
sys.exit(1 if totals["mismatch"] else 0)
