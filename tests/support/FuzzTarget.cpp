/*
 * Runs fuzz inputs through the reader, writers and exporter, with Check turning a broken
 * expectation into a trap the fuzzer reports as a crash. FuzzOneInput wraps one buffer as a
 * document and then runs a series of stages: a scan, random reads, every writer, packed-field
 * reading, threaded against single-thread export, and syntax output. Each stage has its own try,
 * so an exception ends only that stage. FuzzCaseInput reuses a dictionary that CaseLayout builds
 * once per layout and caches in a static array, and appends the fuzz bytes after its head.
 * CaseSeeds cuts the same heads off built files, so its seeds have that input shape.
 */
#include "support/FuzzTarget.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cmath>
#include <memory>
#include <string>

#include "export/KUVWriter.h"
#include "export/PLIXExport.h"
#include "spss/KUVByteSource.h"
#include "spss/KUVReader.h"
#include "spss/PLIXData.h"
#include "support/SavBuilder.h"

namespace {

// Thrown from an OnCase callback to stop ReadAll after 20 cases; it is not a std::exception, so
// only the dedicated catch handlers stop it.
struct Enough {};

// What the fuzzer counts as a crash in the program's logic rather than in memory.
void Check(bool ok) {
  // __builtin_trap aborts at once without unwinding, so the surrounding try blocks cannot swallow
  // a failed check.
  if (!ok) __builtin_trap();
}

// A case line must be exactly the record width plus CR LF; callers pass the width plus 2, so both
// indexes stay inside the line.
void CheckLine(std::string_view line, std::size_t lineSize) {
  Check(line.size() == lineSize && line[lineSize - 2] == '\r' && line[lineSize - 1] == '\n');
}

// The case decoder's dictionary: numbers of several widths and a date, short,
// segmented and very long strings.
SavBuilder CaseBuilder(int layout) {
  SavBuilder b;
  b.vars = {SavVar("N1", 0, 2, 8), SavVar("N2", 0, 0, 3), SavVar("S1", 3), SavVar("S2", 20), SavVar("D1", 0, 0, 10),
            SavVar("N3", 0, 4, 12), SavVar("S3", 300)};
  // Index 4 is D1, given the ADATE type.
  b.vars[4].formatType = 23;  // ADATE
  // Bits 0-1 give the compression, and 3 falls back to bytecode, so layouts 3 and 7 build the same
  // files as 1 and 5.
  b.compression = layout & 3;
  if (b.compression == 3) b.compression = 1;
  b.bigEndian = (layout & 4) != 0;
  // -1 is written as the header's case count, so the reader must find the end of the case data
  // itself.
  b.headerCaseCount = -1;
  b.zlibBlockSize = 512;  // several blocks even for a few cases
  return b;
}

// A parsed dictionary plus the raw bytes before its case data, so each fuzz input only has to
// supply cases.
struct TCaseLayout {
  std::unique_ptr<TQOVSPSSVarList> Dictionary;
  std::vector<std::uint8_t> Head;  // the file up to its case data
};

const TCaseLayout& CaseLayout(int layout) {
  // One slot per value of layout & 7, filled lazily on first use and kept for the whole process.
  static std::array<TCaseLayout, 8> layouts;
  TCaseLayout& l = layouts[static_cast<std::size_t>(layout)];
  if (!l.Dictionary) {
    // Builds a file with no cases, loads its dictionary, then cuts the bytes at DataStart,
    // dropping any end-of-data code or zlib header and trailer that Build added.
    std::vector<std::uint8_t> bytes = CaseBuilder(layout).Build();
    // The source borrows bytes, so loading must finish before bytes is resized and moved.
    auto source = TKUVByteSource::Borrow(bytes.data(), bytes.size());
    l.Dictionary = std::make_unique<TQOVSPSSVarList>();
    l.Dictionary->LoadFromSource(*source);
    bytes.resize(static_cast<std::size_t>(l.Dictionary->DataStart));
    l.Head = std::move(bytes);
  }
  return l;
}

}  // namespace

void FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = TKUVByteSource::Borrow(data, size, "fuzz-input.sav");
  // The result is ignored; only that the magic check survives this input matters.
  try {
    (void)IsSpssFile(*bytes);
  } catch (const std::exception&) {
  }
  std::unique_ptr<TPLIXData> doc;
  try {
    // If the document cannot be made from the input, no later stage has anything to work on, so
    // the run ends here.
    doc = std::make_unique<TPLIXData>(std::move(bytes));
  } catch (const std::exception&) {
    return;
  }
  try {
    // Each progress fraction must lie within 0..1, with slight slack above 1 for rounding.
    doc->Scan([](double f) { Check(f >= 0 && f <= 1.000001); });
    const std::int64_t n = doc->CaseCount();
    // Plus 2 for the CR LF that ends every case line.
    const std::size_t lineSize = static_cast<std::size_t>(doc->Dictionary().RecordWidth()) + 2;
    auto check = [&](std::string_view line) { CheckLine(line, lineSize); };
    if (n > 0) {
      // Reads up to the first three cases, then the last, then the middle; with n = 10 that is
      // 0..2, 9 and 5, and with n = 1 all three are case 0.
      doc->ReadCases(0, std::min<std::int64_t>(n - 1, 2), check);
      doc->ReadCases(n - 1, n - 1, check);
      doc->ReadCases(n / 2, n / 2, check);
    }
  } catch (const std::exception&) {
  }
  // One pass per writer kind (tab, comma, ASCII), all into /dev/null, so only the code paths are
  // exercised.
  for (int kind = 0; kind < 3; ++kind) {
    try {
      std::unique_ptr<TKUVWriter> w;
      if (kind == 0) w = std::make_unique<TKUVWriterTabDelimited>("/dev/null", doc->Dictionary());
      else if (kind == 1) w = std::make_unique<TKUVWriterCommaSeparated>("/dev/null", doc->Dictionary());
      else w = std::make_unique<TKUVWriterASCII>("/dev/null", doc->Dictionary());
      // The header row is set only on writers that are TKUVWriterDelimited.
      if (auto* d = dynamic_cast<TKUVWriterDelimited*>(w.get())) d->HeaderRow = true;
      // The reader holds pointers to the document's dictionary and source, so doc must outlive it.
      TKUVReaderSPSS reader;
      reader.SetDictionary(&doc->Dictionary());
      reader.SetSource(&doc->Source());
      int cases = 0;
      reader.OnCase = [&](std::string_view line) {
        w->WriteCase(line);
        // Stops after 20 cases to keep large inputs cheap; the catch below ends ReadAll, and Close
        // still runs.
        if (++cases >= 20) throw Enough{};
      };
      try {
        reader.ReadAll();
      } catch (const Enough&) {
      }
      w->Close();
    } catch (const std::exception&) {
    }
  }
  // The delimited export's path: each case's trimmed fields packed into a
  // buffer of the room the reader asks for, every span inside what it wrote.
  try {
    TKUVReaderSPSS reader;
    reader.SetDictionary(&doc->Dictionary());
    reader.SetSource(&doc->Source());
    reader.PackFields = true;
    // The buffer is sized to what the reader asks for, and the check below holds every case to it.
    const std::size_t room = reader.PackRoom();
    std::vector<char> text(room);
    std::vector<TKUVFieldSpan> spans(doc->Dictionary().Count());
    // Points the pack cursor and span table back at the buffer's start, before the first case and
    // after each checked case, so every case packs into an empty buffer.
    auto aim = [&] {
      reader.PackBase = text.data();
      reader.PackText = text.data();
      reader.PackSpans = spans.data();
    };
    aim();
    int cases = 0;
    reader.OnCase = [&](std::string_view) {
      // PackText has moved past the bytes written for this case.
      const auto written = static_cast<std::size_t>(reader.PackText - text.data());
      Check(written <= room);
      for (const TKUVFieldSpan& span : spans) {
        // A Number span stands for an 8-byte field rather than a text length.
        const std::size_t length = span.Length == TKUVFieldSpan::Number ? 8 : span.Length;
        // Compared as length <= written - offset, only after offset <= written, so no sum can
        // overflow.
        Check(span.Offset <= written && length <= written - span.Offset);
      }
      if (++cases >= 20) throw Enough{};
      aim();
    };
    try {
      reader.ReadAll();
    } catch (const Enough&) {
    }
  } catch (const std::exception&) {
  }
  // The export itself, decoding on a second thread into chunks made small
  // enough that any input spans several: it writes what the one-thread
  // export writes, whatever the format and option.
  try {
    // The middle byte picks the format (pick % 3) and options (bits 3-5); e.g. pick 26 gives
    // format 2 with a header row, and bit 4 is ignored since format 2 takes no date option.
    const std::uint8_t pick = data[size / 2];
    const int format = pick % 3;
    auto exportOnce = [&](bool ahead) {
      TPLIXExporter e;
      e.Document = doc.get();
      // The pid and the -ahead suffix keep the two outputs, and those of parallel fuzzer
      // processes, apart in the shared temp directory.
      e.OutputFileName = TempDir() + "/fuzz-export-" + std::to_string(::getpid()) + (ahead ? "-ahead" : "");
      e.SourceFileName = "fuzz-input.sav";
      e.WriterClass = WriterClassForFormat(format, ',');
      e.HeaderRow = (pick & 8) != 0;
      e.DatesAsText = format != 2 && (pick & 16) != 0;
      e.TextAsUtf8 = format != 2 && (pick & 32) != 0;
      e.DecodeAhead = ahead;
      // From 1 up to 1 + 255 * 64 = 16321 bytes, small enough that most inputs span several
      // chunks.
      e.ChunkBytes = 1 + static_cast<std::size_t>(data[size - 1]) * 64;
      try {
        // A failed export still leaves its partial output to be read back, so both runs must also
        // fail alike.
        ExportCases(e, nullptr);
      } catch (const std::exception&) {
      }
      auto bytes = ReadFileBytes(e.OutputFileName);
      std::remove(e.OutputFileName.c_str());
      return bytes;
    };
    // Threaded decoding must write the same bytes as the single-thread export.
    Check(exportOnce(true) == exportOnce(false));
  } catch (const std::exception&) {
  }
  try {
    doc->Dictionary().WriteSyntax("/dev/null", ".dat");
    doc->Dictionary().WriteDescriptions("/dev/null");
  } catch (const std::exception&) {
  }
}

void FuzzDictionaryInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = TKUVByteSource::Borrow(data, size, "fuzz-dictionary.sav");
  TQOVSPSSVarList dict;
  try {
    dict.LoadFromSource(*bytes);
  } catch (const std::exception&) {
    return;
  }
  // A dictionary that loads lays its variables out one after the other.
  int column = 1;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar* v = dict[i];
    // Positions are 1-based columns, each the previous one plus its width; widths 3 and 5 give
    // positions 1 and 4, a final column of 9 and a record width of 8.
    Check(v->Position == column && v->Width >= 0 && !v->Name.empty());
    column += v->Width;
    if (!v->IsString) {
      char buf[512];
      bool exact = true;
      // Formatting a numeric value must report fewer bytes than the 512-byte buffer holds.
      Check(v->FormatValueTo(1.5, buf, &exact) < sizeof buf);
    }
  }
  Check(dict.RecordWidth() == column - 1);
  // Case data begins inside the input, never past its end.
  Check(dict.DataStart <= static_cast<std::int64_t>(size));
}

void FuzzCaseInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // Bits 0-1 of the first byte pick the compression and bit 2 the byte order, matching the cached
  // layouts.
  const TCaseLayout& layout = CaseLayout(data[0] & 7);
  TQOVSPSSVarList& dict = *layout.Dictionary;
  // The case data follows the fixed dictionary, as in a file.
  std::vector<std::uint8_t> file(layout.Head);
  file.insert(file.end(), data + 1, data + size);
  auto bytes = TKUVByteSource::Borrow(file.data(), file.size(), "fuzz-cases.sav");
  // The dictionary is shared across runs, so its case count is set back to unknown each time, as
  // in the header.
  dict.CaseCount = -1;
  const std::size_t lineSize = static_cast<std::size_t>(dict.RecordWidth()) + 2;
  // Only the first 64 lines are kept for comparison, which bounds memory on long inputs.
  constexpr std::int64_t kCompared = 64;
  std::vector<std::string> lines;
  TKUVReaderSPSS reader;
  reader.SetDictionary(&dict);
  reader.SetSource(bytes.get());
  reader.OnCase = [&](std::string_view line) {
    CheckLine(line, lineSize);
    if (static_cast<std::int64_t>(lines.size()) < kCompared) lines.emplace_back(line);
  };
  try {
    // Inputs that the full read rejects are skipped; only data it accepts must index and read back
    // alike.
    reader.ReadAll();
  } catch (const std::exception&) {
    return;
  }
  const std::int64_t all = reader.CasesRead();
  try {
    reader.BuildIndex();
  } catch (const std::exception&) {
    Check(false);  // what a full read got through, indexing gets through
  }
  // The index must count exactly the cases that the sequential read delivered.
  Check(reader.IndexedCount() == all);
  // Random reads give what the sequential read gave.
  const std::int64_t compared = std::min<std::int64_t>(all, kCompared);
  // Starts at 0, at the middle and at the last kept case, each reading through compared - 1; with
  // no cases, compared is 0 and every start is skipped.
  for (std::int64_t first : {std::int64_t(0), compared / 2, compared - 1}) {
    if (first < 0 || first >= compared) continue;
    std::int64_t at = first;
    reader.OnCase = [&](std::string_view line) {
      Check(line == lines[static_cast<std::size_t>(at)]);
      ++at;
    };
    try {
      reader.ReadRange(first, compared - 1);
    } catch (const std::exception&) {
      Check(false);
    }
    // at reaching compared shows that every case of the range was delivered.
    Check(at == compared);
  }
  // When there are more cases than were kept, the very last case is read alone, which needs the
  // index to reach past the compared part.
  if (all > compared) {
    reader.OnCase = [&](std::string_view line) { CheckLine(line, lineSize); };
    try {
      reader.ReadRange(all - 1, all - 1);
    } catch (const std::exception&) {
      Check(false);
    }
  }
}

std::vector<std::vector<std::uint8_t>> CaseSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  // Layouts 3 and 7 are left out because they build the same files as 1 and 5.
  for (int layout : {0, 1, 2, 4, 5, 6}) {
    SavBuilder b = CaseBuilder(layout);
    const double numbers[] = {0, 1, -1, 2.5, 1e10, -99, 100, 13897180800.0, std::nan(""), 1e-5};
    for (int k = 0; k < 10; ++k) {
      const double x = numbers[k];
      b.cases.push_back({Num(x), Num(std::floor(std::fabs(x))), Str(k % 2 ? "ab" : ""), Str("twenty characters..."),
                         Num(13897180800.0 + 86400 * k), k % 3 ? Sys() : Num(x / 3),
                         Str(std::string(static_cast<std::size_t>(k * 30), 'x'))});
    }
    std::vector<std::uint8_t> bytes = b.Build();
    const TCaseLayout& l = CaseLayout(layout);
    std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(layout)};
    // Both builds write -1 as the case count, so the cached head is a prefix of this file;
    // dropping it and prefixing the layout byte gives FuzzCaseInput's input shape.
    seed.insert(seed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(l.Head.size()), bytes.end());
    seeds.push_back(std::move(seed));
  }
  return seeds;
}

std::vector<std::uint8_t> DictionarySeed(const std::string& fileName) {
  try {
    auto bytes = TKUVByteSource::OpenFile(fileName);
    TQOVSPSSVarList dict;
    dict.LoadFromSource(*bytes);
    // A negative DataStart gives no place to cut the file, so there is no seed.
    if (dict.DataStart < 0) return {};
    std::vector<std::uint8_t> head(static_cast<std::size_t>(dict.DataStart));
    // Rereads the first DataStart bytes from the file itself; a short read gives an empty seed.
    if (!bytes->ReadExactAt(0, head.data(), head.size())) return {};
    return head;
  } catch (const std::exception&) {
    return {};
  }
}
