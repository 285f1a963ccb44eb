#!/usr/bin/env python3
"""Regenerates numbers_pspp.csv.gz: numbers rendered by GNU PSPP in the numeric
print formats (F, COMMA, DOT, DOLLAR, PCT, E, N, Z, CCA-CCE), the oracle of
the number rendering tests.

Usage: python3 make_numbers_fixture.py   (needs pspp on PATH; writes next to itself)

Each row holds a value as text S (the shortest text of the double, which
PSPP reads into exactly that double) and its text in each format column; PSPP writes " " for
system-missing. The values are chosen for each kind of edge: ties that
round (0.015, 2.5, 9.995), values that fit their field exactly or overflow
it by one digit, negative zero, tiny and huge magnitudes, HIGHEST and LOWEST,
and random values of every size."""
import gzip, os, random, subprocess, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

FORMATS = ["F1.0", "F2.0", "F3.0", "F4.0", "F4.2", "F5.1", "F6.2", "F8.0", "F8.2", "F8.3", "F10.3", "F12.4",
           "F16.6", "F20.10", "F40.16", "F40.0",
           "COMMA3.0", "COMMA5.0", "COMMA6.1", "COMMA8.0", "COMMA9.2", "COMMA12.2", "COMMA15.3", "COMMA40.3",
           "DOT5.0", "DOT8.0", "DOT9.2", "DOT12.2",
           "DOLLAR2.0", "DOLLAR6.0", "DOLLAR7.2", "DOLLAR8.0", "DOLLAR10.2", "DOLLAR12.2", "DOLLAR20.3",
           "PCT2.0", "PCT4.0", "PCT6.1", "PCT8.2", "PCT10.3",
           "E6.0", "E7.0", "E8.1", "E9.1", "E10.3", "E12.4", "E12.5", "E20.10", "E40.16",
           "N1.0", "N4.0", "N8.0", "N8.2", "N10.3",
           "Z4.0", "Z8.0", "Z8.2", "Z10.3",
           "CCA8.2", "CCB10.0", "CCC12.2", "CCD6.0", "CCE9.1"]

rnd = random.Random(22)
values = {0.0, 1.0, 9.0, 10.0, 99.0, 100.0, 999.0, 1000.0, 9999.0, 10000.0, 10001.0, 10009.0, 12345.0,
          99999.0, 100000.0, 123456.0, 999999.0, 1e6, 1234567.0, 12345678.0, 123456789.0, 3674034567.0,
          1e9, 1e10, 1e11, 1e15, 1e16, 1e17, 1e20, 1e40, 1e100, 1e300, 1e-300, 1e-11, 1e-5, 1e-4, 1e-3,
          0.5, 1.5, 2.5, 0.015, 0.025, 0.125, 0.005, 0.045, 1.005, 2.675, 0.0005, 0.05, 0.95, 0.995, 9.995,
          99.995, 999.5, 9999.5, 0.854, 0.85, 57000.0, 0.001, 0.0001, 0.1, 0.2, 0.3, 1 / 3, 2 / 3, 0.049,
          0.0499, 0.00049, 0.45, 0.55, 12.345, 1234.5678, 1.0e7 - 0.5, 99.5, 9.5, 0.9999, 0.99995, 3.14159265358979,
          1.23456789e-7, 4.5e-10, 2.3e-308, 123456.789, 9999999.99, 0.0051, 0.00051,
          1234567890123.4, 123456789012345678.0, 1.7976931348623157e308}
for e in range(-12, 25):
    values.add(round(rnd.uniform(1, 10), rnd.choice([0, 2, 5, 9, 15])) * 10.0 ** e)
for _ in range(60):
    values.add(round(rnd.uniform(0, 100000), rnd.choice([0, 1, 2, 3, 4, 6])))
for _ in range(20):
    values.add(rnd.uniform(0, 1))
values |= {-x for x in list(values)}
values.add(-1.7976931348623155e308)  # LOWEST as a data value


def col(fmt):
    return "V_" + fmt.replace(".", "_")


rows = [f"'{repr(x)}' {repr(x)}" for x in sorted(values)] + ["'-0' -0", "'.' ."]
with tempfile.TemporaryDirectory() as tmp:
    sps = ["DATA LIST FREE /S (A32) X (F40.16).", "BEGIN DATA.", "\n".join(rows), "END DATA."]
    for f in FORMATS:
        sps.append(f"NUMERIC {col(f)} ({f}).")
        sps.append(f"COMPUTE {col(f)} = X.")
    sps.append("DELETE VARIABLES X.")
    sps.append(f"SAVE TRANSLATE /OUTFILE='{tmp}/out.csv' /TYPE=CSV /FIELDNAMES /TEXTOPTIONS FORMAT=VARIABLE /REPLACE.")
    with open(f"{tmp}/make.sps", "w") as f:
        f.write("\n".join(sps) + "\n")
    subprocess.run(["pspp", "-O", "format=txt", "-o", f"{tmp}/log.txt", f"{tmp}/make.sps"], check=False)
    with open(f"{tmp}/log.txt") as f:
        log = f.read()
    if "rror" in log or "arning" in log:
        print(log)
    with open(f"{tmp}/out.csv", "rb") as f:
        out = f.read()
    with open(os.path.join(HERE, "numbers_pspp.csv.gz"), "wb") as f:
        f.write(gzip.compress(out, 9, mtime=0))
    print(len(rows), "values x", len(FORMATS), "formats,", len(out), "bytes of CSV")
