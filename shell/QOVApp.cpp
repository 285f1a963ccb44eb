#include "shell/QOVApp.h"

#include <QApplication>
#include <QCoreApplication>

#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

#include "foundation/QOVLang.h"
#include "foundation/QOVShell.h"
#include "shell/QOVForm.h"

namespace {

// Deliberately a plain pointer: the object is freed by RunApplication (or SetApp),
// never by the destructors of statics. A library that calls exit() inside the
// main loop (Qt does when the display goes away) would otherwise free it while
// its forms still ran, and a half-destroyed object answers "pure virtual".
TQOVApp* gApp = nullptr;
bool gRunning = false;
int gSignalPipe[2] = {-1, -1};
QStringList gParams;
int gArgc = 0;
char** gArgv = nullptr;

}  // namespace

TQOVApp* App() { return gApp; }

void SetApp(std::unique_ptr<TQOVApp> app) {
  if (TQOVApp* old = gApp) {
    // The forms go while the object is whole and still App().
    old->DestroyForms();
    gApp = nullptr;
    delete old;
  }
  gApp = app.release();
}

std::string ProductInfo(TQOVAppInfoKind kind) { return gApp ? gApp->ProductInfo(kind) : std::string(); }

const QStringList& ParamStrings() { return gParams; }

void SetParamStrings(QStringList params) {
  gParams = std::move(params);
  std::vector<std::string> lang;
  for (const QString& p : gParams) lang.push_back(p.toStdString());
  SetLangCommandLine(std::move(lang));
}

bool IsLanguageOption(const QString& param) { return param.startsWith("-lang:", Qt::CaseInsensitive); }

// ---- TQOVAppGUI ----

TQOVAppGUI::TQOVAppGUI() {
  if (!QCoreApplication::instance()) {
    new QApplication(gArgc, gArgv);
    OwnsQtApp_ = true;
    // Qt has taken its own options out of the command line by now.
    SetParamStrings(QCoreApplication::arguments().mid(1));
  }
}

TQOVAppGUI::~TQOVAppGUI() {
  DestroyForms();
  if (OwnsQtApp_) delete QCoreApplication::instance();
}

void TQOVAppGUI::DestroyForms() {
  while (!Forms_.empty()) {
    TQOVFormForm* form = Forms_.back();
    Forms_.pop_back();
    FreeForm(form);
  }
}

void TQOVAppGUI::SaveStateNow() {
  for (TQOVFormForm* form : Forms_) {
    try {
      form->SaveStateNow();
    } catch (...) {
      // Nothing can be reported any more; the other forms still try.
    }
  }
}

void TQOVAppGUI::RequestEnd() {
  // The normal close: windows close, the loop ends, forms save while destroyed.
  if (QWidget* main = MainForm()) main->close();
  QCoreApplication::quit();
}

namespace {

void EndSignalHandler(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the loop does the rest.
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// exit() called while the main loop runs: save what can be saved, nothing more.
void EmergencyEnd() {
  if (!gRunning || !gApp) return;
  gRunning = false;
  gApp->SaveStateNow();
}

}  // namespace

void TQOVAppGUI::WatchEndSignals() {
  // Registered as late as possible: statics first used before now (the folder of
  // the file dialogs, for one) are destroyed only after this handler has run.
  static bool registered = false;
  if (!registered) registered = std::atexit(EmergencyEnd) == 0;
  if (gSignalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
    char buffer[16];
    [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], buffer, sizeof buffer);
    RequestEnd();
  });
  struct sigaction action = {};
  action.sa_handler = EndSignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
  // The desktop session ends: settings are written before it may kill us.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [this](QSessionManager&) { SaveStateNow(); });
}

void TQOVAppGUI::AddForm(TQOVFormForm* form) {
  if (!form) return;
  Forms_.push_back(form);
  if (!MainForm()) SetMainForm(form->AsWidget());
}

void TQOVAppGUI::HandleException(const std::exception& e) {
  MsgBox(e.what(), ResolveText("<PLK>Błąd<ENU>Error"), QMessageBox::Critical, QMessageBox::Ok);
  ExitCode = 1;
}

int TQOVAppGUI::Run() {
  if (auto* form = MainForm()) {
    // The main window applies its restored state when it is shown.
    QMetaObject::invokeMethod(form, "show", Qt::DirectConnection);
  }
  WatchEndSignals();
  return QApplication::exec();
}

void TQOVAppGUI::Initialize() {
  TQOVApp::Initialize();
  CreateForms();
  RegisterDocumentTypes();
}

void TQOVAppGUI::RegisterDocumentTypes() {
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  if (std::unique_ptr<std::vector<std::string>> extensions = DocumentExtensions())
    for (const std::string& ext : *extensions) {
      if (!GetAssociatedCommand(ext).empty()) continue;
      RegisterFileType(ext, "QOV" + ext, "", program, "");
    }
  for (const std::string& mimeType : DocumentMimeTypes()) DeclareMimeType(mimeType, program);
}

// ---- Program run ----

int RunApplication(int& argc, char** argv, const TQOVAppFactory& factory) {
  gArgc = argc;
  gArgv = argv;
  QStringList raw;
  for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  SetParamStrings(raw);

  SetApp(nullptr);
  int code = 0;
  try {
    SetApp(factory());
    gRunning = true;
    gApp->Initialize();
    code = gApp->Run();
    // Forms go first (the main window saves its settings then), while the
    // application object is whole; finalization and the object itself last.
    gRunning = false;
    gApp->DestroyForms();
    gApp->Finalize();
    if (gApp->ExitCode != 0) code = gApp->ExitCode;
  } catch (const TQOVProgramEnd& end) {
    code = end.Code;
  } catch (const std::exception& e) {
    if (gApp) {
      gApp->HandleException(e);
      code = gApp->ExitCode != 0 ? gApp->ExitCode : 1;
    } else {
      code = 1;
    }
  }
  gRunning = false;
  try {
    SetApp(nullptr);
  } catch (...) {
    if (code == 0) code = 1;
  }
  return code;
}
