#pragma once
// The preferences dialog: pages (detail panes) on tabs of a master pane; the
// application language page.

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include <string>

#include "shell/QOVDialog.h"
#include "shell/QOVPane.h"

class TQOVDetailPane : public TQOVPaneForm {
public:
  explicit TQOVDetailPane(QWidget* parent = nullptr);

  // The text of the page's tab.
  virtual std::string Title() const;
  virtual void DetailActivated() {}
  // The master calls it when the pane's page becomes active.
  virtual void Activate();
};

class TQOVPrefsDetailPane : public TQOVDetailPane {
public:
  using TQOVDetailPane::TQOVDetailPane;
  // Takes over the page's choices; run for every page when the dialog is accepted.
  virtual void ApplyPrefs() {}
};

class TQOVMasterPane : public TQOVPaneForm {
public:
  using TQOVPaneForm::TQOVPaneForm;

  void Retranslate() override;

  virtual TQOVDetailPane* ActiveDetail() const = 0;
  virtual int ActiveIndex() const = 0;
  virtual void SetActiveIndex(int index) = 0;
  virtual int DetailCount() const = 0;
  virtual TQOVDetailPane* Detail(int index) const = 0;
  virtual void AddDetail(TQOVDetailPane* pane) = 0;
};

// A page of the tabbed master; shows one detail pane, which it does not own.
class TQOVMasterTabSheet : public QWidget {
public:
  explicit TQOVMasterTabSheet(QWidget* parent = nullptr);
  TQOVDetailPane* Detail = nullptr;
};

class TQOVMasterTabsPane : public TQOVMasterPane {
public:
  explicit TQOVMasterTabsPane(QWidget* parent = nullptr);

  void Retranslate() override;
  TQOVDetailPane* ActiveDetail() const override;
  int ActiveIndex() const override;
  void SetActiveIndex(int index) override;
  int DetailCount() const override;
  TQOVDetailPane* Detail(int index) const override;
  void AddDetail(TQOVDetailPane* pane) override;

  virtual void DetailPageControlChange();

  QTabWidget* DetailPageControl = nullptr;
};

class TQOVPrefsLangPane : public TQOVPrefsDetailPane {
public:
  explicit TQOVPrefsLangPane(QWidget* parent = nullptr);

  void FormCreate() override;
  void SetTexts() override;
  std::string Title() const override;
  void ApplyPrefs() override;
  void FillLanguageList();

  QGroupBox* AppLangsGroupBox = nullptr;
  QLabel* AppLangsInfoLabel = nullptr;
  QListWidget* AppLangsListBox = nullptr;
};

// The language chosen when the preferences were last accepted; empty before.
const std::string& ChosenLanguage();
void SetChosenLanguage(std::string code);

class TQOVPrefsDialogForm : public TQOVDialogForm {
public:
  explicit TQOVPrefsDialogForm(QWidget* owner = nullptr);

  void FormCreate() override;
  void FormDestroy() override;
  void SetTexts() override;
  void AcceptActionExecute() override;
  void HelpActionExecute() override;

  virtual void ApplyAllPrefs();
  // The help of the page on show, else of the dialog.
  void UpdateHelpKeyword();

  TQOVMasterPane* MasterPane = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  bool Shown_ = false;
};

// The page shown when the dialog was last closed during this run.
int LastPrefsPage();
void SetLastPrefsPage(int index);
