#!/usr/bin/env python3
"""Every corpus file as an Excel workbook beside its CSV export, cell by cell.

For every .sav/.zsav under the corpus folder tabulix-cli writes a workbook
(--format xlsx) and CSV with every digit and UTF-8 texts (--format csv
--full-precision --utf8 --separator ','), and openpyxl reads the workbook
back:
- the Data sheet's first row holds the names, the rest the cases: numbers
  equal to the CSV's (exactly: both carry the shortest text that reads
  back as the same double), dates and times the same instant to the millisecond, strings the
  same text, system-missing an empty cell;
- each numeric column's number format is the one its print format asks for;
- the Variables sheet lists the dictionary in order with its print formats;
- with --labels-row the second row holds the variable labels, and with
  --value-labels a value that has a label shows it.

Usage: xlsx_vs_csv.py CLI CORPUS_DIR [--verbose]
"""
import csv
import datetime
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import openpyxl

SPSS_EPOCH = datetime.datetime(1582, 10, 14)
EXCEL_EPOCH = datetime.datetime(1899, 12, 30)
DATES = {"DATE", "ADATE", "EDATE", "JDATE", "SDATE", "QYR", "MOYR", "WKYR", "DATETIME", "YMDHMS"}
TIMES = {"TIME", "DTIME", "MTIME"}


def dec(n, base="0"):
    return base + ("." + "0" * min(n, 16) if n > 0 else "")


def secs(d):
    return "ss" + ("." + "0" * min(d, 3) if d > 0 else "")


def expected_format(print_format):
    """The Excel number format a print format such as F8.2 or DOLLAR12.2 stands for."""
    m = re.fullmatch(r"([A-Z]+)(\d+)(?:\.(\d+))?", print_format)
    kind, w, d = m.group(1), int(m.group(2)), int(m.group(3) or 0)
    table = {
        "COMMA": dec(d, "#,##0"), "DOT": dec(d, "#,##0"), "DOLLAR": dec(d, "$#,##0"),
        "PCT": dec(d) + '"%"', "E": dec(d) + "E+00",
        "N": ("0" * max(w - d - 1, 1) + "." + "0" * d) if d > 0 else "0" * w,
        "DATE": "dd-mmm-yyyy" if w >= 11 else "dd-mmm-yy",
        "ADATE": "mm/dd/yyyy" if w >= 10 else "mm/dd/yy",
        "EDATE": "dd.mm.yyyy" if w >= 10 else "dd.mm.yy",
        "SDATE": "yyyy/mm/dd" if w >= 10 else "yy/mm/dd",
        "MOYR": "mmm yyyy", "JDATE": "yyyy-mm-dd", "QYR": "yyyy-mm-dd", "WKYR": "yyyy-mm-dd",
        "DATETIME": "dd-mmm-yyyy hh:mm:" + secs(d) if w >= 20 else "dd-mmm-yyyy hh:mm",
        "YMDHMS": "yyyy-mm-dd hh:mm:" + secs(d) if w >= 19 else "yyyy-mm-dd hh:mm",
        "TIME": "[h]:mm:" + secs(d) if w >= 8 else "[h]:mm",
        "DTIME": "[h]:mm:" + secs(d) if w >= 8 else "[h]:mm",
        "MTIME": "[m]:" + secs(d),
    }
    return kind, table.get(kind, dec(d))


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))


def seconds_of(value, kind):
    """An openpyxl cell of a date or duration as SPSS seconds (openpyxl takes
    a long duration for a date since 1899)."""
    if isinstance(value, datetime.datetime):
        return (value - (SPSS_EPOCH if kind == "date" else EXCEL_EPOCH)).total_seconds()
    if isinstance(value, datetime.timedelta):
        return value.total_seconds()
    if isinstance(value, datetime.time):
        return value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6
    return float(value)


def same_number(text, value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    return float(text) == float(value)


def shown(value):
    """A cell's text as Excel and LibreOffice show it: openpyxl leaves the
    _xHHHH_ escapes of characters XML cannot hold as they are."""
    if not isinstance(value, str):
        return value
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)


def check_file(cli, path, workdir, verbose):
    problems = []
    info = run([cli, "info", path, "--json"])
    if info.returncode != 0:
        return None  # not a file we read (encrypted, not SPSS): nothing to compare
    variables = json.loads(info.stdout)["variables"]
    name = os.path.basename(path)
    xlsx = os.path.join(workdir, name + ".xlsx")
    csv_path = os.path.join(workdir, name + ".csv")
    x = run([cli, "export", path, "--format", "xlsx", "--data", xlsx])
    c = run([cli, "export", path, "--format", "csv", "--full-precision", "--utf8", "--separator", ",", "--data",
             csv_path])
    if not os.path.exists(xlsx) or not os.path.exists(csv_path):
        if x.returncode != c.returncode:
            problems.append("xlsx exit %d, csv exit %d: %s" % (x.returncode, c.returncode, x.stderr.strip()))
        return problems
    with open(csv_path, newline="", encoding="utf-8", errors="replace") as f:
        rows = list(csv.reader(f))
    # Without cases the CSV has no names line either; the sheet still has its names row.
    rows = rows or [[v["name"] for v in variables]]
    book = openpyxl.load_workbook(xlsx)
    data_sheets = [s for s in book.sheetnames if s == "Data" or s.startswith("Data (")]
    if book.sheetnames != data_sheets + ["Variables"]:
        problems.append("sheets %r" % book.sheetnames)
        return problems
    cells = []
    for s in data_sheets:
        # Every row, also those whose cells are all empty.
        sheet = book[s]
        sheet_rows = list(sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=max(len(variables), 1),
                                          values_only=True))
        if not sheet_rows:
            problems.append("sheet %s is empty" % s)
            continue
        # A case whose values are all missing leaves no row behind it in the
        # XML: a full sheet ends at Excel's last row, the last one at the CSV's.
        if s != data_sheets[-1]:
            sheet_rows += [()] * (1048576 - len(sheet_rows))
        cells.extend(sheet_rows[1:] if cells else sheet_rows)
    cells += [()] * (len(rows) - len(cells))
    if cells and [str(v) if v is not None else "" for v in cells[0]] != rows[0]:
        problems.append("names row %r, csv %r" % (cells[0][:5], rows[0][:5]))
    if len(cells) != len(rows):
        problems.append("%d rows, csv %d" % (len(cells), len(rows)))
    kinds = []
    for v in variables:
        kind = "string"
        if v["type"] != "string":
            t = re.match(r"[A-Z]+", v["print_format"]).group(0)
            kind = "date" if t in DATES else "time" if t in TIMES else "number"
        kinds.append(kind)
    mismatches = 0
    for r, (got, want) in enumerate(zip(cells[1:], rows[1:]), start=2):
        got = list(got) + [None] * (len(want) - len(got))
        for k, (g, w) in enumerate(zip(got, want)):
            ok = True
            if w == "" or (kinds[k] != "string" and w.strip() == ""):
                ok = g is None or g == ""
            elif kinds[k] == "string":
                ok = g is not None and str(shown(g)).strip() == w.strip()
            elif kinds[k] == "number":
                ok = same_number(w, g) if re.fullmatch(r"[-+0-9.Ee]+", w) else g is None
            else:
                try:
                    ok = g is not None and abs(seconds_of(g, kinds[k]) - float(w)) <= 1e-3
                except (TypeError, ValueError):
                    ok = False
            if not ok:
                mismatches += 1
                if mismatches <= 3:
                    problems.append("row %d %s: xlsx %r, csv %r" % (r, variables[k]["name"], g, w))
    if mismatches > 3:
        problems.append("... %d cells differ" % mismatches)
    # Number formats, from the first value of each column.
    for k, column in enumerate(book[data_sheets[0]].iter_cols(min_row=2, max_col=len(variables))):
        cell = next((c for c in column if c.value is not None), None)
        if cell is not None:
            if kinds[k] == "string":
                continue
            kind, fmt = expected_format(variables[k]["print_format"])
            if kind in DATES and not isinstance(cell.value, datetime.datetime):
                continue  # a date Excel cannot hold stays seconds, in no format
            if cell.number_format != fmt:
                problems.append("%s %s: format %r, expected %r" % (variables[k]["name"], variables[k]["print_format"],
                                                                   cell.number_format, fmt))
    listed = list(book["Variables"].iter_rows(values_only=True))
    if [r[1] for r in listed[1:]] != [v["name"] for v in variables]:
        problems.append("Variables sheet names differ")
    if [r[4] for r in listed[1:]] != [v["print_format"] if v["type"] != "string" else "A%d" % v["width"]
                                      for v in variables]:
        problems.append("Variables sheet print formats differ")
    book.close()
    return problems


def check_labels(cli, path, workdir):
    """--labels-row and --value-labels on one file with both kinds of labels."""
    problems = []
    variables = json.loads(run([cli, "info", path, "--json"]).stdout)["variables"]
    xlsx = os.path.join(workdir, "labels.xlsx")
    run([cli, "export", path, "--format", "xlsx", "--labels-row", "--value-labels", "--data", xlsx])
    codes = os.path.join(workdir, "codes.csv")
    run([cli, "export", path, "--format", "csv", "--full-precision", "--utf8", "--separator", ",", "--data", codes])
    with open(codes, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    # Read-only openpyxl gives a row only the cells it has (the sheet names no
    # dimension, as it is written before its rows are known).
    cells = [list(row) + [None] * (len(variables) - len(row))
             for row in openpyxl.load_workbook(xlsx, read_only=True)["Data"].iter_rows(values_only=True)]
    if [v or "" for v in cells[1]] != [v.get("label") or "" for v in variables]:
        problems.append("labels row %r" % (cells[1][:4],))
    labelled = 0
    for got, want in zip(cells[2:], rows[1:]):
        for k, v in enumerate(variables):
            labels = {}
            for l in v.get("value_labels") or []:
                labels[str(l["value"]).strip()] = l["label"]
            w = want[k].strip()
            key = w if v["type"] == "string" else next((lv for lv in labels if lv and float(lv) == float(w)), None) \
                if re.fullmatch(r"[-+0-9.Ee]+", w) else None
            if key in labels:
                labelled += 1
                if shown(got[k]) != labels[key]:
                    problems.append("%s: %r, expected label %r" % (v["name"], got[k], labels[key]))
    if labelled == 0:
        problems.append("no labelled value met")
    return problems


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    cli, corpus = sys.argv[1], sys.argv[2]
    verbose = "--verbose" in sys.argv
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
                   if f.lower().endswith((".sav", ".zsav")))
    failed = 0
    with tempfile.TemporaryDirectory() as workdir:
        for path in files:
            problems = check_file(cli, path, workdir, verbose)
            if problems is None:
                if verbose:
                    print("skip %s" % os.path.relpath(path, corpus))
                continue
            for name in os.listdir(workdir):
                os.unlink(os.path.join(workdir, name))
            if problems:
                failed += 1
                print("FAIL %s" % os.path.relpath(path, corpus))
                for p in problems:
                    print("   " + p)
            elif verbose:
                print("ok   %s" % os.path.relpath(path, corpus))
        labelled = [p for p in files if p.endswith("labelled-num.sav")]
        if labelled:
            for p in check_labels(cli, labelled[0], workdir):
                failed += 1
                print("FAIL labels: " + p)
    print("%d files, %d failed" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
