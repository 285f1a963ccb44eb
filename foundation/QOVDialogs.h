#pragma once
// File dialogs that start in the folder used last, and the one seam through which
// every modal question of the program (file dialogs and message boxes) is asked.
//
// The seam
// --------
// Nothing in the program constructs a QFileDialog or QMessageBox itself or calls
// their static helpers: it calls DialogSeam().RunFileDialog(...) or
// ShowMessageBox(...). The default seam shows the real dialogs. A test installs
// its own seam, which answers from a script and records what was asked:
//
//   struct TScripted : TQOVDialogSeam {
//     TQOVFileDialogAnswer RunFileDialog(const TQOVFileDialogRequest& r) override {
//       Asked.push_back(r);  return {true, {"/tmp/out.txt"}, 0};
//     }
//     QMessageBox::StandardButton RunMessageBox(const TQOVMessageRequest&) override {
//       return QMessageBox::Yes;
//     }
//     std::vector<TQOVFileDialogRequest> Asked;
//   } scripted;
//   TQOVScopedDialogSeam use(scripted);   // restored when it goes out of scope

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class IQOVRegistry;

// ---- The seam ----

// A file dialog to show. Texts are already in the user's language.
struct TQOVFileDialogRequest {
  enum class TKind { Open, Save };
  TKind Kind = TKind::Open;
  QWidget* Parent = nullptr;
  QString Title;
  QStringList NameFilters;  // Qt form: "Text files (*.txt *.csv)"
  int FilterIndex = 0;      // 0-based index of the filter selected at start
  QString Directory;        // initial folder; empty: the platform's default
  QString FileName;         // initial file name, without folder
  QString DefaultSuffix;    // added by the dialog to a typed name without extension
  bool MultiSelect = false;
  bool FileMustExist = false;     // open: only existing files can be chosen
  bool ConfirmOverwrite = false;  // save: ask before choosing an existing file
  bool ResolveSymlinks = true;
};

struct TQOVFileDialogAnswer {
  bool Accepted = false;  // false: the user cancelled
  QStringList Files;      // absolute paths, in the dialog's order
  int FilterIndex = 0;    // 0-based index of the filter in use
};

// A message box to show. Texts are already in the user's language.
struct TQOVMessageRequest {
  QWidget* Parent = nullptr;
  QString Caption;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
  QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

class TQOVDialogSeam {
public:
  virtual ~TQOVDialogSeam() = default;
  virtual TQOVFileDialogAnswer RunFileDialog(const TQOVFileDialogRequest& request) = 0;
  // The button chosen; the escape button (Cancel, No or the only one) when the box is closed.
  virtual QMessageBox::StandardButton RunMessageBox(const TQOVMessageRequest& request) = 0;
};

// The seam in use: the installed one, else the one that shows real dialogs.
TQOVDialogSeam& DialogSeam();
// Installs a seam (nullptr: back to the real dialogs); gives the one it replaces.
TQOVDialogSeam* SetDialogSeam(TQOVDialogSeam* seam);

class TQOVScopedDialogSeam {
public:
  explicit TQOVScopedDialogSeam(TQOVDialogSeam& seam) : Previous_(SetDialogSeam(&seam)) {}
  ~TQOVScopedDialogSeam() { SetDialogSeam(Previous_); }
  TQOVScopedDialogSeam(const TQOVScopedDialogSeam&) = delete;
  TQOVScopedDialogSeam& operator=(const TQOVScopedDialogSeam&) = delete;

private:
  TQOVDialogSeam* Previous_;
};

// Asks through the seam.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& caption, const QString& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// How the real seam sets up its dialogs; open for tests of the mapping.
void ApplyFileDialogRequest(QFileDialog& dialog, const TQOVFileDialogRequest& request);
void ApplyMessageRequest(QMessageBox& box, const TQOVMessageRequest& request);
// A standard button's text in the program's language; empty for buttons the program never shows.
QString MessageButtonText(QMessageBox::StandardButton button);

// ---- File dialogs ----

// The option flags of the classic file dialogs. Those with a meaning here:
// ofAllowMultiSelect, ofFileMustExist, ofOverwritePrompt and ofNoDereferenceLinks.
// ofPathMustExist holds always (the dialogs choose in existing folders); the rest
// are accepted and have no effect.
enum TOpenOption : unsigned {
  ofReadOnly = 1u << 0,
  ofOverwritePrompt = 1u << 1,
  ofHideReadOnly = 1u << 2,
  ofNoChangeDir = 1u << 3,
  ofShowHelp = 1u << 4,
  ofNoValidate = 1u << 5,
  ofAllowMultiSelect = 1u << 6,
  ofExtensionDifferent = 1u << 7,
  ofPathMustExist = 1u << 8,
  ofFileMustExist = 1u << 9,
  ofCreatePrompt = 1u << 10,
  ofShareAware = 1u << 11,
  ofNoReadOnlyReturn = 1u << 12,
  ofNoTestFileCreate = 1u << 13,
  ofNoNetworkButton = 1u << 14,
  ofNoDereferenceLinks = 1u << 15,
  ofEnableSizing = 1u << 16,
  ofDontAddToRecent = 1u << 17,
  ofForceShowHidden = 1u << 18,
};
using TOpenOptions = unsigned;

enum class TQOVFileDialogKind { Open, Save };

// Shows an open or save dialog. filter is "Description (mask)|mask|..." (see
// BuildFilter); filterIndex is 1-based. Texts are already in the user's language.
// With ofAllowMultiSelect the chosen files go to fileList (when given) and fileName
// is left alone; otherwise fileName receives the chosen file. Returns false when
// the user cancels; then nothing is changed but fileList, which is emptied.
bool ExecuteFileDialog(TQOVFileDialogKind kind, const std::string& title, const std::string& filter,
                       const std::string& defaultExt, const std::string& initialName, std::string* fileName,
                       std::vector<std::string>* fileList, int* filterIndex, TOpenOptions addOptions,
                       TOpenOptions removeOptions);
// ExecuteFileDialog; afterwards a chosen name without extension gets defaultExt.
bool OpenFileDialog(const std::string& title, const std::string& filter, const std::string& defaultExt,
                    const std::string& initialName, std::string* fileName = nullptr,
                    std::vector<std::string>* fileList = nullptr, int* filterIndex = nullptr,
                    TOpenOptions addOptions = 0, TOpenOptions removeOptions = 0);
bool SaveFileDialog(const std::string& title, const std::string& filter, const std::string& defaultExt,
                    const std::string& initialName, std::string* fileName = nullptr, int* filterIndex = nullptr,
                    TOpenOptions addOptions = 0, TOpenOptions removeOptions = 0);

// The VCL-style filter as Qt name filters: "All files (*.*)|*.*" becomes "All files (*)".
QStringList QtNameFilters(const std::string& filter);

// The folder the next file dialog starts in: the folder of the file chosen last.
const std::string& LastDir();
void SetLastDir(std::string folder);
// LastDir becomes the path when it is a folder, else its folder when that exists.
void RememberFolder(const std::string& path);
// LastDir from and to the "Files" group under the main settings key.
void LoadLastDir(IQOVRegistry& registry, const std::string& mainKey);
void SaveLastDir(IQOVRegistry& registry, const std::string& mainKey);
