#pragma once
// View > Sort cases...: the sort keys of a data window's view, several
// variables each ascending or descending, the first deciding first.

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <vector>

#include "shell/QOVDialog.h"
#include "spss/PLIXSort.h"
#include "spss/QOVSPSS.h"

class TPLIXSortDialog : public TQOVDialogForm {
public:
  explicit TPLIXSortDialog(QWidget* owner = nullptr);
  void SetTexts() override;

  // The file's variables to choose from and the keys to start with.
  void Load(const TQOVSPSSVarList& dictionary, const std::vector<TPLIXSortKey>& keys);
  std::vector<TPLIXSortKey> Keys() const { return Keys_; }

  // Adds the variables selected on the left as ascending keys (a key already there stays where it is).
  void AddSelected();
  void RemoveKey();
  // Moves the current key up (-1) or down (+1).
  void MoveKey(int by);
  // Turns the current key ascending or descending.
  void SetDescending(bool descending);

  QLabel* VariablesLabel = nullptr;
  QListWidget* VariablesListWidget = nullptr;
  QLabel* KeysLabel = nullptr;
  QListWidget* KeysListWidget = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QPushButton* UpButton = nullptr;
  QPushButton* DownButton = nullptr;
  QComboBox* DirectionComboBox = nullptr;

private:
  void FillKeys(int current);
  const TQOVSPSSVarList* Dictionary_ = nullptr;
  std::vector<TPLIXSortKey> Keys_;
};
