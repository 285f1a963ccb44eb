#pragma once
// The dialog in which the user chooses what to export from a data window and
// where: the cases with their format, the variable descriptions with their form,
// each to its own file. The export itself is left to the window.

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string>
#include <vector>

#include "export/PLIXExport.h"
#include "export/PLIXExportPartPanel.h"
#include "shell/QOVDialog.h"

// The extensions of the data files the program reads (with their dots).
const std::vector<std::string>& DataFileExtensions();

// File-dialog filters of the product. The data files are one entry listing
// every extension of DataFileExtensions.
std::string DataFilesFilter();
std::string ExportDataFilter();
std::string ExportVarsFilter();

// The name with the extension of its last path part replaced (ext with its dot).
std::string ChangeFileExt(std::string_view fileName, std::string_view ext);

class TPLIXExportDialog : public TQOVDialogForm {
public:
  explicit TPLIXExportDialog(QWidget* owner = nullptr);

  void SetTexts() override;
  void FormCreate() override;

  // The settings to edit; they change only when the dialog ends with OK. The
  // names are the file exported (the dialog proposes names beside it), or with
  // `namesChosen` the names accepted before, shown as they are.
  void LoadSettings(TPLIXExportSettings& settings, bool namesChosen = false);
  // The variables file's name made from the data file's (same folder and stem,
  // the extension of its format); the variables name follows the data name
  // until the user edits it.
  std::string FollowingVarsName() const;

  void AcceptActionExecute() override;
  virtual void AcceptActionUpdate();
  virtual void DataFormatRadioButtonClick();
  virtual void DataNameButtonClick();
  virtual void DataNameEditChange();
  virtual void VarsFormatRadioButtonClick();
  virtual void VarsNameButtonClick();
  virtual void VarsNameEditChange();

  QCheckBox* DataCheckBox = nullptr;
  QLabel* DataNameLabel = nullptr;
  QLineEdit* DataNameEdit = nullptr;
  QPushButton* DataNameButton = nullptr;
  QWidget* DataFormatPanel = nullptr;
  QRadioButton* DataFormatTabRadioButton = nullptr;
  QRadioButton* DataFormatCSVRadioButton = nullptr;
  QCheckBox* DataHeaderRowCheckBox = nullptr;
  QCheckBox* DataDatesAsTextCheckBox = nullptr;
  QCheckBox* DataTextAsUtf8CheckBox = nullptr;
  QCheckBox* DataValuesAsShownCheckBox = nullptr;
  QCheckBox* DataNumbersInFullCheckBox = nullptr;
  QRadioButton* DataFormatASCIIRadioButton = nullptr;
  // Which cases and variables (the data window sets its choices before LoadSettings).
  TPLIXExportPartPanel* PartPanel = nullptr;
  QRadioButton* DataFormatXlsxRadioButton = nullptr;
  QCheckBox* DataLabelsRowCheckBox = nullptr;
  QCheckBox* DataValueLabelsCheckBox = nullptr;
  QFrame* DataVarsSepPanel = nullptr;
  QCheckBox* VarsCheckBox = nullptr;
  QLabel* VarsNameLabel = nullptr;
  QLineEdit* VarsNameEdit = nullptr;
  QPushButton* VarsNameButton = nullptr;
  QWidget* VarsFormatPanel = nullptr;
  QRadioButton* VarsFormatSimpleRadioButton = nullptr;
  QRadioButton* VarsFormatSyntaxRadioButton = nullptr;

  TPLIXExportSettings* Settings = nullptr;
  bool DataNameEdited = false;
  bool VarsNameEdited = false;
};
