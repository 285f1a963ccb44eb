#pragma once
// The product's application object and the one place of its names and addresses.

#include "shell/QOVApp.h"

class TPLIXApp : public TQOVAppGUI {
public:
  void CreateForms() override;
  std::unique_ptr<std::vector<std::string>> DocumentExtensions() const override;
  // The SPSS data types of the shared MIME database (.sav and .zsav; .por).
  std::vector<std::string> DocumentMimeTypes() const override;
  std::string ProductInfo(TQOVAppInfoKind kind) const override;

  // The maker's name, a multi-language text: shown in the user's language, kept
  // in English in the settings key.
  static const char* const kCompanyName;
};
