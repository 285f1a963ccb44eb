#pragma once
// Shared pieces of the shell tests: a dialog seam that answers from a script and
// records what was asked, per-test XDG folders, and a product application object
// whose version a test can choose.

#include <QMessageBox>
#include <QString>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FoundationTestSupport.h"
#include "foundation/QOVDialogs.h"
#include "foundation/QOVLang.h"
#include "shell/PLIXApp.h"
#include "shell/QOVApp.h"

class TScriptedSeam : public TQOVDialogSeam {
public:
  TQOVFileDialogAnswer RunFileDialog(const TQOVFileDialogRequest& request) override {
    FileDialogs.push_back(request);
    return FileAnswer;
  }
  QMessageBox::StandardButton RunMessageBox(const TQOVMessageRequest& request) override {
    Messages.push_back(request);
    if (!Answers.empty()) {
      QMessageBox::StandardButton answer = Answers.front();
      Answers.pop_front();
      return answer;
    }
    if (request.Buttons & QMessageBox::Cancel) return QMessageBox::Cancel;
    if (request.Buttons & QMessageBox::No) return QMessageBox::No;
    return QMessageBox::Ok;
  }

  std::vector<TQOVFileDialogRequest> FileDialogs;
  std::vector<TQOVMessageRequest> Messages;
  std::deque<QMessageBox::StandardButton> Answers;
  TQOVFileDialogAnswer FileAnswer;
};

// The product's answers, with a version and release date of the test's choosing.
class TTestApp : public TPLIXApp {
public:
  std::string Version = "5.00";
  std::string Date = "2010-06-21";
  std::string ProductInfo(TQOVAppInfoKind kind) const override {
    if (kind == aiProductVersionShort) return Version;
    if (kind == aiProductVersion) return Version + " TEST";
    if (kind == aiProductDate) return Date;
    return TPLIXApp::ProductInfo(kind);
  }
};

// Fresh settings, runtime folder and language for one test.
class TShellTestScope {
public:
  TShellTestScope()
      : Config_("XDG_CONFIG_HOME", Config.Path), Data_("XDG_DATA_HOME", Data.Path),
        Runtime_("XDG_RUNTIME_DIR", Runtime.Path), Seam_(Seam) {
    SetParamStrings({});
    LangManager().SetLanguage("enu");
    auto app = std::make_unique<TTestApp>();
    App = app.get();
    SetApp(std::move(app));
  }
  ~TShellTestScope() { SetApp(nullptr); }

  TTempDir Config;
  TTempDir Data;
  TTempDir Runtime;
  TScriptedSeam Seam;
  TTestApp* App = nullptr;

private:
  TScopedEnv Config_;
  TScopedEnv Data_;
  TScopedEnv Runtime_;
  TQOVScopedDialogSeam Seam_;
};

inline const std::string kSettingsKey = "Software\\Tabulix developers\\QOV Tabulix\\";
