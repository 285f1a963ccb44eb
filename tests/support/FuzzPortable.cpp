// The portable reader's fuzzer: inputs are the part of a .por after its
// signature, so that mutations explore the records and the data rather than
// break the header every time.
#include <fstream>
#include <iterator>
#include <string>

#include "support/FuzzTarget.h"

namespace {

// The splash strings, the character table of an ASCII machine and the signature.
std::string AsciiHeader() {
  std::string head;
  for (int i = 0; i < 5; ++i) head += std::string("ASCII SPSS PORT FILE").append(20, ' ');
  std::string table(256, '0');
  const std::string printable =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz .<(+|&[]!$*);^-/|,%_>?`:#@'=\"";
  table.replace(64, printable.size(), printable);
  return head + table + "SPSSPORT";
}

}  // namespace

void FuzzPortableInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // The first byte picks the line ends: CR LF, LF or none.
  static const char* const kEnds[] = {"\r\n", "\n", ""};
  const std::string end = kEnds[data[0] % 3];
  const std::string text = AsciiHeader() + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string file;
  for (std::size_t at = 0; at < text.size(); at += 80) file += text.substr(at, 80) + end;
  FuzzOneInput(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}

std::vector<std::uint8_t> PortableSeed(const std::string& fileName) {
  std::ifstream f(fileName, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string text;
  for (char c : raw)
    if (c != '\r' && c != '\n') text += c;
  const auto at = text.find("SPSSPORT");
  if (at == std::string::npos) return {};
  std::vector<std::uint8_t> seed{0};
  seed.insert(seed.end(), text.begin() + static_cast<std::ptrdiff_t>(at + 8), text.end());
  return seed;
}
