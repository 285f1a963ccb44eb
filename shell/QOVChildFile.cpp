/*
 * Implements child windows tied to one file. TQOVChildFileForm holds the file name, the modified
 * flag and the unnamed flag, and setting the name or the flag refreshes the caption. Subclasses
 * supply the content through the virtual LoadFile and WriteFile, and adjust behaviour through
 * small virtual queries such as WritesFile, BackupEnabled and CheckFileTimeEnabled. Save runs
 * backup, write and AfterSave in that order, and passes an unnamed file to SaveAs, which picks a
 * name and then calls Save. The last-write time is remembered after opening and saving and
 * compared on activation to offer a reopen. TQOVChildEditGenForm only registers the editing,
 * search, bookmark and macro actions.
 */
#include "shell/QOVChildFile.h"

#include <QApplication>
#include <QEvent>

#include <sys/stat.h>

#include <exception>

#include "foundation/QOVDialogs.h"
#include "foundation/QOVFiles.h"
#include "shell/QOVAppMDI.h"

// ---- TQOVChildFileForm ----

TQOVChildFileForm::TQOVChildFileForm(QWidget* parent) : TQOVChildMDIForm(parent) {
  setObjectName("ChildFileForm");
  FileReopenAction = NewChildAction("FileReopenAction", "File");
  FileSaveAction = NewChildAction("FileSaveAction", "File");
  FileSaveAsAction = NewChildAction("FileSaveAsAction", "File");
  FileExportAction = NewChildAction("FileExportAction", "File");
  // Export starts disabled; this class never enables it.
  FileExportAction->setEnabled(false);
  connect(FileReopenAction, &QAction::triggered, this, [this] { Reopen(); });
  connect(FileSaveAction, &QAction::triggered, this, [this] { Save(); });
  connect(FileSaveAsAction, &QAction::triggered, this, [this] { SaveAs(); });
  // The application as a whole becomes active: the file may have changed meanwhile.
  connect(qApp, &QApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // IsCreated keeps the check from running before the form's creation step has finished.
    if (state == Qt::ApplicationActive && IsCreated()) CheckFileTime();
  });
}

void TQOVChildFileForm::SetTexts() {
  TQOVChildMDIForm::SetTexts();
  // Save and Save As are both hidden and disabled for windows that do not write their file.
  FileSaveAction->setEnabled(WritesFile());
  FileSaveAction->setVisible(WritesFile());
  FileSaveAsAction->setEnabled(WritesFile());
  FileSaveAsAction->setVisible(WritesFile());
  UpdateCaption();
}

void TQOVChildFileForm::FirstIdle() {
  TQOVChildMDIForm::FirstIdle();
  UpdateCaption();
}

void TQOVChildFileForm::Retranslate() {
  TQOVChildMDIForm::Retranslate();
  // The generated name follows the language.
  if (IsNew_) NewFile(NewNumber);
  UpdateCaption();
}

void TQOVChildFileForm::FormActivate() {
  TQOVChildMDIForm::FormActivate();
  CheckFileTime();
}

void TQOVChildFileForm::UpdateCaption() {
  std::string caption = FileName_;
  if (Modified_) caption += " " + ResolveText("<PLK>(zmieniony)<ENU>(modified)");
  setWindowTitle(QString::fromStdString(caption));
}

bool TQOVChildFileForm::BackupEnabled() const { return true; }
std::string TQOVChildFileForm::DefaultExt() const { return {}; }
bool TQOVChildFileForm::RefuseSaveOverOpen() const { return true; }
void TQOVChildFileForm::LoadFile(const std::string&) {}
bool TQOVChildFileForm::Modified() const { return Modified_; }

void TQOVChildFileForm::SetModified(bool value) {
  // An unchanged value returns early and does not redraw the caption.
  if (value == Modified_) return;
  Modified_ = value;
  UpdateCaption();
}

const std::string& TQOVChildFileForm::FileName() const { return FileName_; }

void TQOVChildFileForm::SetFileName(const std::string& name) {
  FileName_ = name;
  UpdateCaption();
}

bool TQOVChildFileForm::IsNew() const { return IsNew_; }
void TQOVChildFileForm::SetIsNew(bool value) { IsNew_ = value; }

void TQOVChildFileForm::BackupBeforeSave() {
  if (BackupEnabled() && WritesFile()) BackupFile(FileName_, false);
}

void TQOVChildFileForm::AfterSave() {
  SetModified(false);
  // Taking the time after our own write keeps the next activation from reporting that write as a
  // change made by others.
  RememberFileTime();
}

std::string TQOVChildFileForm::SaveFilter() const { return {}; }
std::string TQOVChildFileForm::SaveDialogTitle() const { return ResolveText("<PLK>Zapisz plik<ENU>Save file"); }
bool TQOVChildFileForm::SaveOnCloseWithoutAsking() const { return false; }
bool TQOVChildFileForm::CheckFileTimeEnabled() const { return false; }
bool TQOVChildFileForm::WritesFile() const { return true; }
void TQOVChildFileForm::WriteFile(const std::string&) {}

namespace {

// The last-write time, or false when it cannot be read.
bool LastWriteTime(const std::string& fileName, double& time) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return false;
  // Seconds and nanoseconds combine into fractional seconds; for example, 10 s and 500000000 ns
  // give 10.5.
  time = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return true;
}

}  // namespace

void TQOVChildFileForm::RememberFileTime() {
  // An unnamed file has nothing on disk to read a time from.
  if (IsNew_) return;
  double time = 0;
  // When stat fails, FileTime keeps its previous value.
  if (LastWriteTime(FileName_, time)) FileTime = time;
}

void TQOVChildFileForm::NewFile(int number) {
  SetIsNew(true);
  NewNumber = number;
  SetFileName(ResolveText("<PLK>BezNazwy<ENU>NoName") + " " + std::to_string(number));
}

void TQOVChildFileForm::OpenFile(const std::string& fileName) {
  // LoadFile runs before the name is set, so an exception from it leaves the name and the time
  // unchanged.
  LoadFile(fileName);
  SetFileName(fileName);
  RememberFileTime();
}

void TQOVChildFileForm::Reopen() {
  if (IsNew_) return;
  // The flag is cleared without asking, so unsaved changes are dropped on reopen.
  SetModified(false);
  OpenFile(FileName_);
}

void TQOVChildFileForm::Save() {
  // A window that only shows its file has nothing to write, and must not move it aside.
  if (!WritesFile()) return;
  if (IsNew_) {
    SaveAs();
    return;
  }
  try {
    BackupBeforeSave();
    WriteFile(FileName_);
    AfterSave();
  } catch (const std::exception& e) {
    ErrorBox("<PLK>Błąd zapisywania pliku:\\n\"%s\".\\n\\n%s.<ENU>Error saving file:\\n\"%s\".\\n\\n%s.",
             {FileName_, e.what()});
    // After a failed write the window stays marked as modified, so closing it asks again.
    SetModified(true);
  }
}

void TQOVChildFileForm::SaveAs() {
  if (!WritesFile()) return;
  std::string chosen;
  // Returns when the dialog is cancelled; the current name is offered as the starting choice.
  if (!SaveFileDialog(SaveDialogTitle(), SaveFilter(), DefaultExt(), FileName_, &chosen)) return;
  if (TQOVAppMDIForm* frame = MDIFrame()) {
    TQOVChildFileForm* other = frame->FindChildByFileName(chosen);
    // Only another window on the chosen file blocks the save, and only when RefuseSaveOverOpen
    // says so; saving over this window's own file is allowed.
    if (other && other != this && RefuseSaveOverOpen()) {
      ErrorBox("<PLK>Nie można zapisać do otwartego pliku.<ENU>Cannot save to an opened file.");
      return;
    }
    // The old name goes to the recents only when it was a real file.
    if (!IsNew_) frame->RecentFileClosed(FileName_);
  }
  SetFileName(chosen);
  SetIsNew(false);
  // Marking the window as modified before Save means a failed write leaves it modified, while a
  // successful one is cleared by AfterSave.
  SetModified(true);
  Save();
  if (TQOVAppMDIForm* frame = MDIFrame()) frame->RecentFileOpened(FileName_);
}

bool TQOVChildFileForm::FormCloseQuery() {
  // Named files whose subclass asks for it are saved silently; the window closes only if that save
  // cleared the flag.
  if (Modified_ && !IsNew_ && SaveOnCloseWithoutAsking()) {
    Save();
    return !Modified_;
  }
  if (Modified_) {
    const QMessageBox::StandardButton answer = ConfirmYesNoCancel(
        "<PLK>Zmiany w pliku nie zostały zapisane:\\n\"%s\".\\n\\nZapisać teraz?<ENU>Changes in file not "
        "saved:\\n\"%s\".\\n\\nSave now?",
        {FileName_});
    // Cancel keeps the window open; No falls through and closes without saving.
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Yes) {
      Save();
      return !Modified_;
    }
  }
  return true;
}

void TQOVChildFileForm::CheckFileTime() {
  // Checking_ blocks re-entry while the reopen question is showing, since the dialog can
  // reactivate the window or the application.
  if (IsNew_ || !CheckFileTimeEnabled() || Checking_) return;
  Checking_ = true;
  // The guard resets Checking_ on every exit: the early return, a normal end or an exception.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{Checking_};
  try {
    double time = 0;
    if (!LastWriteTime(FileName_, time)) return;
    // Only a newer time prompts; an older or equal time is ignored.
    if (time > FileTime) {
      std::string text = ResolveText(
          "<PLK>Data pliku uległa zmianie:\\n\"%s\".\\n\\nWczytać plik ponownie?<ENU>File's time/date has "
          "changed:\\n\"%s\".\\n\\nReopen file?");
      if (Modified_)
        text += "\r\n\r\n" + ResolveText(
                                 "<PLK>Ostrzeżenie: obecne zmiany wprowadzone do pliku zostaną utracone.<ENU>Warning: "
                                 "any current changes made to the file will be lost.");
      // The new time is stored before asking, so answering No does not repeat the question for the
      // same change.
      FileTime = time;
      // The warning is joined and the file name filled in here, and the finished text passes
      // through a bare "%s".
      if (ConfirmYesNo("%s", {FillMarkers(text, {FileName_})}) == QMessageBox::Yes) Reopen();
    }
  } catch (...) {
    // A check that fails says nothing.
  }
}

// ---- TQOVChildEditGenForm ----

TQOVChildEditGenForm::TQOVChildEditGenForm(QWidget* parent) : TQOVChildFileForm(parent) {
  setObjectName("ChildEditGenForm");
  for (const char* name : {"EditUndoAction", "EditRedoAction", "EditCutAction", "EditCopyAction", "EditPasteAction",
                           "EditClearAction", "EditSelectAllAction", "EditBlockIndentAction",
                           "EditBlockUnindentAction", "EditSelectColumnAction", "EditSelectLineAction",
                           "EditSelectNormalAction"}) {
    QAction* action = NewChildAction(name, "Edit");
    // The select-mode actions, except Select All, are checkable; Normal starts checked and is kept
    // for later use.
    if (QString(name).startsWith("EditSelect") && QString(name) != "EditSelectAllAction") {
      action->setCheckable(true);
      if (QString(name) == "EditSelectNormalAction") {
        action->setChecked(true);
        EditSelectNormalAction = action;
      }
    }
  }
  for (const char* name : {"EditFindAction", "EditReplaceAction", "EditFindNextAction", "EditIncrementalSearchAction",
                           "SearchLineAction"})
    NewChildAction(name, "Search");
  // Makes ten bookmark slots, 0 to 9, each with an insert action and a goto action.
  for (int i = 0; i < 10; ++i) {
    NewChildAction(qPrintable(QString("BookmarkInsert%1Action").arg(i)), "Search");
    NewChildAction(qPrintable(QString("BookmarkGoto%1Action").arg(i)), "Search");
  }
  NewChildAction("BookmarkClearAllAction", "Search");
  for (const char* name : {"MacroRecordAction", "MacroPauseAction", "MacroPlaybackAction"}) NewChildAction(name, "Macro");
}

std::string TQOVChildEditGenForm::InitialSearchText() const { return {}; }
std::string TQOVChildEditGenForm::TextNotFoundMessage() const {
  return ResolveText("<PLK>Tekstu nie znaleziono.<ENU>Text not found.");
}
