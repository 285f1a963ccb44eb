#pragma once
// View > Filter cases...: the condition a data window's cases must meet, built
// from rows of variable, operator and value joined by "all of" or "any of",
// or typed in the condition language; a condition that cannot be read says
// where and why before the dialog closes.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "shell/QOVDialog.h"
#include "spss/QOVSPSS.h"

// The operators of a row, in the order of its list.
enum class TPLIXFilterOp { Eq, Ne, Lt, Le, Gt, Ge, Contains, Missing, NotMissing };

// One row: a variable (dictionary index), an operator and a value as typed
// (a number, or a string's text without quotes).
struct TPLIXFilterRow {
  int Variable = 0;
  TPLIXFilterOp Op = TPLIXFilterOp::Eq;
  std::string Value;  // UTF-8
};

// The condition text of rows (names and strings in UTF-8); rows without a
// value they need are left out; `any` joins with "or", else "and".
std::string FilterConditionText(const TQOVSPSSVarList& dictionary, const std::vector<TPLIXFilterRow>& rows, bool any);

class TPLIXFilterDialog : public TQOVDialogForm {
public:
  explicit TPLIXFilterDialog(QWidget* owner = nullptr);
  void SetTexts() override;

  // The file's variables and the condition in force (UTF-8).
  void Load(const TQOVSPSSVarList& dictionary, const std::string& where);
  // The condition accepted (UTF-8; empty: every case).
  std::string Condition() const;
  // Checks the condition; an error goes to ErrorLabel and the cursor to its place.
  bool CheckCondition();
  void AcceptActionExecute() override;

  // A new row (the first variable, "=", no value).
  void AddRow();
  void RemoveRow(int row);
  int RowCount() const { return static_cast<int>(Rows_.size()); }
  // The rows as set in their boxes.
  std::vector<TPLIXFilterRow> Rows() const;
  // Sets row `row`'s boxes (tests, and the label lists).
  void SetRow(int row, const TPLIXFilterRow& value);
  // The condition text follows the rows (after a change of a row).
  void WriteCondition();

  struct TRowBoxes {
    QWidget* Row = nullptr;
    QComboBox* Variable = nullptr;
    QComboBox* Op = nullptr;
    QComboBox* Value = nullptr;  // editable; a variable's value labels to pick from
    QPushButton* Remove = nullptr;
  };
  const TRowBoxes& RowBoxes(int row) const { return Rows_[static_cast<std::size_t>(row)]; }

  QLabel* JoinLabel = nullptr;
  QComboBox* JoinComboBox = nullptr;
  QPushButton* AddRowButton = nullptr;
  QLabel* ConditionLabel = nullptr;
  QLineEdit* ConditionEdit = nullptr;
  QLabel* ErrorLabel = nullptr;
  QLabel* HelpLabel = nullptr;

private:
  void FillValues(TRowBoxes& boxes);
  void OpChanged(TRowBoxes& boxes);
  const TQOVSPSSVarList* Dictionary_ = nullptr;
  std::vector<TRowBoxes> Rows_;
  QVBoxLayout* RowsLayout_ = nullptr;
  bool Filling_ = false;
};
