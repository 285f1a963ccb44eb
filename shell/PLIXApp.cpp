#include "shell/PLIXApp.h"

#include "shell/PLIXMain.h"
#include "shell/QOVForm.h"

void TPLIXApp::CreateForms() {
  TQOVAppGUI::CreateForms();
  AddForm(CreateForm<TPLIXMainForm>());
}

std::unique_ptr<std::vector<std::string>> TPLIXApp::DocumentExtensions() const {
  return std::make_unique<std::vector<std::string>>(std::vector<std::string>{".kwx"});
}

std::string TPLIXApp::ProductInfo(TQOVAppInfoKind kind) const {
  // No web site or mailbox exists for the program; the reserved ".example" domain
  // makes that plain instead of pointing at somebody's real host.
  static const std::string kHost = "tabulix.example";
  switch (kind) {
    case aiSystemName: return "Tabulix";
    case aiProductName: return "QOV Tabulix";
    case aiProductVersion: return "5.00 DEV 03";
    case aiProductDate: return "2010-06-21";
    case aiProductVersionShort: return "5.00";
    case aiCompanyName: return "Tabulix developers";
    case aiRightsNotice: return "Copyright (C) 2010-2025 Tabulix developers";
    case aiReserved: return {};
    case aiCompanyWeb: return kHost;
    case aiSystemWeb: return {};
    case aiProductWeb: return kHost + ResolveText("/products.plix.info.<PLK>po.cen<ENU>en<*>.html");
    case aiSupportMail: return "support@" + kHost;
  }
  return {};
}
