#pragma once
// The application object: the order of start-up, main loop and shutdown, and the
// product's names, versions and addresses.

#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQOVFormForm;

enum TQOVAppInfoKind {
  aiSystemName,
  aiProductName,
  aiProductVersion,
  aiProductDate,
  aiProductVersionShort,
  aiCompanyName,
  aiRightsNotice,
  aiReserved,
  aiCompanyWeb,
  aiSystemWeb,
  aiProductWeb,
  aiSupportMail,
};

class TQOVApp {
public:
  TQOVApp() = default;
  virtual ~TQOVApp() = default;
  TQOVApp(const TQOVApp&) = delete;
  TQOVApp& operator=(const TQOVApp&) = delete;

  // An exception that escaped start-up, the main loop or shutdown.
  virtual void HandleException(const std::exception& e) = 0;
  // The main loop; gives the exit code.
  virtual int Run() = 0;
  virtual void Finalize() {}
  virtual void Initialize() {}
  virtual std::string ProductInfo(TQOVAppInfoKind kind) const = 0;
  // Frees the forms while the whole application object, the product's answers
  // included, still exists: the main window builds its settings key from them.
  virtual void DestroyForms() {}
  // The program is ending without the normal close (exit() called by a library,
  // for example when the display goes away): forms save what they can now.
  virtual void SaveStateNow() {}

  // The exit code after HandleException.
  int ExitCode = 0;
};

// The GUI flavour: a Qt application, the product's forms, its document types.
class TQOVAppGUI : public TQOVApp {
public:
  // Makes the Qt application unless one exists already (as in tests).
  TQOVAppGUI();
  // Frees the forms (last made first) while the application object still exists.
  ~TQOVAppGUI() override;

  void HandleException(const std::exception& e) override;
  int Run() override;
  void Initialize() override;

  virtual void CreateForms() {}
  // The document extensions with their dots, or null for none.
  virtual std::unique_ptr<std::vector<std::string>> DocumentExtensions() const { return nullptr; }
  // MIME types the desktop already knows whose files the program opens too; it is
  // offered for them without becoming their default. Empty for none.
  virtual std::vector<std::string> DocumentMimeTypes() const { return {}; }
  void RegisterDocumentTypes();

  // Forms freed with the application; the first becomes the main form.
  void AddForm(TQOVFormForm* form);
  // Destroys the forms now (program end); safe to call twice.
  void DestroyForms() override;
  void SaveStateNow() override;
  // Ends the main loop the normal way: the main window is closed, so settings are
  // saved as at an ordinary exit. Used for SIGTERM, SIGHUP and SIGINT.
  void RequestEnd();

private:
  void WatchEndSignals();
  std::vector<TQOVFormForm*> Forms_;
  bool OwnsQtApp_ = false;
};

// Ends the program with an exit code from anywhere in start-up.
struct TQOVProgramEnd {
  int Code = 0;
};

using TQOVAppFactory = std::function<std::unique_ptr<TQOVApp>()>;

// The whole life of the program; gives its exit code.
int RunApplication(int& argc, char** argv, const TQOVAppFactory& factory);
template <class T>
int RunApplication(int& argc, char** argv) {
  return RunApplication(argc, argv, [] { return std::unique_ptr<TQOVApp>(new T); });
}

// The application object; null before RunApplication and after program end.
TQOVApp* App();
// Installs an application object without running it (tests, tools); null frees it.
void SetApp(std::unique_ptr<TQOVApp> app);
// ProductInfo of the application object; empty without one.
std::string ProductInfo(TQOVAppInfoKind kind);

// The program's parameters (without the program name), as typed.
const QStringList& ParamStrings();
void SetParamStrings(QStringList params);
// A "-lang:" option rather than a file.
bool IsLanguageOption(const QString& param);
