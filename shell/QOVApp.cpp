#include "shell/QOVApp.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>

#include "foundation/QOVLang.h"
#include "foundation/QOVShell.h"
#include "shell/QOVForm.h"

namespace {

std::unique_ptr<TQOVApp> gApp;
QStringList gParams;
int gArgc = 0;
char** gArgv = nullptr;

}  // namespace

TQOVApp* App() { return gApp.get(); }

void SetApp(std::unique_ptr<TQOVApp> app) {
  gApp.reset();
  gApp = std::move(app);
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
    gApp = factory();
    gApp->Initialize();
    code = gApp->Run();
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
  // Forms go first (the main window saves its settings then), the application last.
  SetApp(nullptr);
  return code;
}
