#!/usr/bin/env python3
"""`tabulix-cli freq --json` beside PSPP's FREQUENCIES on the corpus files.

    FreqVsPspp.py TABULIX_CLI CORPUS_DIR [--enhanced] [FILE...]

For every readable .sav/.zsav file (or the files given) the variables are
counted by both programs, PSPP with

    FREQUENCIES /VARIABLES=... /STATISTICS=MEAN STDDEV MINIMUM MAXIMUM MEDIAN
                /PERCENTILES=25 50 75 /ALGORITHM=COMPATIBLE

(COMPATIBLE is the HAVERAGE definition, ours by default; with --enhanced
PSPP's default definition against `--percentiles enhanced`), as the file is,
and again weighted: PSPP saves a copy with a weight variable made for the
purpose (0, .5, 1 and 1.5 in turn, so some cases weigh nothing) and both read
that copy. Frequencies, percents and statistics must agree to the decimals
PSPP prints. The value texts are not compared (PSPP shows a label in place of
the value) and PSPP's system-missing row is taken as the last of the Missing
block, where we show it (PSPP shows it first). Files PSPP cannot read, or whose names it changes, are skipped and
listed. Exit status 1 when anything differs.
"""
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile

MAX_VARS = 40
ENHANCED = False

def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", timeout=600, **kw)


def pspp_tables(text):
    """PSPP's CSV output as a list of (title, rows)."""
    tables = []
    blocks = re.split(r"\n\s*\n", text)
    for block in blocks:
        lines = block.strip("\n").split("\n")
        if not lines or not lines[0].startswith("Table: "):
            continue
        rows = list(csv.reader(io.StringIO("\n".join(lines[1:]))))
        tables.append((lines[0][7:], rows))
    return tables


def number(text):
    t = text.strip().rstrip("%")
    if t in ("", ".", "NaN"):  # PSPP's standard deviation of one case is NaN
        return None
    try:
        return float(t)
    except ValueError:
        return None


def tolerance(text):
    """Half a unit of the last digit PSPP printed."""
    t = text.strip().rstrip("%")
    m = re.match(r"^-?\d*\.?(\d*)(?:E([-+]\d+))?$", t)
    if not m:
        return None
    decimals = len(m.group(1))
    exp = int(m.group(2)) if m.group(2) else 0
    return 0.5 * 10 ** (exp - decimals) * 1.000001 + 1e-9


def close(ours, theirs_text):
    theirs = number(theirs_text)
    if theirs is None:
        return ours is None or theirs_text.strip() in ("", ".", "NaN")
    if ours is None:
        return False
    tol = tolerance(theirs_text)
    return tol is not None and abs(ours - theirs) <= tol + 1e-12 * abs(theirs)


def compare(name, ours, freq_rows, stats, problems):
    """One variable: our JSON object against PSPP's table rows and statistics column."""
    valid, missing = [], []
    block = None
    for r in freq_rows[1:]:
        if r and r[0] in ("Valid", "Missing"):
            block = r[0]
        if r and r[0] == "Total":
            continue
        if len(r) < 4 or (len(r) > 1 and r[1] == "Total"):
            continue
        (valid if block == "Valid" else missing).append(r)
    # PSPP lists system-missing first (the lowest value), we last, as SPSS does.
    missing = [r for r in missing if r[1].strip() != "."] + [r for r in missing if r[1].strip() == "."]
    ov = ours["valid"]
    om = ours["missing"]
    if len(ov) != len(valid) or len(om) != len(missing):
        problems.append(f"{name}: {len(ov)}+{len(om)} rows, PSPP {len(valid)}+{len(missing)}")
        return
    for o, p in zip(ov, valid):
        for key, col in (("frequency", 2), ("percent", 3), ("valid_percent", 4), ("cumulative_percent", 5)):
            if not close(o[key], p[col]):
                problems.append(f"{name}: {key} of {o['text']!r} {o[key]} vs PSPP {p[col]!r}")
                return
    for o, p in zip(om, missing):
        for key, col in (("frequency", 2), ("percent", 3)):
            if not close(o[key], p[col]):
                problems.append(f"{name}: missing {key} {o[key]} vs PSPP {p[col]!r}")
                return
    s = ours["statistics"]
    if s is None or stats is None:
        return
    labels = {r["value"]: r["label"] for r in ov + om if r["label"] is not None}
    keys = {"N/Valid": "valid_n", "N/Missing": "missing_n", "Mean": "mean", "Median": "median",
            "Std Dev": "std_dev", "Minimum": "minimum", "Maximum": "maximum"}
    for label, text in stats.items():
        if label.startswith("Percentiles/"):
            p = float(label.split("/")[1])
            mine = next((x["value"] for x in s["percentiles"] if x["p"] == p), None)
        elif label in keys:
            mine = s[keys[label]]
        else:
            continue
        if labels.get(mine) == text.strip():
            continue  # PSPP shows a value's label in place of the value
        if number(text) is None and text.strip() not in ("", ".", "NaN"):
            continue  # a date or time as text
        if not close(mine, text):
            problems.append(f"{name}: {label} {mine} vs PSPP {text!r}")


def stats_columns(rows):
    """The Statistics table as {variable column index: {label: text}}."""
    cols = {}
    section = ""
    for r in rows[1:]:
        if not r:
            continue
        if r[0]:
            section = r[0]
        label = section + ("/" + r[1] if r[1] else "")
        for i, cell in enumerate(r[2:]):
            cols.setdefault(i, {})[label] = cell
    return cols


def check_file(cli, path, weighted_copy, problems, skipped):
    info = run([cli, "info", "--json", path])
    if info.returncode != 0:
        skipped.append(f"{path}: info fails")
        return 0
    variables = json.loads(info.stdout)["variables"][:MAX_VARS]
    names = [v["name"] for v in variables]
    if not names:
        return 0
    checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        src = path
        if weighted_copy:
            src = os.path.join(tmp, "weighted.sav")
            prep = os.path.join(tmp, "prep.sps")
            with open(prep, "w", encoding="utf-8") as f:
                f.write(f"GET FILE='{path}'.\nCOMPUTE freqwgt = MOD($CASENUM, 4) * 0.5.\n"
                        f"WEIGHT BY freqwgt.\nSAVE OUTFILE='{src}'.\n")
            r = run(["pspp", "-O", "format=csv", "-o", os.path.join(tmp, "prep.csv"), prep])
            if r.returncode != 0 or not os.path.exists(src):
                skipped.append(f"{path}: PSPP cannot make a weighted copy")
                return 0
        sps = os.path.join(tmp, "freq.sps")
        with open(sps, "w", encoding="utf-8") as f:
            f.write(f"GET FILE='{src}'.\nFREQUENCIES /VARIABLES={' '.join(names)}\n"
                    "  /STATISTICS=MEAN STDDEV MINIMUM MAXIMUM MEDIAN /PERCENTILES=25 50 75"
                    + ("" if ENHANCED else " /ALGORITHM=COMPATIBLE") + ".\n")
        out = os.path.join(tmp, "out.csv")
        r = run(["pspp", "-O", "format=csv", "-o", out, sps])
        text = open(out, encoding="utf-8", errors="replace").read() if os.path.exists(out) else ""
        if r.returncode != 0 or "error" in text.lower():
            skipped.append(f"{path}{' (weighted)' if weighted_copy else ''}: PSPP's FREQUENCIES fails")
            return 0
        tables = pspp_tables(text)
        ours_run = run([cli, "freq", src, "--json", "--variables", ",".join(names)]
                       + (["--percentiles", "enhanced"] if ENHANCED else []))
        if ours_run.returncode != 0:
            problems.append(f"{path}: tabulix-cli freq fails: {ours_run.stderr.strip()}")
            return 0
        ours = json.loads(ours_run.stdout)["variables"]
    stats_tables = [rows for title, rows in tables if title == "Statistics"]
    freq_tables = [(title, rows) for title, rows in tables if title != "Statistics"
                   and rows and len(rows[0]) >= 5 and rows[0][2:4] == ["Frequency", "Percent"]]
    # PSPP leaves some variables out (long strings...): tables and statistics
    # columns are matched by their titles, the label or else the name.
    def title_of(v):
        return v["label"] if v["label"] else v["name"]
    titles = [title_of(v) for v in ours]
    stats = {}
    if stats_tables:
        header = stats_tables[0][0]
        columns = stats_columns(stats_tables[0])
        for i, title in enumerate(header[2:]):
            stats[title] = columns.get(i)
    tag = os.path.basename(path) + (" (weighted)" if weighted_copy else "")
    unmatched = 0
    for title, rows in freq_tables:
        if titles.count(title) != 1:
            unmatched += 1
            continue
        mine = ours[titles.index(title)]
        compare(f"{tag} {mine['name']}", mine, rows, stats.get(title) if mine["type"] == "numeric" else None, problems)
        checked += 1
    if unmatched or len(freq_tables) < len(ours):
        skipped.append(f"{tag}: {len(ours) - checked} of {len(ours)} variables not compared "
                       f"(PSPP gave {len(freq_tables)} tables, {unmatched} of ambiguous title)")
    return checked


def main():
    global ENHANCED
    cli, corpus = sys.argv[1], sys.argv[2]
    files = sys.argv[3:]
    if files and files[0] == "--enhanced":
        ENHANCED = True
        files = files[1:]
    if not files:
        for root, _, names in os.walk(corpus):
            files += [os.path.join(root, n) for n in sorted(names) if n.endswith((".sav", ".zsav"))]
    problems, skipped = [], []
    checked = 0
    for path in sorted(files):
        if os.path.getsize(path) == 0 or "'" in path:
            continue
        for weighted in (False, True):
            checked += check_file(cli, path, weighted, problems, skipped)
    for s in skipped:
        print("skipped:", s)
    for p in problems:
        print("DIFFERS:", p)
    print(f"{checked} variable tables compared, {len(problems)} differ, {len(skipped)} skipped")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
