#pragma once
// The File page of a data window: what the file says about itself (label,
// product, dates, cases, weight, compression, byte order, encodings), its
// attributes and multiple-response sets, and its documents, whole.

#include <QPlainTextEdit>
#include <QTableWidget>
#include <QWidget>

#include <cstdint>

#include "spss/QOVSPSS.h"

class TPLIXFilePage : public QWidget {
public:
  explicit TPLIXFilePage(QWidget* parent = nullptr);

  // The facts of the dictionary; `casesFound` is the count the data holds
  // once indexed (-1 while unknown), said beside the header's when they
  // differ. Null empties the page.
  void Fill(const TQOVSPSSVarList* dictionary, std::int64_t casesFound);
  // The column titles in the current language (Fill says the rows again).
  void SetTexts();

  // One fact a row: its name, its value.
  QTableWidget* FactGrid = nullptr;
  // Attributes of the file and its variables, and multiple-response sets:
  // what they belong to, name, value. Hidden when the file has none.
  QTableWidget* AttributeGrid = nullptr;
  QPlainTextEdit* DocumentsText = nullptr;

private:
  void FillAttributes(const TQOVSPSSVarList& dictionary);
};

// The variable the header names as the weight, or null when the cases are not
// weighted (or the index names no variable's first segment).
const TQOVSPSSVar* WeightVariable(const TQOVSPSSVarList& dictionary);
