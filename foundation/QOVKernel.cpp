/*
 * Compares dotted version strings and builds the messages of the framework's exceptions.
 * CompareVersions reads up to four numeric parts from each side through TakeVersionPart. Each
 * exception turns its multi-language text and arguments into Message_ when constructed, and a file
 * error puts the file name and byte in front.
 */
#include "foundation/QOVKernel.h"

#include <cstdlib>

#include "foundation/QOVLang.h"

namespace {

// The part before the first '.', removed from s with its dot; as a number, 0 when not one.
long long TakeVersionPart(std::string_view& s) {
  std::size_t dot = s.find('.');
  std::string_view part = dot == std::string_view::npos ? s : s.substr(0, dot);
  s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  // More than 18 characters could overflow a long long, so such a part counts as 0. An empty part,
  // a bare sign or any non-digit also gives 0: the second part of "1.2b" is 0.
  if (part.empty() || part.size() > 18) return 0;
  long long v = 0;
  std::size_t i = 0;
  bool neg = false;
  if (part[0] == '-' || part[0] == '+') {
    neg = part[0] == '-';
    i = 1;
    if (part.size() == 1) return 0;
  }
  for (; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return 0;
    v = v * 10 + (part[i] - '0');
  }
  return neg ? -v : v;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  if (auto sp = a.find(' '); sp != std::string_view::npos) a = a.substr(0, sp);
  if (auto sp = b.find(' '); sp != std::string_view::npos) b = b.substr(0, sp);
  for (int i = 0; i < 4; ++i) {
    long long pa = TakeVersionPart(a);
    long long pb = TakeVersionPart(b);
    if (pb != pa) return pb > pa ? static_cast<int>(std::min(pb - pa, 2147483647LL))
                                 : static_cast<int>(std::max(pb - pa, -2147483647LL));
  }
  return 0;
}

EQOVException::EQOVException(std::string_view text) : EQOVException(text, {}) {}

EQOVException::EQOVException(std::string_view text, TDynStringArr args)
    : std::runtime_error(std::string(text)), RawMessage_(text), Args_(std::move(args)) {
  Message_ = BuildMessage();
}

std::string EQOVException::BuildMessage() const { return Translate(RawMessage_, Args_); }

EQOVFileError::EQOVFileError(std::string fileName, std::string_view text, TDynStringArr args, std::int64_t offset)
    : EQOVException(text, std::move(args)), FileName_(std::move(fileName)), Offset_(offset) {
  Rebuild();
}

std::string EQOVFileError::BuildMessage() const {
  std::string place = FileName_;
  if (Offset_ >= 0) {
    if (!place.empty()) place += ", ";
    place += Translate("<PLK>bajt %s<ENU>byte %s", {std::to_string(Offset_)});
  }
  std::string text = EQOVException::BuildMessage();
  return place.empty() ? text : place + ": " + text;
}
