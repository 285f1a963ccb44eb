#pragma once
// Delimited text as its readers see it: dates in their formats instead of
// seconds, and every text in UTF-8 instead of the file's own encoding. The
// case reader decodes into an input layout (date fields with every digit),
// and each line is rewritten into an output layout the writer works on
// unchanged (fields wide enough for the texts, names in UTF-8).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spss/KUVReader.h"
#include "spss/QOVSPSS.h"
#include "spss/QOVSPSSNumbers.h"

// How delimited text writes numbers: with their field's decimals (Plain),
// exactly as the grid shows them (AsShown: print formats, dates as text), or
// the shortest text that reads back to the same double (InFull).
enum class TPLIXNumberText { Plain, AsShown, InFull };

class TPLIXTextLayout {
public:
  // Null when no option changes anything for this dictionary.
  static std::unique_ptr<TPLIXTextLayout> Create(const TQOVSPSSVarList& source, bool datesAsText, bool utf8,
                                                 TPLIXNumberText numbers = TPLIXNumberText::Plain);

  TQOVSPSSVarList& Input() { return *Input_; }
  TQOVSPSSVarList& Output() { return *Output_; }
  // One case line of the input layout in the output layout; valid until the next call.
  std::string_view Convert(std::string_view line);
  // A reader that decodes in the input layout and delivers output lines.
  std::unique_ptr<TKUVReaderSPSS> CreateReader();
  // The reader's lines are the output lines already (numbers as shown, no
  // dates or texts to convert): cases may go to the writer as packed fields.
  bool PassesThrough() const { return PassesThrough_; }
  // Per variable, the format a number handed as a value is shown in; Type 0
  // for the variables whose fields hold their text.
  std::vector<TSPSSPrintFormat> ShownFormats() const;
  // Per variable, the most bytes a string converted to UTF-8 took so far; 0
  // for variables that are not converted.
  std::vector<int> TextBytes() const;

private:
  TPLIXTextLayout() = default;
  enum TKind { Copy, Date, Text, Shown, Full };
  struct TField {
    TKind Kind;
    const TQOVSPSSVar* Source;
    const TQOVSPSSVar* Number;  // writes the number of a value without a date text
    int InPos, InWidth, OutPos, OutWidth;
    int MostBytes = 0;
    TSPSSPrintFormat Shown{};  // the format numbers are shown in
  };
  std::unique_ptr<TQOVSPSSVarList> Input_, Output_;
  std::vector<TField> Fields_;
  bool PassesThrough_ = true;
  std::vector<std::unique_ptr<TQOVSPSSVar>> Numbers_;
  std::string Line_;
  std::string SourceEncoding_;
  bool SourceUtf8_ = false;
  int Epoch_ = 0;
};

// A copy of the dictionary with names, labels, value labels and string
// missing values in UTF-8; positions and widths stay (they count the source's
// bytes).
std::unique_ptr<TQOVSPSSVarList> Utf8Dictionary(const TQOVSPSSVarList& source);

// Widens the strings of a Utf8Dictionary to the bytes their UTF-8 texts take,
// so that syntax reading the converted data keeps every value whole: the most
// an export found (textBytes from TextBytes; empty when no cases were
// converted, then the most any text of that width can take), and the value
// labels' values. Never narrower than the source, never beyond 32767.
void WidenForUtf8(TQOVSPSSVarList& utf8, const TQOVSPSSVarList& source, const std::vector<int>& textBytes);

// Places the variables in columns at least `widths[i]` wide, one after the
// other: the layout of fixed ASCII written with widened columns.
void WidenColumns(TQOVSPSSVarList& dictionary, const std::vector<int>& widths);
