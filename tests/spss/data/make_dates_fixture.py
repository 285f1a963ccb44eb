#!/usr/bin/env python3
"""Regenerates dates_pspp.csv.gz: date and time values rendered by GNU PSPP in
every date and time format, the oracle of the date rendering tests.

Usage: python3 make_dates_fixture.py   (needs pspp on PATH; writes next to itself)

Each row holds a value X (seconds; F22.3 so the test reads back the exact
double) and X's text in each format column; PSPP writes "." where it has no
text for the value (before 1582, weekday 9...). Three kinds of rows, so each
format sees values that matter to it: dates from 1582 to 2100, durations
(negative too), and small day/month numbers."""
import datetime, gzip, os, random, subprocess, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EPOCH = datetime.date(1582, 10, 14)
DAY = 86400


def seconds(d, h=0, m=0, s=0.0):
    return (d - EPOCH).days * DAY + h * 3600 + m * 60 + s


dates = set()
rnd = random.Random(12)
# Every 151 days from the first day of the calendar to 2100, at assorted times.
d = datetime.date(1582, 10, 15)
times = [(0, 0, 0), (12, 30, 5.25), (23, 59, 59), (23, 59, 59.999), (6, 7, 8.5), (18, 0, 0.004)]
i = 0
while d.year <= 2100:
    dates.add(seconds(d, *times[i % len(times)]))
    d += datetime.timedelta(days=151)
    i += 1
# Turns of the year (week and day-of-year numbers), leap days, century years.
for y in list(range(1583, 2101, 13)) + [1600, 1700, 1800, 1900, 1957, 1999, 2000, 2004, 2056, 2057, 2100]:
    for dd in (datetime.date(y, 1, 1), datetime.date(y, 1, 7), datetime.date(y, 1, 8), datetime.date(y, 12, 30),
               datetime.date(y, 12, 31), datetime.date(y, 2, 28), datetime.date(y, 3, 1)):
        dates.add(seconds(dd))
    if y % 4 == 0 and (y % 100 != 0 or y % 400 == 0):
        dates.add(seconds(datetime.date(y, 2, 29), 12))
        dates.add(seconds(datetime.date(y, 12, 31), 23, 59, 59.5))
for _ in range(150):
    dates.add(round(rnd.uniform(0, seconds(datetime.date(2100, 12, 31))), rnd.choice([0, 0, 1, 3])))
# The first day itself, the instant before it, and before 1582.
dates |= {0, 0.5, 1, DAY - 1, DAY, -1, -DAY, -1e6}

durations = {0, 1, 0.5, 0.004, 0.996, 59, 59.4, 59.5, 59.994, 59.996, 60, 61.25, 3599, 3599.999, 3600, 3661.5,
             86399, 86399.5, 86400, 90061.5, 3 * DAY + 4 * 3600 + 5 * 60 + 6, 99 * 3600 + 59 * 60 + 59,
             100 * 3600, 1000 * 3600 + 1, 10 * DAY, 99 * DAY, 100 * DAY, 1000 * DAY + 0.25, 12345678.9, 1e9}
durations |= {-x for x in list(durations)}
durations |= {round(rnd.uniform(-4 * DAY, 4 * DAY), rnd.choice([0, 1, 2, 3])) for _ in range(120)}

small = [1, 2, 3, 4, 5, 6, 7, 7.5, 7.999, 8, 9, 10, 11, 12, 12.5, 13, 0, 0.5, -1, 1.25]

DATE_FORMATS = ["DATE9", "DATE11", "ADATE8", "ADATE10", "EDATE8", "EDATE10", "JDATE5", "JDATE7",
                "SDATE8", "SDATE10", "QYR6", "QYR8", "MOYR6", "MOYR8", "WKYR8", "WKYR10",
                "DATETIME17", "DATETIME18", "DATETIME20", "DATETIME22.1", "DATETIME23.2", "DATETIME25.3",
                "DATETIME40", "YMDHMS16", "YMDHMS19", "YMDHMS21.1", "YMDHMS22.2", "YMDHMS23.3"]
TIME_FORMATS = ["TIME5", "TIME7", "TIME8", "TIME10", "TIME11.2", "TIME12.3", "TIME13.1",
                "DTIME8", "DTIME10", "DTIME11", "DTIME13.1", "DTIME14.2", "DTIME15.3",
                "MTIME5", "MTIME7", "MTIME8.2", "MTIME9.3", "MTIME10.1"]
SMALL_FORMATS = ["WKDAY2", "WKDAY3", "WKDAY9", "WKDAY12", "MONTH3", "MONTH5", "MONTH9", "MONTH12"]


def col(fmt):
    return "V_" + fmt.replace(".", "_")


def num(x):
    return repr(float(x)) if x != int(x) else str(int(x))


rows = [("d", x) for x in sorted(dates)] + [("t", x) for x in sorted(durations)] + [("s", x) for x in small]
with tempfile.TemporaryDirectory() as tmp:
    data = "\n".join(f"{k} {num(x)}" for k, x in rows)
    sps = [f"SET EPOCH=1957.", "DATA LIST FREE /KIND (A1) X (F22.3).", "BEGIN DATA.", data, "END DATA."]
    for group, fmts in (("d", DATE_FORMATS), ("t", TIME_FORMATS), ("s", SMALL_FORMATS)):
        for f in fmts:
            sps.append(f"NUMERIC {col(f)} ({f}).")
            sps.append(f"IF (KIND = '{group}') {col(f)} = X.")
    sps.append(f"SAVE TRANSLATE /OUTFILE='{tmp}/out.csv' /TYPE=CSV /FIELDNAMES /TEXTOPTIONS FORMAT=VARIABLE /REPLACE.")
    with open(f"{tmp}/make.sps", "w") as f:
        f.write("\n".join(sps) + "\n")
    subprocess.run(["pspp", "-O", "format=txt", "-o", f"{tmp}/log.txt", f"{tmp}/make.sps"], check=False)
    with open(f"{tmp}/out.csv", "rb") as f:
        out = f.read()
    with open(os.path.join(HERE, "dates_pspp.csv.gz"), "wb") as f:
        f.write(gzip.compress(out, 9, mtime=0))
    print(len(rows), "values,", len(out), "bytes of CSV")
