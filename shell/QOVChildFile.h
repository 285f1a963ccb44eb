#pragma once
// Child windows bound to one file: the name, the modified mark and the unnamed
// state in the caption; open, reopen, save with a backup, save as, the question
// before closing and the optional check for changes made on disk by others.
// TQOVChildEditGenForm adds the standard editing commands.

#include <string>

#include "shell/QOVChildMDI.h"

class TQOVChildFileForm : public TQOVChildMDIForm {
public:
  explicit TQOVChildFileForm(QWidget* parent = nullptr);

  void SetTexts() override;
  void FirstIdle() override;
  void Retranslate() override;
  void FormActivate() override;
  bool FormCloseQuery() override;

  virtual void UpdateCaption();
  virtual void BackupBeforeSave();
  virtual bool BackupEnabled() const;
  virtual std::string DefaultExt() const;
  virtual bool RefuseSaveOverOpen() const;
  virtual void LoadFile(const std::string& fileName);
  virtual bool Modified() const;
  virtual void SetModified(bool value);
  virtual const std::string& FileName() const;
  virtual void SetFileName(const std::string& name);
  virtual bool IsNew() const;
  virtual void SetIsNew(bool value);
  virtual void AfterSave();
  virtual std::string SaveFilter() const;
  virtual std::string SaveDialogTitle() const;
  virtual bool SaveOnCloseWithoutAsking() const;
  virtual bool CheckFileTimeEnabled() const;
  virtual void RememberFileTime();
  virtual void NewFile(int number);
  virtual void OpenFile(const std::string& fileName);
  virtual void Reopen();
  virtual void Save();
  virtual void SaveAs();
  virtual void WriteFile(const std::string& fileName);
  virtual void CheckFileTime();
  // Whether the window writes its file at all. A window that only shows its file
  // offers no Save or Save As, and those never move or touch the file.
  virtual bool WritesFile() const;

  int NewNumber = 0;
  // Last-write time of the file as last seen, seconds since the epoch; 0 unknown.
  double FileTime = 0;

  QAction* FileReopenAction = nullptr;
  QAction* FileSaveAction = nullptr;
  QAction* FileSaveAsAction = nullptr;
  QAction* FileExportAction = nullptr;

private:
  std::string FileName_;
  bool Modified_ = false;
  bool IsNew_ = false;
  bool Checking_ = false;
};

class TQOVChildEditGenForm : public TQOVChildFileForm {
public:
  explicit TQOVChildEditGenForm(QWidget* parent = nullptr);

  virtual std::string InitialSearchText() const;
  virtual std::string TextNotFoundMessage() const;

  QAction* EditSelectNormalAction = nullptr;
};
