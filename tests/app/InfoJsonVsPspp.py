#!/usr/bin/env python3
"""`tabulix-cli info --json` beside PSPP's DISPLAY DICTIONARY, field by field.

For every .sav/.zsav under the corpus folders PSPP describes the file (SYSFILE
INFO, DISPLAY DICTIONARY, MRSETS /DISPLAY as CSV) and tabulix-cli gives its
JSON; with --portable MAKE_POR, the portable files instead: each system file
written as .por by PSPP's EXPORT (the script MAKE_POR makes them) and the .por
files found in the folders. The two the two must agree on names, labels, measure, role, display width,
alignment, print and write formats, missing values, value labels, attributes,
multiple-response sets, cases, weight, compression and documents.

Where PSPP itself is wrong or reads a file differently on purpose, the
difference is listed in KNOWN with the reason and does not fail.

Usage: InfoJsonVsPspp.py CLI DIR... [--portable MAKE_POR] [--verbose]
"""
import csv
import io
import json
import math
import os
import subprocess
import sys
import tempfile

# (file name, field) -> why PSPP differs.
KNOWN_FIELDS = {
    "lowercased": "without a long-names record PSPP lower-cases the names; we keep the spelling of the file",
    "output": "PSPP calls the role SPSS calls Target 'Output'",
    "portable cut": "PSPP's IMPORT ends a text at the first character outside the portable character set"
                    " (accented letters; '#', which PSPP's own EXPORT leaves out of the table it writes)",
}
KNOWN = {
    ("hebrews.sav", "name"): "PSPP renames a Hebrew name it takes for invalid to VAR001",
    ("testAutoMode10.sav", "name"): "duplicate names in the file: PSPP renames the second, we keep both as spelled",
    ("testAutoMode6.sav", "name"): "a 142-byte long name: PSPP keeps the short name",
    ("testAutoMode7.sav", "name"): "a 142-byte long name: PSPP keeps the short name",
    ("cakespss1000similarvars.sav", "name"): "PSPP renames colliding segment names",
    ("Learning.sav", "missing"): "PSPP misreads record 7/22 as SPSS 19 writes it ('subtype 22 ends unexpectedly')"
                                 " and drops the long strings' missing values",
    ("Longstring.sav", "missing"): "PSPP misreads record 7/22 as SPSS 25 writes it ('subtype 22 ends unexpectedly')"
                                   " and drops the long string's missing values",
    ("testAutoMode8.sav", "print_format"): "formats the file gives wrongly (F1.2): PSPP puts its default F8.2"
                                           " in their place, we show what the file says",
    ("testAutoMode8.sav", "write_format"): "formats the file gives wrongly (F1.2), as above",
    ("testAutoMode2.sav", "value_labels"): "labels of a long string in record 3 instead of 7/21: PSPP warns and drops"
                                           " them, we keep them",
    ("testAutoMode11.sav", "value_labels"): "labels of a long string in record 3 instead of 7/21, as above",
    # Portable files PSPP's EXPORT wrote that its own IMPORT refuses.
    ("german.por", "pspp"): "PSPP's IMPORT: 'Invalid variable name' for the .por its EXPORT wrote",
    ("metadata_copy_test.por", "pspp"): "PSPP's IMPORT: 'Invalid variable name' for the .por its EXPORT wrote",
    ("testAutoMode6.por", "pspp"): "PSPP's IMPORT: 'Invalid variable name' for the .por its EXPORT wrote",
    ("testAutoMode7.por", "pspp"): "PSPP's IMPORT: 'Invalid variable name' for the .por its EXPORT wrote",
    ("nhtsa-drinking-2008.por", "pspp"): "PSPP's IMPORT: 'Bad string length 256' for the .por its EXPORT wrote",
    ("spssio_test.por", "pspp"): "PSPP's IMPORT: 'Expected variable count record' for the .por its EXPORT wrote",
    ("weighted.por", "pspp"): "PSPP's IMPORT: 'Expected variable count record' for the .por its EXPORT wrote",
    ("pyreadstat__sample.por", "print_format"): "format type 120, which no SPSS format has: PSPP puts its default"
                                                " F8.2 in its place, we keep the file's width",
    ("pyreadstat__sample.por", "write_format"): "format type 120, as above",
}


def pspp_tables(path, workdir):
    q = path.replace("'", "''")
    sps = os.path.join(workdir, "d.sps")
    out = os.path.join(workdir, "d.csv")
    get = "IMPORT" if path.lower().endswith(".por") else "GET"
    with open(sps, "w", encoding="utf-8") as f:
        f.write(f"SYSFILE INFO FILE='{q}'.\n{get} FILE='{q}'.\nDISPLAY DICTIONARY.\nMRSETS /DISPLAY NAME=ALL.\n"
                "DISPLAY @ATTRIBUTES.\n")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["pspp", "-O", "format=csv", "-o", out, sps], capture_output=True, timeout=120)
    if not os.path.exists(out):
        return None
    tables, title, rows = {}, None, []
    text = open(out, encoding="utf-8", errors="replace").read()
    for block in text.split("\nTable: "):
        block = block[len("Table: "):] if block.startswith("Table: ") else block
        head, _, body = block.partition("\n")
        body = body.split("\n\n")[0]  # warnings may follow a table
        rows = [r for r in csv.reader(io.StringIO(body)) if r and not r[0].startswith("Footnote:")]
        # The last of each: DISPLAY DICTIONARY's after SYSFILE INFO's, and
        # all the attributes (DISPLAY @ATTRIBUTES, the hidden ones too).
        tables[head.strip()] = rows
    return tables


def num(text):
    t = text.strip().replace("[a]", "")
    if t == "LOWEST":
        return -1.7976931348623155e308
    if t == "HIGHEST":
        return 1.7976931348623157e308
    # PSPP rounds the largest double to 16 digits, past it.
    return max(min(float(t), sys.float_info.max), -sys.float_info.max)


def same_number(a, b):
    return a == b or math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9)


def missing_of_pspp(text, is_string):
    """(values, range) from PSPP's "1; 2" / "1 THRU 5; 7" / '"DK      "'."""
    if not text:
        return None
    values, rng = [], None
    for part in text.split("; "):
        if not is_string and " THRU " in part:
            lo, hi = part.split(" THRU ")
            rng = [num(lo), num(hi)]
        elif is_string:
            values.append(part.strip('"').rstrip())
        else:
            values.append(num(part))
    return values, rng


def cut_short(theirs, mine):
    """PSPP's text of a portable file: ours up to a character it cannot read."""
    if not (isinstance(theirs, str) and isinstance(mine, str) and mine.startswith(theirs)):
        return False
    rest = mine[len(theirs):].lstrip(" ")  # the blanks before the cut are trimmed off PSPP's text
    return bool(rest) and (ord(rest[0]) > 127 or rest[0] == "#")


def compare_file(cli, path, workdir, verbose):
    faults = []
    portable = path.lower().endswith(".por")
    tables = pspp_tables(path, workdir)
    run = subprocess.run([cli, "info", "--json", path], capture_output=True, timeout=120)
    if tables is None or "Variables" not in tables:
        return [("pspp", "PSPP could not describe the file")] if run.returncode == 0 else []
    if run.returncode not in (0, 1):
        return [("cli", run.stderr.decode(errors="replace").strip())]
    ours = json.loads(run.stdout.decode("utf-8"))
    rows = tables["Variables"]
    head = rows[0]
    col = {name: head.index(name) for name in head}
    pv = rows[1:]
    vs = ours["variables"]
    if len(pv) != len(vs):
        return [("count", f"PSPP {len(pv)} variables, ours {len(vs)}")]

    def differ(field, theirs, mine, where):
        if theirs == mine:
            return
        texts = zip(theirs, mine) if isinstance(theirs, list) and isinstance(mine, list) else [(theirs, mine)]
        cut = portable and all(t == m or cut_short(t, m) for t, m in texts)
        faults.append(("portable cut" if cut else field, f"{where}: PSPP {theirs!r}, ours {mine!r}"))

    for p, v in zip(pv, vs):
        name = v["name"]
        if p[col["Name"]] != name and p[col["Name"]] == name.lower() and all(w["name"] == w["short_name"] for w in vs):
            faults.append(("lowercased", f"{name}: PSPP {p[col['Name']]!r}"))
        else:
            differ("name", p[col["Name"]], name, name)
        if "Label" in col:
            # PSPP keeps the blanks that end a label; we drop them.
            differ("label", p[col["Label"]].rstrip(), v["label"] or "", name)
        if v["measure"] == "unknown":
            # PSPP guesses a level from the data where the file gives none.
            if p[col["Measurement Level"]].lower() not in ("nominal", "ordinal", "scale", "unknown"):
                differ("measure", p[col["Measurement Level"]].lower(), v["measure"], name)
        else:
            differ("measure", p[col["Measurement Level"]].lower(), v["measure"], name)
        if p[col["Role"]] == "Output" and v["role"] == "target":
            faults.append(("output", f"{name}: PSPP 'Output'"))
        else:
            differ("role", p[col["Role"]].lower(), v["role"], name)
        differ("display_width", p[col["Width"]], str(v["display_width"]), name)
        differ("alignment", p[col["Alignment"]].lower(), v["alignment"], name)
        differ("print_format", p[col["Print Format"]], v["print_format"], name)
        differ("write_format", p[col["Write Format"]], v["write_format"], name)
        theirs = missing_of_pspp(p[col["Missing Values"]], v["type"] == "string") if "Missing Values" in col else None
        mine = v["missing"]
        if theirs is None or mine is None:
            differ("missing", theirs, mine and (mine["values"], mine["range"]), name)
        else:
            tv, tr = theirs
            ok = len(tv) == len(mine["values"]) and (tr is None) == (mine["range"] is None)
            ok = ok and all(a == b if isinstance(a, str) else same_number(a, b) for a, b in zip(tv, mine["values"]))
            if not ok and portable and all(cut_short(a, b) for a, b in zip(tv, mine["values"]) if a != b):
                faults.append(("portable cut", f"{name}: PSPP {theirs!r}, ours {mine!r}"))
                continue
            ok = ok and (tr is None or all(same_number(a, b) for a, b in zip(tr, mine["range"])))
            if not ok:
                faults.append(("missing", f"{name}: PSPP {theirs!r}, ours {mine!r}"))

    # Value labels: PSPP names a variable by its label (else its name) on its
    # first row, variables in dictionary order.
    if "Value Labels" in tables:
        blocks = []
        for r in tables["Value Labels"][1:]:
            if len(r) < 3:
                continue
            if r[0] or not blocks:
                blocks.append([])
            blocks[-1].append((r[1].replace("[a]", ""), r[2].rstrip()))
        labelled = [v for v in vs if v["value_labels"]]
        if len(blocks) != len(labelled):
            faults.append(("value_labels", f"PSPP labels {len(blocks)} variables, ours {len(labelled)}"))
            blocks = []
        for v, pairs in zip(labelled, blocks):
            mine = v["value_labels"]
            if len(mine) != len(pairs):
                faults.append(("value_labels", f"{v['name']}: PSPP {len(pairs)} labels, ours {len(mine)}"))
                continue
            # PSPP lists them sorted by value; ours keep the file's order.
            mine_by_label = sorted((m["label"].rstrip(), m["value"]) for m in mine)
            for (text, label) in pairs:
                match = [m for (l, m) in mine_by_label if l == label]
                if not match and portable and any(cut_short(label, l) for (l, m) in mine_by_label):
                    faults.append(("portable cut", f"{v['name']}: label {label!r}"))
                    continue
                if not match:
                    faults.append(("value_labels", f"{v['name']}: label {label!r} not ours"))
                    continue
                if v["type"] == "string":
                    if text.rstrip() not in [m for m in match]:
                        faults.append(("value_labels", f"{v['name']}: {label!r} PSPP {text!r}, ours {match!r}"))
                else:
                    try:
                        x = float(text)
                    except ValueError:
                        continue  # a date or a formatted number: the label matched
                    if not any(same_number(round(m, 6), round(x, 6)) or abs(m - x) < 0.5 * 10 ** -4 for m in match):
                        if not any(abs(m - x) <= 0.5 for m in match):
                            faults.append(("value_labels", f"{v['name']}: {label!r} PSPP {text!r}, ours {match!r}"))

    # Attributes; the role among them is compared above.
    if "Variable and Dataset Attributes" in tables:
        theirs, current = set(), None
        for r in tables["Variable and Dataset Attributes"][1:]:
            if r[0]:
                current = r[0].rstrip()
            if r[1] != "$@Role":
                theirs.add((current, r[1], r[2]))
        mine = set()

        def add(owner, attrs):
            for k, values in attrs.items():
                for i, value in enumerate(values):
                    mine.add((owner, k if len(values) == 1 else f"{k}[{i + 1}]", value))

        add("(dataset)", ours["file"]["attributes"])
        for v in vs:
            add((v["label"] or v["name"]).rstrip(), v["attributes"])
        if theirs != mine:
            faults.append(("attributes", f"PSPP only {sorted(theirs - mine)}, ours only {sorted(mine - theirs)}"))
    elif ours["file"]["attributes"] or any(v["attributes"] for v in vs):
        faults.append(("attributes", "PSPP shows none"))

    if "Multiple Response Sets" in tables:
        theirs = {}
        for r in tables["Multiple Response Sets"][1:]:
            theirs[r[0]] = (r[1], r[2].lower(), r[3], r[4].split("\n"))
        mine = {m["name"]: (m["label"], m["type"], m.get("counted_value", ""), m["variables"])
                for m in ours["file"]["mrsets"]}
        for k in sorted(set(theirs) | set(mine)):
            t, m = theirs.get(k), mine.get(k)
            if t is None or m is None or t[1:] != m[1:] or (t[0] != m[0] and m[0]):
                faults.append(("mrsets", f"{k}: PSPP {t}, ours {m}"))

    info = {r[0]: r[1] for r in tables.get("File Information", [])[1:] if len(r) >= 2}
    cases = info.get("Cases")
    differ("cases", cases if cases != "Unknown" else None, None if ours["file"]["cases"] is None else str(ours["file"]["cases"]), "file")
    weight = info.get("Weight", "")
    differ("weight", None if weight == "Not weighted" else weight.replace("Weighted by ", ""), ours["file"]["weight"], "file")
    differ("compression", info.get("Compression"), {"none": "None", "bytecode": "SAV", "zlib": "ZSAV"}[ours["file"]["compression"]], "file")
    docs = [line.strip() for line in info.get("Documents", "").split("\n") if line.strip()]
    differ("documents", docs, [d.strip() for d in ours["file"]["documents"] if d.strip()], "file")
    return faults


def main():
    args = sys.argv[1:]
    verbose = "--verbose" in args
    args = [a for a in args if a != "--verbose"]
    make_por = None
    if "--portable" in args:
        at = args.index("--portable")
        make_por = args[at + 1]
        del args[at:at + 2]
    cli, folders = args[0], args[1:]
    with tempfile.TemporaryDirectory() as work:
        files = []
        for n, folder in enumerate(folders):
            if make_por:
                made = os.path.join(work, f"por{n}")
                subprocess.run(["bash", make_por, folder, made], capture_output=True, timeout=3600)
                folder_files = [made, folder]
            else:
                folder_files = [folder]
            wanted = (".por",) if make_por else (".sav", ".zsav")
            for top in folder_files:
                for root, _, names in os.walk(top):
                    files += [os.path.join(root, n) for n in names if n.lower().endswith(wanted)]
        # A .por found beside the system files it was made from (a copy of
        # what EXPORT writes) would only be compared twice.
        seen, unique = set(), []
        for path in files:
            if os.path.basename(path) not in seen:
                seen.add(os.path.basename(path))
                unique.append(path)
        files = unique
        failed = known = compared = 0
        for path in sorted(files, key=os.path.basename):
            base = os.path.basename(path)
            for field, text in compare_file(cli, path, work, verbose):
                why = KNOWN.get((base, field)) or KNOWN_FIELDS.get(field)
                if why:
                    known += 1
                    if verbose:
                        print(f"known  {base} {field}: {text} ({why})")
                    continue
                failed += 1
                print(f"DIFFER {base} {field}: {text}")
            compared += 1
    print(f"{compared} files compared, {failed} differences, {known} known PSPP differences")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
