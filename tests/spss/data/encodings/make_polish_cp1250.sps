SET LOCALE='windows-1250'.
DATA LIST LIST /miasto (A12) płeć (F1).
BEGIN DATA
"Łódź" 1
"Zażółć" 2
"Kraków" 1
END DATA.
VARIABLE LABELS miasto 'Miasto zamieszkania' płeć 'Płeć respondenta'.
VALUE LABELS płeć 1 'mężczyzna' 2 'kobieta' /miasto 'Łódź' 'Miasto łódzkie'.
SAVE OUTFILE='/tmp/enc/polish_cp1250.sav'.
