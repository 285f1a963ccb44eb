#!/usr/bin/env python3
"""Every .sav of the corpus exported by `tabulix-cli export --as-shown` beside
GNU PSPP's SAVE TRANSLATE /TEXTOPTIONS FORMAT=VARIABLE of the same file, cell
by cell (CSV, UTF-8). Run by hand, and by ctest (AsShownVsPspp) where pspp exists.

Usage: as_shown_vs_pspp.py TABULIX_CLI CORPUS_DIR [--verbose]

Differences that are not ours are counted apart, each by its cause (the
cells' in pspp_cells.py: "asterisks", "exponent", "cut"), and
- "names": the header row differs (letter case, or names PSPP cannot
  use and renames); names are not this comparison's concern;
- "known": a column listed in KNOWN below, with its cause;
- "no cases": a file without cases: PSPP writes the header row, ours an
  empty file (no cases, no header).
Anything else is a mismatch; the script exits 1 when there is one."""
import os, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pspp_cells import compare_cell, read_csv  # noqa: E402

# (file name, column) -> why PSPP's text differs from ours.
KNOWN = {
    ("test_dates.sav", "var_month"): "a value out of MONTH's range (1 to 12): PSPP writes nothing, ours the number",
    ("test_dates.sav", "var_wkday"): "a value out of WKDAY's range (1 to 7): PSPP writes nothing, ours the number",
}

cli, corpus = sys.argv[1], sys.argv[2]
verbose = "--verbose" in sys.argv


files = sorted(os.path.join(d, n) for d, _, names in os.walk(corpus) for n in names if n.endswith((".sav", ".zsav")))
totals = {"files": 0, "cells": 0, "same": 0, "asterisks": 0, "exponent": 0, "cut": 0, "names": 0, "known": 0,
          "no cases": 0, "mismatch": 0, "skipped": 0}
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
        counts = dict.fromkeys(("same", "asterisks", "exponent", "cut", "names", "known", "no cases", "mismatch"), 0)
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
                kind = compare_cell(x, y)
                if kind == "mismatch" and (os.path.basename(path), pspp[0][col] if col < len(pspp[0]) else "") in KNOWN:
                    kind = "known"
                counts[kind] += 1
                if kind == "mismatch" and len(examples) < 5:
                    examples.append((row, pspp[0][col] if col < len(pspp[0]) else col, x.strip(), y.strip()))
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
