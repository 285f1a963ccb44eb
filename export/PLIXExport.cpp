#include "export/PLIXExport.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "export/KUVWriterXlsx.h"
#include "export/PLIXExportText.h"
#include "foundation/QOVClasses.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"

namespace {

constexpr int kAllSyntaxParts = 2 | 4 | 8;

bool SameOutput(const std::string& a, const std::string& b) {
  if (a == StdOutFileName || b == StdOutFileName) return false;
  return SameFile(a, b);
}

// Writing an output over the file being read would destroy the source.
void RefuseSource(const std::string& output, const std::string& source) {
  if (SameOutput(output, source))
    throw EQOVException("<PLK>Plik wynikowy %s jest plikiem źródłowym.<ENU>The output file %s is the source file.",
                        {output});
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

// Case lines travel from the decoding thread to the writing thread in chunks
// of whole lines; a few chunks in flight keep both threads busy without
// holding more than a few megabytes.
class TLinePipe {
public:
  struct TChunk {
    std::vector<char> Bytes;
    std::size_t Lines = 0;
    // Lines with values their fields could not hold exactly, in line order.
    std::vector<std::pair<std::size_t, std::vector<TKUVWideValue>>> Wide;
    // Packed cases: the texts of their fields, Used bytes of Bytes, and
    // where each lies (one span per variable and case).
    std::size_t Used = 0;
    std::vector<TKUVFieldSpan> Spans;
  };
  struct TCancelled {};

  TChunk Take() {
    std::unique_lock lock(M_);
    if (Free_.empty()) return {};
    TChunk c = std::move(Free_.back());
    Free_.pop_back();
    c.Lines = 0;
    c.Wide.clear();
    return c;
  }
  // Producer side; throws TCancelled once the writer has given up.
  void Push(TChunk chunk) {
    std::unique_lock lock(M_);
    Cv_.wait(lock, [this] { return Full_.size() < kInFlight || Cancelled_; });
    if (Cancelled_) throw TCancelled{};
    Full_.push_back(std::move(chunk));
    Cv_.notify_all();
  }
  void Finish(std::exception_ptr error) {
    std::lock_guard lock(M_);
    Done_ = true;
    Error_ = error;
    Cv_.notify_all();
  }
  // Consumer side; false when everything was delivered.
  bool Pop(TChunk& chunk) {
    std::unique_lock lock(M_);
    Cv_.wait(lock, [this] { return !Full_.empty() || Done_; });
    if (Full_.empty()) return false;
    chunk = std::move(Full_.front());
    Full_.pop_front();
    Cv_.notify_all();
    return true;
  }
  void Recycle(TChunk chunk) {
    std::lock_guard lock(M_);
    Free_.push_back(std::move(chunk));
  }
  void Cancel() {
    std::lock_guard lock(M_);
    Cancelled_ = true;
    Cv_.notify_all();
  }
  std::exception_ptr Error() {
    std::lock_guard lock(M_);
    return Error_;
  }

private:
  static constexpr std::size_t kInFlight = 4;
  std::mutex M_;
  std::condition_variable Cv_;
  std::deque<TChunk> Full_;
  std::vector<TChunk> Free_;
  bool Done_ = false;
  bool Cancelled_ = false;
  std::exception_ptr Error_;
};

// Hands one case to the writer and keeps count of the values it cannot write
// exactly; `index` is the case's number from 0.
void WriteOneCase(TPLIXExporter& exporter, TKUVWriter& writer, std::int64_t index, std::string_view line,
                  std::span<const TKUVWideValue> wide) {
  if (wide.empty()) {
    writer.WriteCase(line);
    return;
  }
  if (!writer.WritesWideValues()) {
    if (exporter.InexactValues == 0) {
      exporter.FirstInexactCase = index + 1;
      exporter.FirstInexactVariable = writer.Dictionary->Items(static_cast<std::size_t>(wide[0].Variable))->Name;
    }
    exporter.InexactValues += static_cast<std::int64_t>(wide.size());
  }
  writer.WriteCase(line, wide);
}

// ReadAll on a second thread feeding the writer on this one.
std::int64_t PipeCases(TPLIXExporter& exporter, TKUVReaderSPSS& reader, TKUVWriter& writer,
                       const TQOVSPSSVarList& dictionary, const TKUVReader::TProgressEvent& onProgress) {
  const std::size_t lineSize = static_cast<std::size_t>(dictionary.RecordWidth()) + 2;
  const std::size_t perChunk = std::max<std::size_t>(1, exporter.ChunkBytes / lineSize);
  TLinePipe pipe;
  std::atomic<double> fraction{0};
  reader.OnProgress = [&fraction](double f) { fraction.store(f, std::memory_order_relaxed); };
  // A delimited writer takes the text of each field, trimmed by the decoder
  // straight into the chunk: no case line is built, copied or trimmed.
  const bool packed = writer.WritesFields() && reader.PackFields;
  const std::size_t vars = dictionary.Count();
  const std::size_t packRoom = packed ? reader.PackRoom() : 0;
  const std::size_t packBytes = std::max<std::size_t>(exporter.ChunkBytes, 4 * packRoom);
  std::thread producer([&] {
    TLinePipe::TChunk chunk;
    // A moved-from chunk keeps its line count; leaving it behind empty means
    // the end of data cannot push its lines a second time.
    auto pushChunk = [&] { pipe.Push(std::exchange(chunk, {})); };
    // Points the decoder at the free part of the chunk, taking a new chunk
    // when the next case might not fit.
    auto aim = [&] {
      if (chunk.Bytes.empty()) {
        chunk = pipe.Take();
        chunk.Bytes.resize(packBytes);
        chunk.Used = 0;
      }
      if (chunk.Spans.size() < (chunk.Lines + 1) * vars) chunk.Spans.resize((chunk.Lines + 1) * vars * 2);
      reader.PackBase = chunk.Bytes.data();
      reader.PackText = chunk.Bytes.data() + chunk.Used;
      reader.PackSpans = chunk.Spans.data() + chunk.Lines * vars;
    };
    try {
      if (packed) {
        aim();
        reader.OnCase = [&](std::string_view) {
          chunk.Used = static_cast<std::size_t>(reader.PackText - chunk.Bytes.data());
          ++chunk.Lines;
          if (chunk.Bytes.size() - chunk.Used < packRoom) pushChunk();
          aim();
        };
      } else {
        reader.OnCase = [&](std::string_view line) {
          if (chunk.Bytes.empty()) {
            chunk = pipe.Take();
            chunk.Bytes.resize(perChunk * lineSize);
          }
          std::memcpy(chunk.Bytes.data() + chunk.Lines * lineSize, line.data(), lineSize);
          if (!reader.WideValues().empty()) chunk.Wide.emplace_back(chunk.Lines, reader.WideValues());
          if (++chunk.Lines == perChunk) pushChunk();
        };
      }
      reader.ReadAll();
      if (chunk.Lines > 0) pushChunk();
      pipe.Finish(nullptr);
    } catch (const TLinePipe::TCancelled&) {
      pipe.Finish(nullptr);
    } catch (...) {
      // What was decoded before the failure still reaches the file.
      try {
        if (chunk.Lines > 0) pushChunk();
      } catch (...) {
      }
      pipe.Finish(std::current_exception());
    }
  });
  const std::int64_t total = dictionary.CaseCount;
  std::int64_t written = 0;
  try {
    TLinePipe::TChunk chunk;
    while (pipe.Pop(chunk)) {
      std::size_t wide = 0;
      for (std::size_t i = 0; i < chunk.Lines; ++i) {
        if (packed) {
          writer.WriteFields(std::string_view(chunk.Bytes.data(), chunk.Used), chunk.Spans.data() + i * vars);
        } else {
          const std::string_view line(chunk.Bytes.data() + i * lineSize, lineSize);
          if (wide < chunk.Wide.size() && chunk.Wide[wide].first == i) {
            WriteOneCase(exporter, writer, written, line, chunk.Wide[wide].second);
            ++wide;
          } else {
            writer.WriteCase(line);
          }
        }
        if (++written % 10 == 0 && onProgress)
          onProgress(total > 0 ? static_cast<double>(written) / static_cast<double>(total)
                               : fraction.load(std::memory_order_relaxed));
      }
      pipe.Recycle(std::move(chunk));
    }
  } catch (...) {
    pipe.Cancel();
    producer.join();
    throw;
  }
  producer.join();
  if (auto error = pipe.Error()) std::rethrow_exception(error);
  return written;
}

}  // namespace

int ProgressPercent(double fraction) { return static_cast<int>(std::nearbyint(fraction * 100.0)); }

TPLIXNumberText NumberTextOf(const TPLIXExportSettings& settings) {
  if (settings.DataFormat == 2) return TPLIXNumberText::Plain;
  if (settings.ValuesAsShown) return TPLIXNumberText::AsShown;
  return settings.NumbersInFull ? TPLIXNumberText::InFull : TPLIXNumberText::Plain;
}

TKUVWriterClass WriterClassForFormat(int dataFormat, char listSeparator) {
  switch (dataFormat) {
    case 0:
      return WriterClassOf<TKUVWriterTabDelimited>();
    case 1:
      return [listSeparator](const std::string& fileName,
                             const TQOVSPSSVarList& dictionary) -> std::unique_ptr<TKUVWriter> {
        return std::make_unique<TKUVWriterCommaSeparated>(fileName, dictionary, listSeparator);
      };
    case 2:
      return WriterClassOf<TKUVWriterASCII>();
    case 3:
      return XlsxWriterClass(false, false);
    default:
      return {};
  }
}

void ExportCases(TPLIXExporter& exporter, const TKUVReader::TProgressEvent& onProgress) {
  std::unique_ptr<TPLIXTextLayout> layout;  // outlives the reader and the writer that use it
  // The writer first: its destructor writes what it still holds.
  TQOVScopeExit release([&exporter] {
    exporter.Writer.reset();
    exporter.Reader.reset();
  });

  RefuseSource(exporter.OutputFileName, exporter.SourceFileName);

  // Dates as text and UTF-8 read into one layout and write another.
  layout = TPLIXTextLayout::Create(exporter.Document->Dictionary(), exporter.DatesAsText, exporter.TextAsUtf8,
                                   exporter.Numbers);
  TQOVSPSSVarList& dictionary = layout ? layout->Output() : exporter.Document->Dictionary();
  exporter.CasesWritten = 0;
  exporter.Warnings.clear();
  exporter.InexactValues = 0;
  exporter.FirstInexactCase = 0;
  exporter.FirstInexactVariable.clear();
  exporter.Utf8TextBytes.clear();
  exporter.Notes.clear();
  exporter.FixedWidths.clear();
  // A part is written in a dictionary of its own, cut from whole lines.
  const bool part = exporter.Part && !exporter.Part->Whole();
  std::unique_ptr<TQOVSPSSVarList> partDictionary;
  if (part) partDictionary = PartDictionary(dictionary, PartVariables(*exporter.Part, dictionary));
  // One pass over the cases into a new writer; widths: fixed ASCII's widened columns.
  auto pass = [&](const std::vector<int>* widths) {
    exporter.Writer.reset();  // a writer not closed drops its output
    exporter.Reader = layout ? layout->CreateReader() : std::make_unique<TKUVReaderSPSS>();
    TKUVReaderSPSS& reader = *exporter.Reader;
    reader.SetDictionary(layout ? &layout->Input() : &dictionary);
    reader.KeepWideValues = true;
    reader.FileName = exporter.SourceFileName;
    // The bytes the document indexed, through the file it keeps open.
    reader.SetSource(&exporter.Document->Source());
    reader.OnProgress = onProgress;

    exporter.Writer = exporter.WriterClass(exporter.OutputFileName, part ? *partDictionary : dictionary);
    if (widths)
      if (auto* fixed = dynamic_cast<TKUVWriterASCII*>(exporter.Writer.get())) fixed->Widen(*widths);
    if (exporter.Numbers == TPLIXNumberText::AsShown)
      if (auto* delimited = dynamic_cast<TKUVWriterDelimited*>(exporter.Writer.get())) {
        delimited->QuoteNumbers();
        if (layout) delimited->ShowNumbers(layout->ShownFormats());
      }
    TKUVWriter* writer = exporter.Writer.get();
    if (auto* delimited = dynamic_cast<TKUVWriterDelimited*>(writer)) delimited->HeaderRow = exporter.HeaderRow;
    std::int64_t written = 0;
    if (part) {
      ReadPart(*exporter.Part, reader, dictionary, *partDictionary,
               [&](std::string_view line, std::span<const TKUVWideValue> wide) {
                 WriteOneCase(exporter, *writer, written, line, wide);
                 ++written;
               },
               onProgress);
      // A filter that leaves nothing still gives the names, as PSPP's SAVE TRANSLATE does.
      if (auto* delimited = dynamic_cast<TKUVWriterDelimited*>(writer); delimited && delimited->HeaderPending) {
        delimited->WriteHeader();
        delimited->HeaderPending = false;
      }
    } else if (exporter.DecodeAhead) {
      reader.OnProgress = nullptr;
      // Converted lines (dates, UTF-8) are new texts the spans do not describe.
      reader.PackFields = (!layout || layout->PassesThrough()) && writer->WritesFields();
      try {
        written = PipeCases(exporter, reader, *writer, dictionary, onProgress);
      } catch (...) {
        exporter.Warnings = reader.Warnings();
        throw;
      }
    } else {
      reader.OnCase = [&exporter, &reader, writer, &written](std::string_view line) {
        WriteOneCase(exporter, *writer, written, line, reader.WideValues());
        ++written;
      };
      reader.ReadAll();
    }
    return written;
  };
  std::int64_t written = pass(nullptr);
  // Fixed columns that could not hold some value: the cases once more, in
  // columns as wide as the widest such value (standard output has had the
  // first pass already). The common case, where every value fits, reads once.
  auto* fixed = dynamic_cast<TKUVWriterASCII*>(exporter.Writer.get());
  if (fixed && exporter.InexactValues > 0 && exporter.OutputFileName != StdOutFileName) {
    const std::vector<int> widest = fixed->WidestValues();
    exporter.InexactValues = 0;
    exporter.FirstInexactCase = 0;
    exporter.FirstInexactVariable.clear();
    written = pass(&widest);
    exporter.FixedWidths = widest;
  }
  TKUVWriter* writer = exporter.Writer.get();
  TKUVReaderSPSS& reader = *exporter.Reader;
  // Only a complete output replaces the earlier one, which becomes its backup;
  // a failure before this point leaves both as they were.
  writer->Close();
  exporter.Notes = writer->Notes();
  exporter.CasesWritten = written;
  if (layout && exporter.TextAsUtf8) exporter.Utf8TextBytes = layout->TextBytes();
  exporter.Warnings = reader.Warnings();
  // Indexing already counted the cases that are there, so this read ends
  // where the damage begins without meeting it: what indexing found holds.
  const TPLIXData& document = *exporter.Document;
  if (exporter.Warnings.empty() && !document.Scanning() && document.Reader())
    exporter.Warnings = document.Reader()->Warnings();
}

std::string SyntaxDataPath(const TPLIXExportSettings& settings, const std::string& sourceFileName) {
  const std::string& dataFile = settings.DataFileName;
  // The data file as named, whatever the syntax file is called: a name rebuilt
  // from the syntax file's would point at a file nobody wrote.
  if (!dataFile.empty() && dataFile != StdOutFileName) return AbsolutePath(dataFile);
  // Cases on standard output (or none named): no file to point at, so the
  // name the data would have beside the syntax file, or beside the source
  // when the syntax goes to standard output too.
  const std::string& beside = settings.VarsFileName == StdOutFileName ? sourceFileName : settings.VarsFileName;
  return AbsolutePath(beside.substr(0, beside.size() - ExtractFileExt(beside).size()));
}

std::string InexactValuesWarning(std::int64_t count, std::int64_t firstCase, const std::string& firstVariable) {
  return Translate(
      "<PLK>Wartości, które nie zmieściły się dokładnie w swoich kolumnach: %s; pierwsza z nich: przypadek %s, "
      "zmienna %s.<ENU>Values that did not fit their columns exactly: %s; the first of them: case %s, variable %s.",
      {std::to_string(count), std::to_string(firstCase), firstVariable});
}

TExportResult DoExport(const TPLIXExportSettings& settings, TPLIXData& document, const std::string& sourceFileName,
                       const TExportUi& ui) {
  TExportResult result;
  // What the case export measured of its UTF-8 strings, for the variables' widths.
  std::vector<int> utf8TextBytes;
  std::vector<int> fixedWidths;  // fixed ASCII's widened columns
  const bool exportVars = settings.ExportVars && (settings.VarsFormat == 0 || settings.VarsFormat == 1);
  if (exportVars) {
    RefuseSource(settings.VarsFileName, sourceFileName);
    // SPSS reads a workbook's sheet by its own rules (names row, kinds of
    // cells): there is no DATA LIST for it to follow.
    if (settings.ExportData && settings.DataFormat == 3 && settings.VarsFormat == 1)
      throw EQOVException(
          "<PLK>Składnia SPSS opisuje dane tekstowe; do skoroszytu Excela wybierz proste opisy zmiennych.<ENU>SPSS "
          "syntax describes text data; with an Excel workbook choose simple variable descriptions.");
    // Judged by the files themselves: "./a.tab" and "a.tab" are one file.
    if (settings.ExportData && (settings.VarsFileName == settings.DataFileName ||
                                SameOutput(settings.VarsFileName, settings.DataFileName)) &&
        settings.VarsFileName != StdOutFileName)
      throw EQOVException(
          "<PLK>Dane i opis zmiennych nie mogą trafić do tego samego pliku %s.<ENU>The data and the variables cannot "
          "both be written to %s.",
          {settings.VarsFileName});
  }

  // A workbook takes every value as the file holds it, its texts in UTF-8.
  const bool xlsx = settings.DataFormat == 3;
  const bool textAsUtf8 = xlsx || (settings.TextAsUtf8 && settings.DataFormat != 2);
  if (settings.ExportData) {
    TKUVWriterClass writerClass =
        xlsx ? XlsxWriterClass(settings.LabelsRow, settings.ValueLabels, &document.Dictionary())
             : WriterClassForFormat(settings.DataFormat, settings.ListSeparator);
    if (writerClass) {
      if (ui.ProgressBegin) ui.ProgressBegin(Translate("<PLK>Eksportowanie...<ENU>Exporting..."), 0, 100);
      std::vector<std::string> warnings;
      try {
        TPLIXExporter exporter;
        exporter.Document = &document;
        exporter.OutputFileName = settings.DataFileName;
        exporter.SourceFileName = sourceFileName;
        exporter.WriterClass = std::move(writerClass);
        exporter.HeaderRow = settings.DataHeaderRow;
        exporter.DatesAsText = settings.DatesAsText && settings.DataFormat < 2;
        exporter.TextAsUtf8 = textAsUtf8;
        exporter.Numbers = xlsx ? TPLIXNumberText::InFull : NumberTextOf(settings);
        exporter.Part = &settings.Part;
        ExportCases(exporter, [&ui](double fraction) {
          if (ui.ProgressSetPosition) ui.ProgressSetPosition(ProgressPercent(fraction));
        });
        warnings = exporter.Warnings;
        utf8TextBytes = exporter.Utf8TextBytes;
        fixedWidths = exporter.FixedWidths;
        result.Damaged = !warnings.empty();
        result.InexactValues = exporter.InexactValues;
        if (exporter.InexactValues > 0)
          warnings.push_back(InexactValuesWarning(exporter.InexactValues, exporter.FirstInexactCase,
                                                  ToUtf8(exporter.FirstInexactVariable, document.Dictionary().Encoding)));
        warnings.insert(warnings.end(), exporter.Notes.begin(), exporter.Notes.end());
        if (ui.Warning)
          for (const std::string& w : warnings) ui.Warning(Translate(w));
      } catch (...) {
        if (ui.ProgressEnd) ui.ProgressEnd();
        throw;
      }
      if (ui.ProgressEnd) ui.ProgressEnd();
    }
  }

  if (!exportVars) return result;
  // The description writers keep the file they replace under its backup name.
  // With the cases in UTF-8 the variables follow; fixed ASCII keeps the file's bytes.
  std::unique_ptr<TQOVSPSSVarList> utf8;
  if (textAsUtf8) {
    utf8 = Utf8Dictionary(document.Dictionary());
    // Converted strings may take more bytes than their source width.
    WidenForUtf8(*utf8, document.Dictionary(), utf8TextBytes);
  }
  const TQOVSPSSVarList* vars = utf8 ? utf8.get() : &document.Dictionary();
  std::unique_ptr<TQOVSPSSVarList> partVars;
  if (!settings.Part.Variables.empty()) {
    partVars = PartDictionary(*vars, settings.Part.Variables);
    vars = partVars.get();
  }
  // Fixed ASCII's columns as widened for values that did not fit.
  std::unique_ptr<TQOVSPSSVarList> widened;
  if (!fixedWidths.empty()) {
    widened = CopyOf(*vars);
    WidenColumns(*widened, fixedWidths);
    vars = widened.get();
  }
  if (settings.VarsFormat == 0) {
    vars->WriteDescriptions(settings.VarsFileName);
    return result;
  }
  // The syntax reads the data file as this export writes it.
  TQOVSyntaxData data;
  data.Format = settings.DataFormat <= 2 ? settings.DataFormat : 2;
  data.Separator = data.Format == 1 ? (settings.ListSeparator != 0 ? settings.ListSeparator : LocaleListSeparator())
                                    : '\t';
  data.HeaderRow = settings.DataHeaderRow && data.Format != 2;
  data.DatesAsText = settings.DatesAsText && data.Format != 2;
  data.ValuesAsShown = NumberTextOf(settings) == TPLIXNumberText::AsShown;
  vars->WriteSyntaxFor(settings.VarsFileName, SyntaxDataPath(settings, sourceFileName), kAllSyntaxParts, data);
  return result;
}
