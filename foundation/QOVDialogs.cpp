/*
 * Routes every file dialog and message box of the program through one replaceable seam. The real
 * seam builds a QFileDialog or QMessageBox from a request struct, and a test can swap in its own
 * seam with SetDialogSeam. ExecuteFileDialog turns the classic option flags and a "Description
 * (mask)|mask" filter string into a request. It starts the dialog in the folder of the initial
 * name or else the remembered folder, then writes the answer back through the caller's pointers;
 * OpenFileDialog and SaveFileDialog then add a default extension. The remembered folder is one
 * process-wide string: every accepted dialog updates it, and LoadLastDir and SaveLastDir move it
 * to and from the registry's "Files" key.
 */
#include "foundation/QOVDialogs.h"

#include <QAbstractButton>
#include <QApplication>

#include "foundation/QOVFiles.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVRegistry.h"

// ---- The seam ----

namespace {

// The seam used while none is installed: it shows real modal dialogs, set up by
// ApplyFileDialogRequest and ApplyMessageRequest.
class TRealDialogSeam : public TQOVDialogSeam {
public:
  TQOVFileDialogAnswer RunFileDialog(const TQOVFileDialogRequest& request) override {
    QFileDialog dialog(request.Parent);
    ApplyFileDialogRequest(dialog, request);
    TQOVFileDialogAnswer answer;
    // A rejected dialog returns Accepted false with no files, which ExecuteFileDialog treats as a
    // cancel.
    if (dialog.exec() != QDialog::Accepted) return answer;
    answer.Accepted = true;
    answer.Files = dialog.selectedFiles();
    // indexOf gives -1 when the chosen filter is not one of the request's filters (for example
    // when none were given), so the index is raised to 0.
    answer.FilterIndex = std::max<int>(0, request.NameFilters.indexOf(dialog.selectedNameFilter()));
    return answer;
  }

  QMessageBox::StandardButton RunMessageBox(const TQOVMessageRequest& request) override {
    QMessageBox box(request.Parent);
    ApplyMessageRequest(box, request);
    // exec() returns the StandardButton value of the button that closed the box, hence the cast.
    return static_cast<QMessageBox::StandardButton>(box.exec());
  }
};

TRealDialogSeam gRealSeam;
// The installed seam, which is not owned; nullptr selects gRealSeam. Only the pointer is kept, so
// the installed object must outlive its installation, which TQOVScopedDialogSeam ensures by
// restoring the previous pointer in its destructor.
TQOVDialogSeam* gSeam = nullptr;

}  // namespace

TQOVDialogSeam& DialogSeam() { return gSeam ? *gSeam : gRealSeam; }

// Handing back the replaced pointer lets installations nest, as long as each is undone in reverse
// order.
TQOVDialogSeam* SetDialogSeam(TQOVDialogSeam* seam) {
  TQOVDialogSeam* previous = gSeam;
  gSeam = seam;
  return previous;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& caption, const QString& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
  // The arguments fill TQOVMessageRequest in its field order: parent, caption, text, icon,
  // buttons, default button.
  return DialogSeam().RunMessageBox({parent, caption, text, icon, buttons, defaultButton});
}

void ApplyFileDialogRequest(QFileDialog& dialog, const TQOVFileDialogRequest& request) {
  // Qt's own dialog, not the desktop's: it speaks the program's language
  // (Qt's catalogue of it) rather than the desktop session's. Set first, as the
  // settings below go to the dialog in use.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  const bool open = request.Kind == TQOVFileDialogRequest::TKind::Open;
  dialog.setWindowTitle(request.Title);
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // Save accepts any typed name. Open with multi-select takes several existing files. A single
  // open takes only an existing file when FileMustExist is set, and otherwise any name.
  if (!open) dialog.setFileMode(QFileDialog::AnyFile);
  else if (request.MultiSelect) dialog.setFileMode(QFileDialog::ExistingFiles);
  else dialog.setFileMode(request.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!request.NameFilters.isEmpty()) {
    dialog.setNameFilters(request.NameFilters);
    // An out-of-range FilterIndex skips the selection and leaves the dialog's own default filter.
    if (request.FilterIndex >= 0 && request.FilterIndex < request.NameFilters.size())
      dialog.selectNameFilter(request.NameFilters[request.FilterIndex]);
  }
  // An empty folder or file name leaves the dialog's defaults in place.
  if (!request.Directory.isEmpty()) dialog.setDirectory(request.Directory);
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  dialog.setDefaultSuffix(request.DefaultSuffix);
  // Both Qt options are phrased as negatives, so the request's positive flags are inverted.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.ConfirmOverwrite);
  dialog.setOption(QFileDialog::DontResolveSymlinks, !request.ResolveSymlinks);
}

// "&" marks the accelerator letter, and "OK" carries no language tags because it reads the same in
// both languages. Buttons not listed give an empty string, so ApplyMessageRequest keeps Qt's text
// for them.
QString MessageButtonText(QMessageBox::StandardButton button) {
  const char* text = nullptr;
  switch (button) {
    case QMessageBox::Ok: text = "OK"; break;
    case QMessageBox::Cancel: text = "<PLK>Anuluj<ENU>Cancel"; break;
    case QMessageBox::Yes: text = "<PLK>&Tak<ENU>&Yes"; break;
    case QMessageBox::No: text = "<PLK>&Nie<ENU>&No"; break;
    case QMessageBox::Close: text = "<PLK>&Zamknij<ENU>&Close"; break;
    case QMessageBox::Abort: text = "<PLK>&Przerwij<ENU>&Abort"; break;
    case QMessageBox::Retry: text = "<PLK>&Ponów<ENU>&Retry"; break;
    case QMessageBox::Ignore: text = "<PLK>&Ignoruj<ENU>&Ignore"; break;
    case QMessageBox::Help: text = "<PLK>Pomo&c<ENU>&Help"; break;
    default: return {};
  }
  return QString::fromStdString(Translate(text));
}

void ApplyMessageRequest(QMessageBox& box, const TQOVMessageRequest& request) {
  box.setWindowTitle(request.Caption);
  box.setText(request.Text);
  box.setIcon(request.Icon);
  box.setStandardButtons(request.Buttons);
  // Qt names its buttons in its own language, not in the program's.
  for (QAbstractButton* button : box.buttons()) {
    // Only buttons with a text of the program's own replace Qt's label; the rest keep it.
    const QString text = MessageButtonText(box.standardButton(button));
    if (!text.isEmpty()) button->setText(text);
  }
  // With NoButton, Qt's own choice of default button stays.
  if (request.DefaultButton != QMessageBox::NoButton) box.setDefaultButton(request.DefaultButton);
}

// ---- Filters ----

QStringList QtNameFilters(const std::string& filter) {
  // The filter alternates description and mask fields split on '|'. For example, "Text
  // (*.txt;*.csv)|*.txt;*.csv|All files (*.*)|*.*" gives "Text (*.txt *.csv)" and "All files (*)".
  // Because of the i + 1 bound, a trailing description without a mask is dropped.
  QStringList result;
  if (filter.empty()) return result;
  const QStringList parts = QString::fromStdString(filter).split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    const QString& mask = parts[i + 1];
    const QString shown = " (" + mask + ")";
    // A description already ending in " (mask)", as AddFilterItem writes it, loses that suffix so
    // that the patterns are not shown twice.
    if (description.endsWith(shown)) description.chop(shown.size());
    QStringList patterns;
    // Qt separates patterns with spaces where this filter uses ';'; empty pieces between
    // semicolons are skipped.
    for (const QString& pattern : mask.split(u';', Qt::SkipEmptyParts)) {
      // "*.*" means every file, also one without a dot in its name.
      const QString p = pattern.trimmed();
      patterns << (p == "*.*" ? QStringLiteral("*") : p);
    }
    result << description + " (" + patterns.join(u' ') + ")";
  }
  return result;
}

// ---- File dialogs ----

namespace {

// A function-local static: one remembered folder for the whole process, built on first use.
std::string& LastDirStorage() {
  static std::string lastDir;
  return lastDir;
}

}  // namespace

const std::string& LastDir() { return LastDirStorage(); }
void SetLastDir(std::string folder) { LastDirStorage() = std::move(folder); }

// The path may be a folder or a file. For example, "/home/u/a.txt" remembers "/home/u". When
// neither the path nor its folder exists, LastDir stays unchanged.
void RememberFolder(const std::string& path) {
  if (DirectoryExists(path)) {
    SetLastDir(path);
    return;
  }
  std::string folder = ExtractFileDir(path);
  if (DirectoryExists(folder)) SetLastDir(folder);
}

bool ExecuteFileDialog(TQOVFileDialogKind kind, const std::string& title, const std::string& filter,
                       const std::string& defaultExt, const std::string& initialName, std::string* fileName,
                       std::vector<std::string>* fileList, int* filterIndex, TOpenOptions addOptions,
                       TOpenOptions removeOptions) {
  // Emptied first, so a cancelled dialog leaves fileList empty.
  if (fileList) fileList->clear();
  const bool open = kind == TQOVFileDialogKind::Open;
  // Defaults come first, then addOptions, then removeOptions, so a flag in both the add and the
  // remove set ends up off; removing ofOverwritePrompt from a save turns off ConfirmOverwrite.
  TOpenOptions options = ofHideReadOnly | ofEnableSizing | ofPathMustExist;
  if (!open) options |= ofOverwritePrompt | ofCreatePrompt;
  options = (options | addOptions) & ~removeOptions;

  TQOVFileDialogRequest request;
  request.Kind = open ? TQOVFileDialogRequest::TKind::Open : TQOVFileDialogRequest::TKind::Save;
  request.Parent = QApplication::activeWindow();
  request.Title = QString::fromStdString(title);
  request.NameFilters = QtNameFilters(filter);
  // The caller's index is 1-based and clamped to the filters given. With 3 filters, *filterIndex 0
  // gives 0 and 7 gives 2; with no filters it gives 0.
  if (filterIndex) request.FilterIndex = std::clamp<int>(*filterIndex - 1, 0, std::max<int>(0, request.NameFilters.size() - 1));
  // An initial name with a folder starts there; otherwise the folder used last.
  const std::string initialFolder = ExtractFileDir(initialName);
  if (!initialFolder.empty() && DirectoryExists(initialFolder)) request.Directory = QString::fromStdString(initialFolder);
  else if (DirectoryExists(LastDir())) request.Directory = QString::fromStdString(LastDir());
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is kept;
  // "/tmp/a.txt" gives "a.txt".
  request.FileName = QString::fromStdString(initialName.substr(initialName.rfind('/') + 1));
  // Qt's default suffix has no leading dot: ".sav" and "sav" both become "sav".
  request.DefaultSuffix = QString::fromStdString(defaultExt.starts_with('.') ? defaultExt.substr(1) : defaultExt);
  // Each flag counts only for its kind of dialog: multi-select and must-exist for open, the
  // overwrite prompt for save.
  request.MultiSelect = open && (options & ofAllowMultiSelect);
  request.FileMustExist = open && (options & ofFileMustExist);
  request.ConfirmOverwrite = !open && (options & ofOverwritePrompt);
  request.ResolveSymlinks = !(options & ofNoDereferenceLinks);

  const TQOVFileDialogAnswer answer = DialogSeam().RunFileDialog(request);
  // An accepted answer without files counts as a cancel; only fileList, already emptied, has
  // changed.
  if (!answer.Accepted || answer.Files.isEmpty()) return false;
  try {
    // In multi-select mode fileName is left untouched; otherwise it receives the first file.
    if (request.MultiSelect) {
      if (fileList)
        for (const QString& file : answer.Files) fileList->push_back(file.toStdString());
    } else if (fileName) {
      *fileName = answer.Files.front().toStdString();
    }
    // Back to the caller's 1-based numbering.
    if (filterIndex) *filterIndex = answer.FilterIndex + 1;
    // Every successful dialog moves the next one to this folder.
    RememberFolder(answer.Files.front().toStdString());
  } catch (...) {
    // If a conversion throws, the partly filled list is emptied before the exception goes on, so
    // the caller never sees a partial selection.
    if (fileList) fileList->clear();
    throw;
  }
  return true;
}

namespace {

// Adds the extension, with a dot when it has none, only to a name without one: "data" with "sav"
// becomes "data.sav", while "data.txt" stays as it is.
void AddDefaultExt(const std::string& defaultExt, std::string* fileName) {
  if (defaultExt.empty() || !fileName || !ExtractFileExt(*fileName).empty()) return;
  *fileName += defaultExt.starts_with('.') ? defaultExt : "." + defaultExt;
}

}  // namespace

bool OpenFileDialog(const std::string& title, const std::string& filter, const std::string& defaultExt,
                    const std::string& initialName, std::string* fileName, std::vector<std::string>* fileList,
                    int* filterIndex, TOpenOptions addOptions, TOpenOptions removeOptions) {
  bool chosen = ExecuteFileDialog(TQOVFileDialogKind::Open, title, filter, defaultExt, initialName, fileName,
                                  fileList, filterIndex, addOptions, removeOptions);
  // Only a single selection is completed, because in multi-select mode fileName is not filled.
  if (chosen && !(addOptions & ofAllowMultiSelect)) AddDefaultExt(defaultExt, fileName);
  return chosen;
}

bool SaveFileDialog(const std::string& title, const std::string& filter, const std::string& defaultExt,
                    const std::string& initialName, std::string* fileName, int* filterIndex,
                    TOpenOptions addOptions, TOpenOptions removeOptions) {
  bool chosen = ExecuteFileDialog(TQOVFileDialogKind::Save, title, filter, defaultExt, initialName, fileName,
                                  nullptr, filterIndex, addOptions, removeOptions);
  // When the dialog's DefaultSuffix has already added an extension, ExtractFileExt finds it and
  // nothing changes.
  if (chosen) AddDefaultExt(defaultExt, fileName);
  return chosen;
}

// ---- Remembered folder ----

void LoadLastDir(IQOVRegistry& registry, const std::string& mainKey) {
  if (!registry.OpenKey(mainKey, "Files", true)) return;
  // A key that cannot be opened leaves LastDir as it was; once the key is open, the closer closes
  // it on every way out.
  TQOVKeyCloser closer(registry);
  // A missing value reads as "", which empties LastDir; DirectoryExists("") is false, so the next
  // dialog starts in the platform's default folder.
  SetLastDir(registry.ReadString("LastDir", ""));
}

void SaveLastDir(IQOVRegistry& registry, const std::string& mainKey) {
  if (!registry.OpenKey(mainKey, "Files", true)) return;
  TQOVKeyCloser closer(registry);
  // Writes whatever LastDir holds at the time, including an empty string.
  registry.WriteString("LastDir", LastDir());
}
