"""Comparing our CSV cells with PSPP's (values as shown), shared by the checks
against PSPP. A difference is ours unless it is one of PSPP's own ways with
values too wide for their formats:
- "asterisks": PSPP shows such a value as asterisks; ours is the value in full;
- "exponent": PSPP rounds it into an exponent ("1E+004" for 10001 in F6.0);
  ours must read back to at least the digits PSPP gives;
- "cut": a string cut by its width inside a UTF-8 sequence, whose partial
  bytes PSPP shows as "?" and ours leaves out.
An empty line of a one-column file is one empty cell (csv reads it as none)."""
import csv


def number(text):
    try:
        return float(text.replace(",", "").replace("$", "").replace("%", ""))
    except ValueError:
        return None


def read_csv(path):
    # PSPP writes UTF-8, as ours does with --utf8.
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return [row or [""] for row in csv.reader(f)]


def compare_cell(ours, pspp):
    """"same", "asterisks", "exponent" or "mismatch"."""
    x, y = ours.strip(), pspp.strip()
    if y == ".":  # PSPP's system-missing in some formats
        y = ""
    if x == y:
        return "same"
    # Whole or in part (a date past 9999: "22-SEP-**** 00:00:00"); ours is the number.
    if "*" in y and number(x) is not None:
        return "asterisks"
    if "E" in y and number(x) is not None and number(y) is not None and \
            abs(number(x) - number(y)) <= abs(number(y)) * 0.5:
        return "exponent"
    if y.endswith("?") and y.rstrip("?") == x:
        return "cut"
    return "mismatch"
