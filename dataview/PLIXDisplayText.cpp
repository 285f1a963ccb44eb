/*
 * Turns a file's bytes into the text shown, and names the file's declared encoding, marked when
 * only assumed.
 */
#include "dataview/PLIXDisplayText.h"

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVStrings.h"
#include "shell/QOVForm.h"

QString DisplayText(std::string_view text, const std::string& encoding) {
  // Pure ASCII needs no conversion.
  if (IsAsciiText(text)) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  // Texts read as UTF-8, or with no encoding named, first go through TrimPartialUtf8.
  if (IsUtf8Encoding(encoding) || encoding.empty()) text = TrimPartialUtf8(text);
  return QString::fromStdString(ToUtf8(text, encoding));
}

QString DeclaredEncodingText(const TQOVSPSSVarList& dictionary) {
  const QString name = QString::fromStdString(dictionary.DeclaredEncoding);
  return dictionary.EncodingAssumed ? name + QText("<PLK> (przyjęte)<ENU> (assumed)") : name;
}
