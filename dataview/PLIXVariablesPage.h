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

  // The columns of the page.
  enum : int {
    kColumnPosition, kColumnName, kColumnType, kColumnPrintFormat, kColumnWriteFormat, kColumnLabel,
    kColumnValueLabels, kColumnMissing, kColumnMeasure, kColumnRole, kColumnAlignment, kColumnDisplayWidth,
    kColumnCount
  };

  // The selected rows (else the current one) as tab-separated lines after a
  // line of the column titles, as Ctrl+C copies them.
  QString SelectedRowsText() const;

  // A double-click or Enter on a variable's row asks for its column (0-based index).
  std::function<void(int)> OnGotoVariable;

  QLabel* EncodingLabel = nullptr;
  QTableWidget* VariableGrid = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
