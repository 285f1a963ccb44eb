#pragma once
// The part of the export dialog that chooses a part of the file: the cases
// (all, or as the data window shows them after a filter and a sort) and the
// variables (all, those selected in the grid, or a list chosen with check
// boxes in dictionary order).

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "export/PLIXExportPart.h"
#include "shell/QOVDialog.h"

// A list of the file's variables with check boxes, in dictionary order.
class TPLIXVariableChooser : public TQOVDialogForm {
public:
  explicit TPLIXVariableChooser(QWidget* owner = nullptr);
  void SetTexts() override;

  // Fills the list from the dictionary (names in its encoding) with `checked` ticked.
  void LoadVariables(const TQOVSPSSVarList& dictionary, const std::vector<int>& checked);
  // The ticked variables, in dictionary order.
  std::vector<int> Checked() const;

  QListWidget* VariablesListWidget = nullptr;
  QPushButton* AllButton = nullptr;
  QPushButton* NoneButton = nullptr;
};

class TPLIXExportPartPanel : public QWidget {
public:
  explicit TPLIXExportPartPanel(QWidget* owner = nullptr);
  void SetTexts();

  // What the data window offers: its dictionary, the variables selected in
  // its grid (dictionary indexes), and the cases as it shows them (null: no
  // filter or sort is in force) out of caseCount.
  void SetChoices(const TQOVSPSSVarList* dictionary, std::vector<int> selected,
                  std::shared_ptr<const TPLIXCaseOrder> shown, std::int64_t caseCount);
  // Sets the buttons after the part of an earlier export.
  void LoadPart(const TPLIXExportPart& part);
  // The part chosen.
  TPLIXExportPart Part() const;
  // False while "chosen" variables are asked for and none is ticked.
  bool Valid() const;
  // Runs the chooser (also from the button).
  virtual void ChooseButtonClick();

  QLabel* CasesLabel = nullptr;
  QRadioButton* CasesAllRadioButton = nullptr;
  QRadioButton* CasesShownRadioButton = nullptr;
  QLabel* VarsLabel = nullptr;
  QRadioButton* VarsAllRadioButton = nullptr;
  QRadioButton* VarsSelectedRadioButton = nullptr;
  QRadioButton* VarsChosenRadioButton = nullptr;
  QPushButton* ChooseButton = nullptr;
  // Called when the choice changes (the dialog updates its OK button).
  std::function<void()> OnChange;

  std::vector<int> Chosen;

private:
  void Changed();
  const TQOVSPSSVarList* Dictionary_ = nullptr;
  std::vector<int> Selected_;
  std::shared_ptr<const TPLIXCaseOrder> Shown_;
  std::int64_t CaseCount_ = 0;
};
