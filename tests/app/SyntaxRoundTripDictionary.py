#!/usr/bin/env python3
"""The syntax round trip keeps the dictionary.

For every .sav/.zsav under the corpus folder, tabulix-cli exports fixed ASCII
data with its SPSS syntax, PSPP runs the syntax and saves a system file, and
PSPP's DISPLAY DICTIONARY of that file must equal the one of the source:
every column of the variables (name, label, measure, role, display width,
alignment, print and write format, missing values), the value labels, the
file's and the variables' attributes and the multiple-response sets.

Usage: SyntaxRoundTripDictionary.py CLI CORPUS_DIR [--verbose]
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from InfoJsonVsPspp import pspp_tables  # noqa: E402

# (file name, column) -> why the round trip cannot keep it.
KNOWN = {
    ("testAutoMode2.sav", "Value Labels"): "labels of a long string in record 3 instead of 7/21: PSPP drops them"
                                           " from the source, the syntax gives them",
    ("testAutoMode11.sav", "Value Labels"): "as testAutoMode2.sav",
    ("testAutoMode8.sav", "Print Format"): "formats the file gives wrongly (F1.2): PSPP puts F8.2 in their place,"
                                           " the syntax the narrowest valid format",
    ("testAutoMode8.sav", "Write Format"): "as the print format",
    ("Learning.sav", "Missing Values"): "PSPP misreads record 7/22 as SPSS 19 writes it and drops the long strings'"
                                        " missing values of the source; the syntax gives them",
    ("Longstring.sav", "Missing Values"): "as Learning.sav (SPSS 25)",
    ("Longstring.sav", "Value Labels"): "as Learning.sav: the labelled values are missing values after the round trip",
}
KNOWN_COLUMNS = {
    "renamed": "PSPP renames on reading the source (names it takes for invalid, lower case without a long-names"
               " record, duplicates); the syntax keeps the file's spelling",
    "guessed": "the file gives no level: PSPP guesses one from the data, differently for the two files",
    "label255": "PSPP's VARIABLE LABELS keeps 255 bytes of a label, its reader of a system file more",
}


def compare(cli, path, work):
    faults = []
    before = pspp_tables(path, work)
    if before is None or "Variables" not in before:
        return []
    sps, dat, sav = os.path.join(work, "x.sps"), os.path.join(work, "x.dat"), os.path.join(work, "x.sav")
    for f in (sps, dat, sav):
        if os.path.exists(f):
            os.remove(f)
    subprocess.run([cli, "export", path, "--format", "ascii", "--data", dat, "--vars", sps, "--vars-format", "syntax"],
                   capture_output=True, timeout=300)
    with open(os.path.join(work, "save.sps"), "w") as f:
        f.write(f"SAVE OUTFILE='{sav}'.\n")
    subprocess.run(["pspp", "-O", "format=txt", sps, os.path.join(work, "save.sps")], capture_output=True,
                   timeout=300, cwd=work)
    if not os.path.exists(sav):
        return [("run", "PSPP saved nothing from the syntax")]
    after = pspp_tables(sav, work)
    ours = json.loads(subprocess.run([cli, "info", "--json", path], capture_output=True, timeout=300).stdout)
    b, a = before["Variables"], after["Variables"]
    if len(a) != len(b):
        return [("count", f"{len(b) - 1} variables before, {len(a) - 1} after")]
    head_b, head_a = b[0], a[0]
    for name in head_b:
        if name not in head_a:
            faults.append((name, "column missing after the round trip"))
            continue
        ib, ia = head_b.index(name), head_a.index(name)
        for rb, ra, v in zip(b[1:], a[1:], ours["variables"]):
            if rb[ib].rstrip() == ra[ia].rstrip():  # PSPP keeps a label's trailing blanks, we drop them
                continue
            column = name
            if name == "Name" and ra[ia] == v["name"]:
                column = "renamed"
            elif name == "Measurement Level" and v["measure"] == "unknown":
                column = "guessed"
            elif name == "Label" and rb[ib].startswith(ra[ia]) and len(ra[ia].encode()) == 255:
                column = "label255"
            faults.append((column, f"{rb[0]}: before {rb[ib]!r}, after {ra[ia]!r}"))
    vb, va = before.get("Value Labels", []), after.get("Value Labels", [])
    # Trailing blanks of labels do not count, as above.
    rows_b = [[c.rstrip() for c in r[1:]] for r in vb[1:]]
    rows_a = [[c.rstrip() for c in r[1:]] for r in va[1:]]
    if rows_b != rows_a:
        diff = [(x, y) for x, y in zip(rows_b, rows_a) if x != y][:3]
        faults.append(("Value Labels", f"{len(vb) - 1} rows before, {len(va) - 1} after; first differences {diff}"))
    # The file's and the variables' attributes (DISPLAY @ATTRIBUTES, the
    # hidden ones too) and the multiple-response sets, row for row.
    # PSPP's SAVE gives every variable its role as the attribute $@Role, which
    # the Variables table compares already.
    def rows(tables, table):
        kept, owner = [], ""
        for r in tables.get(table, [])[1:]:
            owner = r[0] or owner
            if len(r) < 2 or r[1] != "$@Role":
                kept.append([owner] + [c.rstrip() for c in r[1:]])
        return kept

    for table in ("Variable and Dataset Attributes", "Multiple Response Sets"):
        tb, ta = rows(before, table), rows(after, table)
        if tb != ta:
            diff = [(x, y) for x, y in zip(tb, ta) if x != y][:3] or (tb[len(ta):] or ta[len(tb):])[:3]
            faults.append((table, f"{len(tb)} rows before, {len(ta)} after; first differences {diff}"))
    return faults


def main():
    cli, corpus = sys.argv[1], sys.argv[2]
    verbose = "--verbose" in sys.argv
    files = []
    for root, _, names in os.walk(corpus):
        files += [os.path.join(root, n) for n in names if n.lower().endswith((".sav", ".zsav"))]
    failed = known = compared = 0
    with tempfile.TemporaryDirectory() as work:
        for path in sorted(files):
            base = os.path.basename(path)
            for column, text in compare(cli, path, work):
                why = KNOWN.get((base, column)) or KNOWN_COLUMNS.get(column)
                if why:
                    known += 1
                    if verbose:
                        print(f"known  {base} {column}: {text} ({why})")
                    continue
                failed += 1
                print(f"DIFFER {base} {column}: {text}")
            compared += 1
    print(f"{compared} files compared, {failed} differences, {known} known")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
