#pragma once
// Data writers: turn case lines into tab-delimited, comma-separated or fixed
// ASCII text. A writer cuts, trims, quotes and joins the fields of the line
// the case reader built; the only values it formats are the numbers the
// reader hands over packed, through the reader's own rendering.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QOVFiles.h"
#include "foundation/QOVKernel.h"
#include "spss/KUVReader.h"
#include "spss/QOVSPSS.h"
#include "spss/QOVSPSSNumbers.h"

// A file that cannot be created or written; the message names the file.
using EKUVWriteError = EQOVWriteError;

// Every writer gathers its output in one block that is reused for the whole
// export, so the file receives few large writes.
class TKUVWriter {
public:
  static constexpr int BufferSize = 1 << 16;

  // Writes into a new temporary file beside fileName (TQOVSafeFile); the
  // file itself changes only when Close puts the finished one in place.
  TKUVWriter(const std::string& fileName, const TQOVSPSSVarList& dictionary);
  virtual ~TKUVWriter();
  TKUVWriter(const TKUVWriter&) = delete;
  TKUVWriter& operator=(const TKUVWriter&) = delete;

  const std::string FileName;
  const int RecordWidth;
  const TQOVSPSSVarList* const Dictionary;

  // One case line of RecordWidth + 2 bytes, CR LF included.
  virtual void WriteCase(std::string_view /*line*/) {}
  // A case line together with the values its fields could not hold exactly
  // (in dictionary order). A writer whose fields can grow writes those in
  // full; the base writes the line as it is.
  virtual void WriteCase(std::string_view line, std::span<const TKUVWideValue> /*wide*/) { WriteCase(line); }
  // True when WriteCase with wide values writes them in full.
  virtual bool WritesWideValues() const { return false; }
  // A case as the texts of its variables (the case reader's packed fields):
  // for each, where its text lies in `line` without its blanks, followed by
  // at least 16 bytes that may be read, or where its value lies (length
  // TKUVFieldSpan::Number), whose text the writer makes. Nothing is left to
  // trim, and the rest of `line` is not read. Only writers that take
  // WritesFields() are given cases this way.
  virtual void WriteFields(std::string_view /*line*/, const TKUVFieldSpan* /*spans*/) {}
  virtual bool WritesFields() const { return false; }
  // Writes what is still buffered; raises when the write fails.
  void Flush();
  // Flushes the file and puts it in place, keeping a non-empty earlier file
  // under its backup name; raises on failure, leaving the earlier file and its
  // backup as they were. Without Close the output is dropped (standard output
  // gets what is still buffered: its earlier bytes are out already).
  virtual void Close();
  // What the writer has to tell about its output (values it could not
  // write as they are...), in the current language; asked after Close.
  virtual std::vector<std::string> Notes() const { return {}; }
  const TQOVSafeFile& Output() const { return File_; }

  // Appends to the block; a full block is written only when more comes, so
  // the file receives blocks of BufferSize bytes and one shorter last block.
  void WriteBytes(const char* data, std::size_t count);
  void WriteText(std::string_view text) { WriteBytes(text.data(), text.size()); }
  int BufferCount() const { return BufferCount_; }

protected:
  // Writes all bytes or raises.
  void WriteToFile(const char* data, std::size_t count) { File_.Write(data, count); }

  std::unique_ptr<char[]> Buffer_;
  int BufferCount_ = 0;

private:
  TQOVSafeFile File_;
};

// Fixed ASCII: the case lines as they are. A number its field cannot hold
// exactly is written as the field holds it, and its full text measured; an
// export that met any writes again with its columns widened (Widen) to the
// widest of them, so that every value reads back exactly.
class TKUVWriterASCII : public TKUVWriter {
public:
  TKUVWriterASCII(const std::string& fileName, const TQOVSPSSVarList& dictionary);
  void WriteCase(std::string_view line) override;
  void WriteCase(std::string_view line, std::span<const TKUVWideValue> wide) override;
  bool WritesWideValues() const override { return !Columns_.empty(); }

  // Per variable, the most characters the full text of a value took that
  // its field could not hold (0 where all fit), of the cases written so far.
  const std::vector<int>& WidestValues() const { return Widest_; }
  // Writes each variable in a column `widths[i]` wide (at least its field's
  // width), fields right-aligned in them, values their fields could not
  // hold in full.
  void Widen(const std::vector<int>& widths);

private:
  struct TColumn {
    int From, Width;  // the field in the case line
    int To, Wide;     // its column in the output line
  };
  std::vector<int> Widest_;
  std::vector<TColumn> Columns_;
  std::string Out_;
};

class TKUVWriterDelimited : public TKUVWriter {
public:
  TKUVWriterDelimited(const std::string& fileName, const TQOVSPSSVarList& dictionary);

  char Separator = '\t';
  char Quote = 0;  // 0: never quote
  bool HeaderPending = true;
  bool HeaderRow = false;

  void WriteCase(std::string_view line) override;
  void WriteCase(std::string_view line, std::span<const TKUVWideValue> wide) override;
  bool WritesWideValues() const override { return true; }
  void WriteFields(std::string_view line, const TKUVFieldSpan* spans) override;
  bool WritesFields() const override { return true; }
  void WriteHeader();
  // Numbers may hold the separator too ("1,234.50" as shown, in CSV): they
  // get quotes where they need them, as strings do.
  void QuoteNumbers();
  // Numbers handed as values are written in these formats, one per variable
  // (Type 0: as the field of the variable gives them), as the grid shows them.
  void ShowNumbers(std::vector<TSPSSPrintFormat> formats) { ShownFormats_ = std::move(formats); }

private:
  struct TField {
    std::uint32_t Offset;  // Position - 1
    std::uint32_t Width;
    bool Quotable;         // a string variable (or a number as shown), so it may need quotes
    bool OneWord;          // at most 8 wide, and 8 bytes from its start lie inside the line
    std::uint64_t Bytes;   // high bit of each of its bytes within that word
    const TQOVSPSSVar* Var;
  };
  // A case appended straight into the buffer when it surely fits.
  char* WriteCaseInto(char* out, const char* line);
  char* WriteFieldsInto(char* out, const char* line, const TKUVFieldSpan* spans);
  // A number handed as a value, shown or as its field gives it.
  char* WriteNumberInto(char* out, std::size_t field, double x) const;
  std::vector<TSPSSPrintFormat> ShownFormats_;
  // The same for a case with values written in full instead of their fields.
  char* WriteWideCaseInto(char* out, const char* line, std::span<const TKUVWideValue> wide);
  // One field trimmed of its blanks, quoted where it must be.
  char* WriteTrimmedField(char* out, const TField& f, const char* p, std::uint64_t separators,
                          std::uint64_t quotes) const;
  // Quoting rules and the header row, before any case.
  void BeginCase();
  void Settle();
  void Prepare(std::string_view& line, std::string& padded);
  void PrepareQuoting();

  // Bytes that put a string value in quotes; rebuilt when Separator or Quote change.
  bool NeedsQuote_[256] = {};
  char QuoteChar_ = '"';
  char PreparedFor_[2] = {0, 0};
  bool Prepared_ = false;

  std::vector<TField> Fields_;
  std::size_t WorstCaseLine_ = 0;  // longest delimited line a case can give
  std::size_t WorstFieldsLine_ = 0;  // the same from given fields
};

class TKUVWriterTabDelimited : public TKUVWriterDelimited {
public:
  TKUVWriterTabDelimited(const std::string& fileName, const TQOVSPSSVarList& dictionary);
};

class TKUVWriterCommaSeparated : public TKUVWriterDelimited {
public:
  // separator 0: the list separator of the user's locale.
  TKUVWriterCommaSeparated(const std::string& fileName, const TQOVSPSSVarList& dictionary, char separator = 0);
};

// The list separator of the user's numeric locale (LC_ALL, LC_NUMERIC, LANG):
// ';' where numbers are written with a decimal comma, ',' otherwise. The
// process's own locale is left alone.
char LocaleListSeparator();

// How the exporter creates the writer of the chosen kind.
using TKUVWriterClass = std::function<std::unique_ptr<TKUVWriter>(const std::string& fileName,
                                                                  const TQOVSPSSVarList& dictionary)>;

template <class T>
TKUVWriterClass WriterClassOf() {
  return [](const std::string& fileName, const TQOVSPSSVarList& dictionary) -> std::unique_ptr<TKUVWriter> {
    return std::make_unique<T>(fileName, dictionary);
  };
}
