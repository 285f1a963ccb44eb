// Variable description writers of the dictionary: a simple list of names and
// widths, and SPSS syntax that reads the fixed ASCII export back.
#include "spss/QOVSPSS.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "foundation/QOVFiles.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVStrings.h"

namespace {

constexpr int kSyntaxVarLabels = 2;
constexpr int kSyntaxValueLabels = 4;
constexpr int kSyntaxMissing = 8;

// A text file written through a 16384-byte buffer, created or appended to;
// "-" is standard output. Every line ends in CR LF.
class TTextOut {
public:
  TTextOut(const std::string& fileName, bool create) : FileName_(fileName) {
    if (fileName == "-") {
      Fd_ = STDOUT_FILENO;
      return;
    }
    const int mode = create ? O_TRUNC : O_APPEND;
    Fd_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0666);
    if (Fd_ < 0) Fail("<PLK>Nie można utworzyć pliku %s (%s).<ENU>Cannot create the file %s (%s).");
    Owns_ = true;
  }
  ~TTextOut() {
    if (Owns_) ::close(Fd_);
  }
  TTextOut(const TTextOut&) = delete;
  TTextOut& operator=(const TTextOut&) = delete;

  void Text(std::string_view s) {
    while (!s.empty()) {
      if (Count_ == sizeof Buffer_) Flush();
      std::size_t n = std::min(s.size(), sizeof Buffer_ - Count_);
      std::memcpy(Buffer_ + Count_, s.data(), n);
      Count_ += n;
      s.remove_prefix(n);
    }
  }
  void Line(std::string_view s) {
    Text(s);
    Text("\r\n");
  }
  // Writes the rest and closes the file, raising on failure.
  void Close() {
    Flush();
    if (Owns_) {
      Owns_ = false;
      if (::close(Fd_) != 0) Fail("<PLK>Nie można zapisać pliku %s (%s).<ENU>Cannot write the file %s (%s).");
    }
  }

private:
  void Flush() {
    const char* p = Buffer_;
    while (Count_ > 0) {
      ssize_t n = ::write(Fd_, p, Count_);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("<PLK>Nie można zapisać pliku %s (%s).<ENU>Cannot write the file %s (%s).");
      }
      p += n;
      Count_ -= static_cast<std::size_t>(n);
    }
  }
  [[noreturn]] void Fail(std::string_view text) {
    const int err = errno;
    Count_ = 0;
    throw EQOVException(text, {FileName_ == "-" ? std::string("<stdout>") : FileName_, std::strerror(err)});
  }

  std::string FileName_;
  int Fd_ = -1;
  bool Owns_ = false;
  char Buffer_[16384];
  std::size_t Count_ = 0;
};

std::string Quoted(std::string_view text) {
  std::string q(1, '\'');
  q += DoubleChar(text, '\'');
  q += '\'';
  return q;
}

// A number as syntax can read it: FormatValue while it fits the variable's
// width; a value that does not fit would come out as asterisks, which no
// syntax accepts, so it is written in full instead.
std::string SyntaxNumber(const TQOVSPSSVar& v, double x) {
  std::string t = v.FormatValue(x);
  if (!t.empty() && t[0] != '*') return t;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

std::string SyntaxMissingValues(const TQOVSPSSVar& v) {
  if (v.IsString) return v.MissingText();  // quoted texts
  const int n = std::min<int>(v.MissingCount, 3);
  auto value = [&v](int i) { return SyntaxNumber(v, RawToDouble(v.MissingValues[static_cast<std::size_t>(i)])); };
  std::string t;
  if (v.MissingRange && n >= 2) {
    t = value(0) + " thru " + value(1);
    if (n == 3) t += ", " + value(2);
    return t;
  }
  for (int i = 0; i < n; ++i) {
    if (i > 0) t += ", ";
    t += value(i);
  }
  return t;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

// The data file beside the syntax file: its base name with the data extension.
std::string DataPathFor(const std::string& syntaxFile, const std::string& dataExtension) {
  const std::string ext = ExtractFileExt(syntaxFile);
  return AbsolutePath(syntaxFile.substr(0, syntaxFile.size() - ext.size()) + dataExtension);
}

// The file name cut before its first dot. A name that is no valid handle
// (blanks, dashes, a leading digit) would stop the syntax, so such characters
// become underscores.
std::string HandleName(const std::string& dataPath) {
  std::string name = dataPath.substr(dataPath.rfind('/') + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80)) c = '_';
  }
  if (name.empty()) return "DATA";
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || static_cast<unsigned char>(name[0]) >= 0x80 ||
        name[0] == '@' || name[0] == '#' || name[0] == '$'))
    name = "H" + name;
  return name;
}

void WriteDataListTo(const TQOVSPSSVarList& dict, TTextOut& out, const std::string& dataPath) {
  const int recordLength = dict.RecordWidth();
  if (recordLength <= 999) {
    out.Text("DATA LIST FILE=" + Quoted(dataPath) + " /");
  } else {
    const std::string handle = HandleName(dataPath);
    out.Line("FILE HANDLE " + handle + " /name=" + Quoted(dataPath) + " /lrecl=" + std::to_string(recordLength) + ".");
    out.Text("DATA LIST FILE=" + handle + " /");
  }
  if (dict.Count() == 0) out.Line("");
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    std::string line = v.Name + " " + std::to_string(v.Position);
    if (v.Width != 1) {
      line += '-';
      line += std::to_string(v.Position + v.Width - 1);
    }
    if (v.IsString)
      line += " (A)";
    else if (v.Decimals > 0)
      line.append(" (").append(std::to_string(v.Decimals)).append(")");
    out.Line(line);
  }
  out.Line(".");
}

void WriteVariableLabelsTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  bool any = false;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    if (v.Label.empty()) continue;
    if (!any) out.Line("VARIABLE LABELS");
    any = true;
    out.Line(" " + v.Name + " " + Quoted(v.Label));
  }
  if (any) out.Line(".");
}

void WriteValueLabelsTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  bool any = false;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    if (v.ValueLabels->Count() == 0) continue;
    if (!any) out.Line("VALUE LABELS");
    any = true;
    out.Line(" /" + v.Name);
    for (std::size_t k = 0; k < v.ValueLabels->Count(); ++k) {
      const TQOVSPSSVal& val = *v.ValueLabels->Items(k);
      const std::string value = v.IsString ? v.SyntaxValue(val) : SyntaxNumber(v, val.AsDouble());
      out.Line("  " + value + " " + Quoted(val.Label));
    }
  }
  if (any) out.Line(".");
}

void WriteMissingValuesTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  bool any = false;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    if (v.MissingCount == 0) continue;
    if (!any) out.Line("MISSING VALUES");
    // PSPP takes no slash before the first variable of MISSING VALUES, SPSS
    // takes it either way.
    out.Line((any ? " /" : " ") + v.Name + " (" + SyntaxMissingValues(v) + ")");
    any = true;
  }
  if (any) out.Line(".");
}

}  // namespace

void TQOVSPSSVarList::WriteDescriptions(const std::string& fileName) const {
  TTextOut out(fileName, true);
  for (std::size_t i = 0; i < Count(); ++i) {
    const TQOVSPSSVar& v = *Items(i);
    out.Line(v.Name + " " + std::to_string(v.Width));
  }
  out.Close();
}

void TQOVSPSSVarList::WriteSyntax(const std::string& fileName, const std::string& dataExtension) const {
  WriteSyntaxParts(fileName, dataExtension, kSyntaxVarLabels | kSyntaxValueLabels | kSyntaxMissing);
}

void TQOVSPSSVarList::WriteSyntaxParts(const std::string& fileName, const std::string& dataExtension,
                                       int flags) const {
  WriteDataList(fileName, dataExtension, true);
  if (flags & kSyntaxVarLabels) WriteVariableLabels(fileName, false);
  if (flags & kSyntaxValueLabels) WriteValueLabels(fileName, false);
  if (flags & kSyntaxMissing) WriteMissingValues(fileName, false);
}

void TQOVSPSSVarList::WriteSyntaxFor(const std::string& fileName, const std::string& dataPath, int flags) const {
  TTextOut out(fileName, true);
  WriteDataListTo(*this, out, dataPath);
  if (flags & kSyntaxVarLabels) WriteVariableLabelsTo(*this, out);
  if (flags & kSyntaxValueLabels) WriteValueLabelsTo(*this, out);
  if (flags & kSyntaxMissing) WriteMissingValuesTo(*this, out);
  out.Close();
}

void TQOVSPSSVarList::WriteDataList(const std::string& fileName, const std::string& dataExtension,
                                    bool create) const {
  TTextOut out(fileName, create);
  WriteDataListTo(*this, out, DataPathFor(fileName, dataExtension));
  out.Close();
}

void TQOVSPSSVarList::WriteVariableLabels(const std::string& fileName, bool create) const {
  TTextOut out(fileName, create);
  WriteVariableLabelsTo(*this, out);
  out.Close();
}

void TQOVSPSSVarList::WriteValueLabels(const std::string& fileName, bool create) const {
  TTextOut out(fileName, create);
  WriteValueLabelsTo(*this, out);
  out.Close();
}

void TQOVSPSSVarList::WriteMissingValues(const std::string& fileName, bool create) const {
  TTextOut out(fileName, create);
  WriteMissingValuesTo(*this, out);
  out.Close();
}
