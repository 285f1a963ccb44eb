#!/usr/bin/env python3
"""Regenerates corpus_dates/*.csv.gz: the corpus files that hold date or time
variables, every value written by GNU PSPP in its print format (SAVE TRANSLATE
/TEXTOPTIONS FORMAT=VARIABLE) with two-digit years read from 1957 on.

Usage: python3 make_corpus_dates.py   (needs pspp and ../shared/corpus)"""
import gzip, os, subprocess, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "..", "shared", "corpus", "public")
FILES = [
    "fomcl__savreaderwriter/test_dates.sav",
    "fomcl__savreaderwriter/Employee data.sav",
    "fomcl__savreaderwriter/all_numeric_datetime_uncompressed.sav",
    "fomcl__savreaderwriter/spssio_test.sav",
    "fomcl__savreaderwriter/metadata_copy_test.sav",
    "Roche__pyreadstat/sample.sav",
    "Roche__pyreadstat/sample_large.sav",
    "Roche__pyreadstat/sample_missing.sav",
    "Roche__pyreadstat/simple_alltypes.sav",
    "tidyverse__haven/datetime.sav",
    "lemenkov__pspp/personnel.sav",
    "holehan__spss_codebook_export/spss_variable_types.sav",
    "alebastrov__SPSS-XPorter/testAdapter.sav",
    "alebastrov__SPSS-XPorter/testAutoMode2.sav",
    "alebastrov__SPSS-XPorter/testAutoMode4.sav",
]
out_dir = os.path.join(HERE, "corpus_dates")
with tempfile.TemporaryDirectory() as tmp:
    for rel in FILES:
        src = os.path.abspath(os.path.join(CORPUS, rel))
        name = rel.replace("/", "__")
        csv = os.path.join(tmp, "out.csv")
        sps = (f"SET EPOCH=1957.\nGET FILE='{src}'.\n"
               f"SAVE TRANSLATE /OUTFILE='{csv}' /TYPE=CSV /FIELDNAMES /TEXTOPTIONS FORMAT=VARIABLE /REPLACE.\n")
        with open(os.path.join(tmp, "run.sps"), "w") as f:
            f.write(sps)
        subprocess.run(["pspp", "-O", "format=txt", "-o", os.path.join(tmp, "log.txt"), os.path.join(tmp, "run.sps")],
                       check=False, stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(csv, "rb") as f:
            data = f.read()
        with open(os.path.join(out_dir, name + ".csv.gz"), "wb") as f:
            f.write(gzip.compress(data, 9, mtime=0))
        print(name, len(data))
