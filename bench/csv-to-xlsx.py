#!/usr/bin/env python3
"""What a user would do without our workbook export: our CSV into an .xlsx
with openpyxl's write-only (streaming) mode, numbers as numbers, empty
fields as empty cells.

Usage: csv-to-xlsx.py IN.csv OUT.xlsx
"""
import csv
import sys

import openpyxl


def cell(text):
    if text == "":
        return None
    try:
        return float(text)
    except ValueError:
        return text


def main():
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Data")
    with open(sys.argv[1], newline="", encoding="utf-8", errors="replace") as f:
        rows = csv.reader(f)
        sheet.append(next(rows))
        for row in rows:
            sheet.append([cell(t) for t in row])
    book.save(sys.argv[2])


if __name__ == "__main__":
    main()
