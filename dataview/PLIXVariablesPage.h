#pragma once
// The Variables page of a data window: the dictionary, one variable a row,
// and the encoding the texts are read in.

#include <QLabel>
#include <QTableWidget>
#include <QWidget>

#include <functional>

#include "spss/QOVSPSS.h"

class TPLIXVariablesPage : public QWidget {
public:
  explicit TPLIXVariablesPage(QWidget* parent = nullptr);

  // The rows from the dictionary alone; null empties the page.
  void Fill(const TQOVSPSSVarList* dictionary);
  // The column titles in the current language (Fill says the rows again).
  void SetTexts();

  // A double-click on a variable's row asks for its column (0-based index).
  std::function<void(int)> OnGotoVariable;

  QLabel* EncodingLabel = nullptr;
  QTableWidget* VariableGrid = nullptr;
};
