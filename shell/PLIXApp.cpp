#include "shell/PLIXApp.h"

#include <QCoreApplication>

#include "shell/PLIXMain.h"
#include "shell/QOVForm.h"
#include "shell/QOVImages.h"

void TPLIXApp::CreateForms() {
  // The name the desktop lists the program under (its desktop entry, window
  // classes): the product's own, without the maker's prefix.
  QCoreApplication::setApplicationName(QString::fromStdString(ProductInfo(aiSystemName)));
  TQOVAppGUI::CreateForms();
  // The pictures first: the main window takes the program's icon as it is made.
  TQOVImages_DataModule& images = CreateImagesModule();
  auto* main = CreateForm<TPLIXMainForm>();
  AddForm(main);
  images.AssignActionImages(main);
}

std::unique_ptr<std::vector<std::string>> TPLIXApp::DocumentExtensions() const {
  return std::make_unique<std::vector<std::string>>(std::vector<std::string>{".kwx"});
}

std::vector<std::string> TPLIXApp::DocumentMimeTypes() const { return {"application/x-spss-sav", "application/x-spss-por"}; }

const char* const TPLIXApp::kCompanyName = "<PLK>Twórcy Tabulixa<ENU>Tabulix developers";

std::string TPLIXApp::ProductInfo(TQOVAppInfoKind kind) const {
  // No web site or mailbox exists for the program; the reserved ".example" domain
  // makes that plain instead of pointing at somebody's real host.
  static const std::string kHost = "tabulix.example";
  switch (kind) {
    case aiSystemName: return "Tabulix";
    case aiProductName: return "QOV Tabulix";
    // One version everywhere: the build's, which --version prints too.
    case aiProductVersion: return TABULIX_VERSION;
    case aiProductDate: return TABULIX_RELEASE_DATE;
    case aiProductVersionShort: return TABULIX_VERSION;
    // Shown in the user's language; the settings key keeps the English name (TPLIXMainForm::SettingsKey).
    case aiCompanyName: return ResolveText(kCompanyName);
    case aiRightsNotice: return "Copyright (C) 2010-2025 " + ResolveText(kCompanyName);
    case aiReserved: return {};
    case aiCompanyWeb: return kHost;
    case aiSystemWeb: return {};
    case aiProductWeb: return kHost + ResolveText("/products.plix.info.<PLK>po.cen<ENU>en<*>.html");
    case aiSupportMail: return "support@" + kHost;
  }
  return {};
}
