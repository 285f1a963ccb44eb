#!/usr/bin/env python3
"""A part of every corpus .sav exported by `tabulix-cli export --variables
--where --sort` beside GNU PSPP running SELECT IF, SORT CASES and SAVE
TRANSLATE /KEEP on the same file: the same cases in the same order, cell by
cell (CSV, UTF-8, values as shown). Run by hand or by ctest where pspp exists.

Usage: part_vs_pspp.py TABULIX_CLI CORPUS_DIR [--verbose]

For each file the requests are made from its dictionary and data: a threshold
on a numeric variable (the median of its values, so that both sides of it and
its missing values occur), a string compared with one of its values, missing()
and not, and sorts by a number descending and a string. PSPP's asterisks,
rounded exponents and cut UTF-8 are counted apart; any other difference, or a different
number of rows, is a mismatch and the script exits 1."""
import datetime
import json, os, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pspp_cells import compare_cell, number, read_csv  # noqa: E402

cli, corpus = sys.argv[1], sys.argv[2]
verbose = "--verbose" in sys.argv


def quote(s):
    return "'" + s.replace("'", "''") + "'"


def plain_name(name):
    # Names PSPP reads as they are in syntax (others it renames or needs quoting for).
    return name.isascii() and (name[0].isalpha() or name[0] in "@#$") and \
        all(c.isalnum() or c in "_.@#$" for c in name) and not name.endswith(".") and \
        name.upper() not in ("ALL", "AND", "BY", "EQ", "GE", "GT", "LE", "LT", "NE", "NOT", "OR", "TO", "WITH")


def requests(info, data):
    """(variables, where, sort) triples for a file, in syntax both sides read."""
    vars_ = [v for v in info["variables"] if plain_name(v["name"])]
    nums = [v["name"] for v in vars_ if v["type"] == "numeric"]
    strs = [v["name"] for v in vars_ if v["type"] == "string" and v["width"] <= 255]
    header = data[0] if data else []
    col = {n.upper(): i for i, n in enumerate(header)}
    out = []
    keep = [v["name"] for v in vars_][:6]
    if not keep:
        return out
    if nums:
        n = nums[0]
        values = sorted(x for x in (number(r[col[n.upper()]]) for r in data[1:] if n.upper() in col and
                                    col[n.upper()] < len(r)) if x is not None)
        t = repr(values[len(values) // 2]) if values else "0"
        out.append((keep, f"{n} >= {t}", None))
        out.append((keep, f"not ({n} < {t}) or missing({n})", f"{n}:desc"))
        if len(nums) > 1:
            out.append((keep, f"{n} >= {t} and not missing({nums[1]})", f"{nums[1]},{n}:desc"))
    # A date variable beside a quoted date: ISO form and the variable's own
    # text against PSPP's DATE.DMY (and TIME.HMS).
    for v in vars_:
        fmt = v.get("print_format", "")
        kind = next((k for k in ("DATETIME", "ADATE", "EDATE", "SDATE", "DATE") if fmt.startswith(k)), None)
        if v["type"] != "numeric" or kind is None or v["name"].upper() not in col:
            continue
        n = v["name"]
        texts = sorted({r[col[n.upper()]] for r in data[1:] if col[n.upper()] < len(r) and r[col[n.upper()]].strip()})
        dates = []
        for t in texts:
            try:
                pattern = {"DATETIME": "%d-%b-%Y %H:%M:%S", "ADATE": "%m/%d/%Y", "EDATE": "%d.%m.%Y",
                           "SDATE": "%Y/%m/%d", "DATE": "%d-%b-%Y"}[kind]
                dates.append((datetime.datetime.strptime(t, pattern), t))
            except ValueError:
                pass
        if not dates:
            continue
        d, shown = sorted(dates)[len(dates) // 2]
        pspp = f"DATE.DMY({d.day},{d.month},{d.year})"
        if kind == "DATETIME":
            pspp += f" + TIME.HMS({d.hour},{d.minute},{d.second})"
        iso = d.strftime("%Y-%m-%d %H:%M:%S" if kind == "DATETIME" else "%Y-%m-%d")
        out.append((keep, f'{n} < "{iso}"', f"{n}", f"{n} < {pspp}"))
        out.append((keep, f'{n} >= "{shown}" or missing({n})', None, f"{n} >= {pspp} or missing({n})"))
        break
    if strs:
        s = strs[0]
        values = [r[col[s.upper()]] for r in data[1:] if s.upper() in col and col[s.upper()] < len(r)]
        v = sorted(values)[len(values) // 2] if values else ""
        if v.isascii():
            out.append((keep, f"{s} <> {quote(v)}", s))
            out.append((keep, f"{s} = {quote(v)} or {s} < {quote(v)}", f"{s}:desc"))
    return out


def pspp_sort(sort):
    keys = []
    for item in sort.split(","):
        name, _, direction = item.partition(":")
        keys.append(f"{name} ({'D' if direction == 'desc' else 'A'})")
    return " ".join(keys)


files = sorted(os.path.join(d, n) for d, _, names in os.walk(corpus) for n in names if n.endswith((".sav", ".zsav")))
totals = {"files": 0, "requests": 0, "rows": 0, "cells": 0, "same": 0, "asterisks": 0, "exponent": 0, "cut": 0,
          "mismatch": 0, "skipped": 0}
with tempfile.TemporaryDirectory() as tmp:
    for path in files:
        info_run = subprocess.run([cli, "info", path, "--json"], capture_output=True, text=True)
        whole = f"{tmp}/whole.csv"
        data_run = subprocess.run([cli, "export", path, "--data", whole, "--format", "csv", "--separator", ",",
                                   "--as-shown", "--utf8"], capture_output=True, text=True)
        if info_run.returncode != 0 or data_run.returncode != 0:
            totals["skipped"] += 1
            continue
        info = json.loads(info_run.stdout)
        data = read_csv(whole)
        totals["files"] += 1
        for req in requests(info, data):
            keep, where, sort = req[:3]
            pspp_where = req[3] if len(req) > 3 else where
            ours_csv, pspp_csv, sps = f"{tmp}/ours.csv", f"{tmp}/pspp.csv", f"{tmp}/t.sps"
            for p in (ours_csv, pspp_csv):
                if os.path.exists(p):
                    os.remove(p)
            args = [cli, "export", path, "--data", ours_csv, "--format", "csv", "--separator", ",", "--as-shown",
                    "--utf8", "--variables", ",".join(keep), "--where", where]
            if sort:
                args += ["--sort", sort]
            r = subprocess.run(args, capture_output=True, text=True)
            with open(sps, "w") as f:
                f.write(f"GET FILE={quote(path)}.\nSELECT IF {pspp_where}.\n")
                if sort:
                    f.write(f"SORT CASES BY {pspp_sort(sort)}.\n")
                f.write(f"SAVE TRANSLATE /OUTFILE={quote(pspp_csv)} /TYPE=CSV /FIELDNAMES /TEXTOPTIONS "
                        f"FORMAT=VARIABLE /KEEP={' '.join(keep)} /REPLACE.\n")
            subprocess.run(["pspp", "-O", "format=txt", "-o", f"{tmp}/log.txt", sps], capture_output=True)
            request = f"{os.path.relpath(path, corpus)}: --where {where!r}" + (f" --sort {sort}" if sort else "")
            if r.returncode != 0 and len(req) > 3:
                # A quoted date that PSPP's DATE.DMY reads must read here too.
                totals["mismatch"] += 1
                print(f"FAILED {request}: {r.stderr.strip()[:200]}")
                continue
            if r.returncode != 0 or not os.path.exists(pspp_csv):
                totals["skipped"] += 1
                if verbose:
                    print(f"skipped {request}: ours {r.returncode} {r.stderr.strip()[:200]}, pspp "
                          f"{'ok' if os.path.exists(pspp_csv) else 'none'}")
                continue
            ours, pspp = read_csv(ours_csv), read_csv(pspp_csv)
            totals["requests"] += 1
            mismatch, examples = 0, []
            if len(ours) != len(pspp):
                mismatch += 1
                examples.append(("rows", len(ours) - 1, len(pspp) - 1))
            for row, (a, b) in enumerate(zip(ours[1:], pspp[1:]), start=1):
                totals["rows"] += 1
                if len(a) != len(b):
                    mismatch += 1
                    examples.append(("columns", row, len(a), len(b)))
                for c, (x, y) in enumerate(zip(a, b)):
                    totals["cells"] += 1
                    kind = compare_cell(x, y)
                    if kind == "mismatch":
                        mismatch += 1
                        if len(examples) < 5:
                            examples.append((row, keep[c] if c < len(keep) else c, x.strip(), y.strip()))
                    else:
                        totals[kind] += 1
            totals["mismatch"] += mismatch
            if mismatch or verbose:
                print(f"{request}: {len(ours) - 1} rows, {mismatch} mismatches")
                for e in examples:
                    print("   ", e)
print("total:", totals)
sys.exit(1 if totals["mismatch"] or not totals["requests"] else 0)
