#pragma once
// Texts of a file's encoding as the windows show them.

#include <QString>

#include <string>
#include <string_view>

#include "spss/QOVSPSS.h"

// The encoding the file declares, marked "(assumed)" when the file names none.
QString DeclaredEncodingText(const TQOVSPSSVarList& dictionary);

// Text of the file's encoding for display: invalid or cut sequences never reach the screen.
QString DisplayText(std::string_view text, const std::string& encoding);
