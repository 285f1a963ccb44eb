#!/usr/bin/env python3
"""Regenerates corpus_labels/*.csv.gz: corpus files with value labels as
pspp-convert --labels writes them (a value's label where it has one).

Usage: python3 make_corpus_labels.py   (needs pspp-convert and ../shared/corpus)"""
import gzip, os, subprocess, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "..", "shared", "corpus", "public")
FILES = [
    "fomcl__savreaderwriter/greetings.sav",
    "almus-the-dan__spss_sav/comprehensive.sav",
    "almus-the-dan__spss_sav/encoding_windows1252.sav",
    "tidyverse__haven/labelled-str.sav",
    "tidyverse__haven/labelled-num.sav",
    "tidyverse__haven/value-labels.sav",
    "lemenkov__pspp/hotel.sav",
    "Roche__pyreadstat/sample.sav",
    "holehan__spss_codebook_export/survey.sav",
]
with tempfile.TemporaryDirectory() as tmp:
    for rel in FILES:
        out = os.path.join(tmp, "out.csv")
        subprocess.run(["pspp-convert", "--labels", os.path.join(CORPUS, rel), out], check=True,
                       stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            data = f.read()
        name = rel.replace("/", "__")
        with open(os.path.join(HERE, "corpus_labels", name + ".csv.gz"), "wb") as f:
            f.write(gzip.compress(data, 9, mtime=0))
        print(name, len(data))
