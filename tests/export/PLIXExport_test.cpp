// One export run: backup, streaming, progress, order of case and variable export.

#include "export/PLIXExport.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

#include "export/ExportTestSupport.h"
#include "foundation/QOVClasses.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVLang.h"

namespace fs = std::filesystem;

namespace {

// ID F4.0, NAME A6 and the given number of cases.
SavBuilder Fixture(int cases, int compression = 1) {
  SavBuilder b;
  b.compression = compression;
  b.vars = {{"ID", 0, 0, 4, "Case id"}, {"NAME", 6}};
  for (int i = 0; i < cases; ++i) b.cases.push_back({Num(i + 1), Str(i % 2 ? "odd" : "even")});
  return b;
}

struct TRecordedUi {
  std::vector<std::string> Events;
  std::vector<int> Positions;
  TExportUi Ui() {
    TExportUi ui;
    ui.ProgressBegin = [this](const std::string& text, int lo, int hi) {
      Events.push_back("begin " + text + " " + std::to_string(lo) + "-" + std::to_string(hi));
    };
    ui.ProgressSetPosition = [this](int p) { Positions.push_back(p); };
    ui.ProgressEnd = [this] { Events.push_back("end"); };
    ui.Warning = [this](const std::string& w) { Events.push_back("warning " + w); };
    return ui;
  }
};

TPLIXExportSettings DataOnly(const std::string& dataFile, int format = 0) {
  TPLIXExportSettings s;
  s.DataFileName = dataFile;
  s.DataFormat = static_cast<std::uint8_t>(format);
  return s;
}

}  // namespace

TEST(Export, InitialSettingsWriteTabDelimitedCasesWithHeader) {
  const std::string sav = Fixture(3).WriteTemp("initial");
  TPLIXData doc(sav);
  TPLIXExportSettings s;  // as the data window creates them
  EXPECT_TRUE(s.ExportData && s.DataHeaderRow && !s.ExportVars);
  EXPECT_EQ(s.DataFormat, 0);
  s.DataFileName = ExportTemp("initial.tab");
  TRecordedUi rec;
  DoExport(s, doc, sav, rec.Ui());
  EXPECT_EQ(ReadFile(s.DataFileName), "ID\tNAME\r\n1\teven\r\n2\todd\r\n3\teven\r\n");
  EXPECT_EQ(rec.Events, (std::vector<std::string>{"begin Exporting... 0-100", "end"}));
  EXPECT_TRUE(rec.Positions.empty());
}

TEST(Export, ProgressAfterEveryTenthCase) {
  struct Case {
    int cases;
    std::vector<int> positions;
  } cases[] = {{0, {}}, {9, {}}, {25, {40, 80}}, {40, {25, 50, 75, 100}}};
  for (const Case& c : cases) {
    const std::string sav = Fixture(c.cases).WriteTemp("progress");
    TPLIXData doc(sav);
    TRecordedUi rec;
    DoExport(DataOnly(ExportTemp("progress.tab")), doc, sav, rec.Ui());
    EXPECT_EQ(rec.Positions, c.positions) << c.cases;
    if (c.cases == 0) {
      EXPECT_EQ(ReadFile(ExportTemp("progress.tab")), "");
    }
  }
  EXPECT_EQ(ProgressPercent(0.125), 12);  // halves go to the even neighbour
  EXPECT_EQ(ProgressPercent(0.135), 14);
}

TEST(Export, EarlierResultsMoveToTheBackupName) {
  const std::string sav = Fixture(2).WriteTemp("backup");
  TPLIXData doc(sav);
  const std::string out = ExportTemp("backup-result.tab");
  const std::string backup = ExportTemp("backup-result.~tab");
  fs::remove(out);
  fs::remove(backup);
  std::vector<std::string> results;
  for (int run = 0; run < 3; ++run) {
    TPLIXExportSettings s = DataOnly(out);
    s.DataHeaderRow = run != 1;  // every run writes something else
    s.DataFormat = run == 2 ? 1 : 0;
    s.ListSeparator = ';';
    DoExport(s, doc, sav, {});
    results.push_back(ReadFile(out));
    if (run > 0) {
      EXPECT_EQ(ReadFile(backup), results[static_cast<std::size_t>(run - 1)]) << run;
    }
  }
  EXPECT_EQ(results[2], "ID;NAME\r\n1;even\r\n2;odd\r\n");
  // An empty output is no earlier result: it stays and the backup is kept.
  WriteFile(out, "");
  DoExport(DataOnly(out), doc, sav, {});
  EXPECT_EQ(ReadFile(backup), results[1]);
}

TEST(Export, FixedAsciiWithSyntaxNamesTheDataFileWritten) {
  const std::string sav = Fixture(2).WriteTemp("ascii");
  TPLIXData doc(sav);
  TPLIXExportSettings s = DataOnly(ExportTemp("ascii-cases.asc"), 2);
  s.ExportVars = true;
  s.VarsFormat = 1;
  s.VarsFileName = ExportTemp("ascii-vars.sps");
  DoExport(s, doc, sav, {});
  EXPECT_EQ(ReadFile(s.DataFileName), "   1even  \r\n   2odd   \r\n");
  const std::string syntax = ReadFile(s.VarsFileName);
  EXPECT_NE(syntax.find("DATA LIST FILE='" + ExportTemp("ascii-cases.asc") + "' ENCODING='UTF-8' /ID 1-4\r\n NAME 5-10 (A)\r\n.\r\n"),
            std::string::npos)
      << syntax;
}

// The data file a syntax reads is the one named for the cases, however the
// two names differ; only cases without a file of their own fall back to a
// name beside the syntax (or the source).
TEST(Export, SyntaxDataPathIsTheDataFileNamed) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* What;
    std::string Data, Vars, Want;
  } cases[] = {
      {"stem differs", "/exp/sample.csv", "/exp/sample_csv.sps", "/exp/sample.csv"},
      {"folder differs", "/a/cases.tab", "/b/cases.sps", "/a/cases.tab"},
      {"extension differs", "/exp/sample.txt", "/exp/sample.sps", "/exp/sample.txt"},
      {"no extension", "/exp/cases", "/other/read.me.sps", "/exp/cases"},
      {"relative", "out/cases.dat", "syntax.sps", cwd + "/out/cases.dat"},
      {"syntax on standard output", "/exp/sample.csv", "-", "/exp/sample.csv"},
      {"cases on standard output", "-", "/exp/read.sps", "/exp/read"},
      {"both on standard output", "-", "-", "/in/survey"},
      {"no data name", "", "/exp/read.sps", "/exp/read"},
  };
  for (const Case& c : cases) {
    TPLIXExportSettings s;
    s.DataFileName = c.Data;
    s.VarsFileName = c.Vars;
    EXPECT_EQ(SyntaxDataPath(s, "/in/survey.sav"), c.Want) << c.What;
  }
}

TEST(Export, OnlyVariablesShowNoProgress) {
  const std::string sav = Fixture(30).WriteTemp("varsonly");
  TPLIXData doc(sav);
  TPLIXExportSettings s;
  s.ExportData = false;
  s.DataFileName = ExportTemp("varsonly-never.tab");
  s.ExportVars = true;
  s.VarsFileName = ExportTemp("varsonly.txt");
  TRecordedUi rec;
  DoExport(s, doc, sav, rec.Ui());
  EXPECT_TRUE(rec.Events.empty());
  EXPECT_FALSE(fs::exists(s.DataFileName));
  EXPECT_EQ(ReadFile(s.VarsFileName), "ID 4\r\nNAME 6\r\n");
}

TEST(Export, ADamagedBlockEndsTheDataWithAWarning) {
  SavBuilder b = Fixture(3000, 2);
  b.zlibBlockSize = 1000;
  std::vector<std::uint8_t> bytes = b.Build();
  // Damage a deflated block well inside the data.
  for (std::size_t i = bytes.size() * 6 / 10; i < bytes.size() * 6 / 10 + 64; ++i) bytes[i] ^= 0x5A;
  const std::string sav = ExportTemp("damaged.sav");
  WriteFileBytes(sav, bytes);
  TPLIXData doc(sav);
  TPLIXExportSettings s = DataOnly(ExportTemp("damaged.tab"));
  TRecordedUi rec;
  DoExport(s, doc, sav, rec.Ui());
  ASSERT_GE(rec.Events.size(), 3u);
  EXPECT_EQ(rec.Events.back(), "end");
  EXPECT_TRUE(std::any_of(rec.Events.begin(), rec.Events.end(), [](const std::string& e) {
    return e.rfind("warning A compressed block of the data is damaged", 0) == 0;
  })) << rec.Events[1];
  // The cases before the damage are on disk, whole lines only.
  const std::string written = ReadFile(s.DataFileName);
  EXPECT_GT(written.size(), 16384u);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  EXPECT_EQ(written.substr(0, 24), "ID\tNAME\r\n1\teven\r\n2\todd\r\n");
}

// A failure while the cases stream (a read error, a cancel) leaves the
// earlier result and its backup as they were, no temporary file, and no
// variables file.
TEST(Export, AFailureMidwayLeavesTheEarlierResultAndSkipsTheVariables) {
  const std::string sav = Fixture(30000).WriteTemp("midway");
  TPLIXData doc(sav);
  const std::string dir = ExportTemp("midway");
  fs::create_directories(dir);
  for (bool ahead : {false, true}) {
    TPLIXExportSettings s = DataOnly(dir + "/midway.tab");
    s.ExportVars = true;
    s.VarsFileName = dir + "/midway-vars.txt";
    WriteFile(s.DataFileName, "earlier\r\n");
    WriteFile(dir + "/midway.~tab", "older\r\n");
    TRecordedUi rec;
    TExportUi ui = rec.Ui();
    // Stands for any failure while the cases stream (a read error, a cancel).
    ui.ProgressSetPosition = [](int p) {
      if (p >= 50) throw std::runtime_error("stop");
    };
    TPLIXExporter e;
    e.Document = &doc;
    e.OutputFileName = s.DataFileName;
    e.SourceFileName = sav;
    e.WriterClass = WriterClassForFormat(0, ',');
    e.HeaderRow = true;
    e.DecodeAhead = ahead;
    EXPECT_THROW(ExportCases(e, [&](double f) { ui.ProgressSetPosition(ProgressPercent(f)); }), std::runtime_error);
    EXPECT_THROW(DoExport(s, doc, sav, ui), std::runtime_error);
    EXPECT_EQ(rec.Events.back(), "end");
    EXPECT_EQ(ReadFile(s.DataFileName), "earlier\r\n") << ahead;
    EXPECT_EQ(ReadFile(dir + "/midway.~tab"), "older\r\n") << ahead;
    EXPECT_EQ(FileNamesIn(dir), (std::vector<std::string>{"midway.tab", "midway.~tab"})) << ahead;
  }
}

namespace {

// An earlier output and an older backup of it, to be kept byte for byte.
struct TEarlierOutput {
  TEarlierOutput(const std::string& dir, const std::string& name) : Dir(dir), File(dir + "/" + name) {
    fs::create_directories(dir);
    WriteFile(File, "earlier output\r\n");
    WriteFile(BackupFileName(File), "older backup\r\n");
  }
  // Untouched, and nothing else in the folder.
  void ExpectKept(const std::string& what) const {
    const std::string now = ReadFile(File), backup = ReadFile(BackupFileName(File));
    EXPECT_TRUE(now == "earlier output\r\n") << what << ": " << now.substr(0, 40);
    EXPECT_TRUE(backup == "older backup\r\n") << what << ": " << backup.substr(0, 40);
    std::vector<std::string> names{fs::path(File).filename().string(), fs::path(BackupFileName(File)).filename().string()};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FileNamesIn(Dir), names) << what;
  }
  std::string Dir, File;
};

// The settings that write the cases (data) or the variables (simple list or syntax) into `file`.
TPLIXExportSettings OneOutput(const std::string& file, bool vars, int varsFormat) {
  TPLIXExportSettings s = DataOnly(file);
  if (!vars) return s;
  s.ExportData = false;
  s.ExportVars = true;
  s.VarsFileName = file;
  s.VarsFormat = static_cast<std::uint8_t>(varsFormat);
  return s;
}

}  // namespace

// Whichever step of writing an output fails, the earlier output and its
// backup stay byte for byte, no temporary file is left, and a retry changes
// nothing either; the next export that succeeds backs up the earlier output.
// Only a file system without hard links (the old file is copied for its
// backup instead) is no failure.
TEST(Export, AFailedWriteLeavesTheEarlierOutputAndItsBackup) {
  const std::string sav = Fixture(20000).WriteTemp("fault");
  TPLIXData doc(sav);
  struct Case {
    const char* name;
    TQOVSafeFileStep step;
    int err;
    int atCall;  // the call of the step that fails, from 1
    bool vars;
    int varsFormat;
    bool fails;
  } cases[] = {
      {"data: no temporary file", TQOVSafeFileStep::Create, EACCES, 1, false, 0, true},
      {"data: disk full mid-way", TQOVSafeFileStep::Write, ENOSPC, 2, false, 0, true},
      {"data: flush to disk", TQOVSafeFileStep::Sync, EIO, 1, false, 0, true},
      {"data: rename into place", TQOVSafeFileStep::Rename, EACCES, 1, false, 0, true},
      {"data: backup", TQOVSafeFileStep::Backup, EISDIR, 1, false, 0, true},
      {"data: no hard links", TQOVSafeFileStep::KeepOld, EPERM, 1, false, 0, false},
      {"list: disk full", TQOVSafeFileStep::Write, ENOSPC, 1, true, 0, true},
      {"syntax: flush to disk", TQOVSafeFileStep::Sync, EIO, 1, true, 1, true},
      {"syntax: rename into place", TQOVSafeFileStep::Rename, EACCES, 1, true, 1, true},
      {"syntax: backup", TQOVSafeFileStep::Backup, EACCES, 1, true, 1, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const TEarlierOutput earlier(ExportTemp("fault-" + std::to_string(++n)), c.vars ? "out.sps" : "out.tab");
    const TPLIXExportSettings s = OneOutput(earlier.File, c.vars, c.varsFormat);
    int calls = 0;
    SetSafeFileFaultForTests([&](TQOVSafeFileStep step) { return step == c.step && ++calls == c.atCall ? c.err : 0; });
    TQOVScopeExit noFaults([] { SetSafeFileFaultForTests(nullptr); });
    if (!c.fails) {
      DoExport(s, doc, sav, {});
      EXPECT_EQ(calls, 1) << c.name;
      EXPECT_EQ(ReadFile(BackupFileName(earlier.File)), "earlier output\r\n") << c.name;
      EXPECT_EQ(FileNamesIn(earlier.Dir).size(), 2u) << c.name;
      continue;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      calls = 0;
      try {
        DoExport(s, doc, sav, {});
        ADD_FAILURE() << c.name << ": no error";
      } catch (const EQOVWriteError& e) {
        EXPECT_EQ(e.Errno, c.err) << c.name;
        EXPECT_NE(std::string(e.what()).find(earlier.File), std::string::npos) << c.name << ": " << e.what();
      }
      earlier.ExpectKept(c.name);
    }
    SetSafeFileFaultForTests(nullptr);
    DoExport(s, doc, sav, {});
    EXPECT_EQ(ReadFile(BackupFileName(earlier.File)), "earlier output\r\n") << c.name;
    EXPECT_NE(ReadFile(earlier.File), "earlier output\r\n") << c.name;
  }
}

// A real full disk: a small tmpfs filled up. Needs root and a kernel that
// lets the test mount one.
TEST(Export, AFullDiskLeavesTheEarlierOutputAndItsBackup) {
  const std::string dir = ExportTemp("fulldisk");
  fs::create_directories(dir);
  if (::geteuid() != 0 || ::mount("tabulix-test", dir.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  TQOVScopeExit unmount([&dir] { ::umount2(dir.c_str(), MNT_DETACH); });
  const std::string sav = Fixture(3000).WriteTemp("fulldisk");
  TPLIXData doc(sav);
  const TEarlierOutput data(dir + "/data", "out.tab"), syntax(dir + "/syntax", "out.sps");
  {
    std::ofstream filler(dir + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  for (const TEarlierOutput* out : {&data, &syntax}) {
    const TPLIXExportSettings s = OneOutput(out->File, out == &syntax, 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_THROW(DoExport(s, doc, sav, {}), EQOVWriteError) << out->File;
      out->ExpectKept(out->File);
    }
  }
  // With room again the same exports go through.
  fs::remove(dir + "/filler");
  for (const TEarlierOutput* out : {&data, &syntax}) {
    DoExport(OneOutput(out->File, out == &syntax, 1), doc, sav, {});
    EXPECT_EQ(ReadFile(BackupFileName(out->File)), "earlier output\r\n");
  }
}

TEST(Export, NeverWritesOverTheSourceFile) {
  const std::string sav = Fixture(2).WriteTemp("selfsource");
  const std::string before = ReadFile(sav);
  TPLIXData doc(sav);
  EXPECT_THROW(DoExport(DataOnly(sav), doc, sav, {}), std::exception);
  TPLIXExportSettings s = DataOnly(ExportTemp("selfsource.tab"));
  s.ExportVars = true;
  s.VarsFileName = sav;
  EXPECT_THROW(DoExport(s, doc, sav, {}), std::exception);
  EXPECT_EQ(ReadFile(sav), before);
  EXPECT_FALSE(fs::exists(BackupFileName(sav)));
}

TEST(Export, DecodingAheadWritesTheSameBytes) {
  const std::string sav = Fixture(5000).WriteTemp("ahead");
  TPLIXData doc(sav);
  std::string outputs[2];
  for (int ahead = 0; ahead < 2; ++ahead) {
    TPLIXExporter e;
    e.Document = &doc;
    e.OutputFileName = ExportTemp("ahead" + std::to_string(ahead) + ".csv");
    e.SourceFileName = sav;
    e.WriterClass = WriterClassForFormat(1, ',');
    e.HeaderRow = true;
    e.DecodeAhead = ahead == 1;
    std::vector<double> progress;
    ExportCases(e, [&](double f) { progress.push_back(f); });
    EXPECT_EQ(e.CasesWritten, 5000);
    EXPECT_EQ(progress.size(), 500u);
    outputs[ahead] = ReadFile(e.OutputFileName);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

// Decoding ahead hands tab and CSV writers the texts of the fields, trimmed
// by the decoder; the line path trims them in the writer. Both must write the
// same bytes for real files (long strings, blanks and quotes in strings,
// missing values, values wider than their formats, every compression).
TEST(Export, TrimmedFieldsWriteWhatTrimmedLinesWrite) {
  const fs::path corpus = fs::path(TABULIX_CORPUS_DIR) / "public";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus";
  std::vector<std::string> files;
  for (auto& e : fs::recursive_directory_iterator(corpus)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".sav" || ext == ".zsav") && fs::file_size(e.path()) > 0)
      files.push_back(e.path().string());
  }
  // Blanks around and inside strings, quotes, separators, a line break.
  SavBuilder b;
  b.vars = {{"N", 0, 2, 8}, {"S", 12}, {"L", 300}, {"W", 0, 0, 2}};
  const char* texts[] = {"", "  lead", "trail  ", " a\"b ", "x,y", "\"q", "line\nbreak", "\t tab"};
  for (int i = 0; i < 40; ++i)
    b.cases.push_back({i % 5 == 0 ? Sys() : Num(i * 1.5 - 7), Str(texts[i % 8]),
                       Str(i % 3 ? std::string(static_cast<std::size_t>(i * 7), 'z') + texts[(i + 3) % 8] : ""),
                       Num(i % 4 == 0 ? 12345.0 : i)});
  for (int comp : {0, 1, 2}) {
    b.compression = comp;
    files.push_back(b.WriteTemp("trimmed" + std::to_string(comp)));
  }
  // Numbers the quick formatting must leave to the exact one (ties, big,
  // tiny, many decimals, too wide, LOWEST and HIGHEST, infinity), a date,
  // strings with a blank word between stored ones and with NULs, in both
  // byte orders.
  SavBuilder n;
  n.vars = {{"A", 0, 2, 8}, {"B", 0, 9, 12}, {"C", 0, 16, 40}, {"D", 0, 1, 4}, {"E", 0, 0, 12},
            {"S", 40}, {"T", 9}};
  SavVar date("DT", 0, 0, 11);
  date.formatType = 20;
  n.vars.push_back(date);
  const double numbers[] = {0, -0.0, 0.125, 0.135, -0.004, 2.5, -7.25, 1e11, 1e12 + 0.5, 123456789.987, 1e20,
                            -1e300, 999999.995, 1e-5, 5e-324, 1.0 / 3, -2.0 / 3, 250, 251, 252, -1, 1e10 + 0.25,
                            std::numeric_limits<double>::infinity(), HighestValue, LowestValue, 13e9, 9.5, 99.95};
  const std::vector<std::string> words = {"x", "a" + std::string(20, ' ') + "b", std::string("n\0l\0\0\0\0\0\0\0\0e", 12),
                                    "", std::string(9, 'w'), "  \"lead\"", std::string("tail\0", 5), std::string(40, ' ')};
  for (std::size_t i = 0; i < 3 * std::size(numbers); ++i) {
    const double x = numbers[i % std::size(numbers)];
    const double y = numbers[(i * 7 + 3) % std::size(numbers)];
    n.cases.push_back({Num(x), Num(y), Num(x), Num(y), Num(x), Str(words[i % words.size()]),
                       Str(words[(i + 5) % words.size()].substr(0, 9)), i % 4 ? Num(x > 0 && x < 1e12 ? x * 1e3 : 13e9) : Sys()});
  }
  for (bool bigEndian : {false, true})
    for (int comp : {0, 1, 2}) {
      n.compression = comp;
      n.bigEndian = bigEndian;
      files.push_back(n.WriteTemp("trimmed-numbers" + std::to_string(comp) + (bigEndian ? "be" : "le")));
    }
  std::sort(files.begin(), files.end());
  for (const std::string& sav : files) {
    std::unique_ptr<TPLIXData> doc;
    try {
      doc = std::make_unique<TPLIXData>(sav);
    } catch (const std::exception&) {
      continue;  // not readable at all: the corpus tests say what is expected
    }
    for (int format : {0, 1}) {
      std::string outputs[2];
      for (int ahead = 0; ahead < 2; ++ahead) {
        TPLIXExporter e;
        e.Document = doc.get();
        e.OutputFileName = ExportTemp("trimmed" + std::to_string(ahead));
        e.SourceFileName = sav;
        e.WriterClass = WriterClassForFormat(format, ',');
        e.HeaderRow = true;
        e.DecodeAhead = ahead == 1;
        ExportCases(e, nullptr);
        outputs[ahead] = ReadFile(e.OutputFileName);
      }
      EXPECT_EQ(outputs[0], outputs[1]) << sav << " format " << format;
    }
  }
}

TEST(Export, AFailingWriteStopsTheDecoderToo) {
  // /dev/full refuses every write: the error must come back, not hang.
  if (!fs::exists("/dev/full")) GTEST_SKIP();
  const std::string sav = Fixture(20000).WriteTemp("full");
  TPLIXData doc(sav);
  TPLIXExporter e;
  e.Document = &doc;
  e.OutputFileName = "/dev/full";
  e.SourceFileName = sav;
  e.WriterClass = WriterClassForFormat(0, ',');
  EXPECT_THROW(ExportCases(e, nullptr), std::exception);
}

// A value too wide for its format: tab and CSV write it in full; fixed ASCII
// widens the variable's column to its widest value and writes it in full too
// (only standard output, written once, keeps the closest text that fits and
// warns how many values changed and where the first one is).
TEST(Export, ValuesTooWideForTheirFormatAreKeptOrReported) {
  SavBuilder b;
  b.vars = {SavVar("ID", 0, 0, 2), SavVar("POP", 0, 2, 8, "", {44579000.25})};
  b.cases = {{Num(1), Num(12.5)}, {Num(2), Num(3674034567.0)}, {Num(3), Num(44579000.25)}, {Num(4), Num(3674000000.0)}};
  const std::string sav = b.WriteTemp("wide");
  TPLIXData doc(sav);
  {
    struct Case {
      int format;
      const char* expected;
      int inexact;
    } cases[] = {
        {0, "ID\tPOP\r\n1\t12.50\r\n2\t3674034567.00\r\n3\t44579000.25\r\n4\t3.674E+9\r\n", 0},
        {1, "ID,POP\r\n1,12.50\r\n2,3674034567.00\r\n3,44579000.25\r\n4,3.674E+9\r\n", 0},
        {2, " 1        12.50\r\n 23674034567.00\r\n 3  44579000.25\r\n 4     3.674E+9\r\n", 0},
    };
    for (const Case& c : cases) {
      TPLIXExportSettings s = DataOnly(ExportTemp("wide.out"), static_cast<std::uint8_t>(c.format));
      s.ListSeparator = ',';
      TRecordedUi rec;
      const TExportResult result = DoExport(s, doc, sav, rec.Ui());
      EXPECT_EQ(ReadFile(s.DataFileName), c.expected) << c.format;
      EXPECT_EQ(result.InexactValues, c.inexact) << c.format;
      EXPECT_FALSE(result.Damaged);
      const bool warned = std::any_of(rec.Events.begin(), rec.Events.end(), [](const std::string& e) {
        return e == "warning Values that did not fit their columns exactly: 2; the first of them: case 2, variable POP.";
      });
      EXPECT_EQ(warned, c.inexact > 0) << c.format;
    }
  }
  // In both languages, like every text.
  LangManager().SetLanguage("plk");
  EXPECT_EQ(InexactValuesWarning(2, 7, "POP"),
            "Wartości, które nie zmieściły się dokładnie w swoich kolumnach: 2; pierwsza z nich: przypadek 7, zmienna POP.");
  LangManager().SetLanguage("enu");
}

// "The same file" is the same file however it is named, also before it exists.
TEST(Export, DataAndVariablesInOneFileAreRefusedByIdentity) {
  const std::string sav = Fixture(2).WriteTemp("same");
  TPLIXData doc(sav);
  fs::create_directories(ExportTemp("samedir"));
  for (const auto& [data, vars] : std::vector<std::pair<std::string, std::string>>{
           {ExportTemp("samedir/same.tab"), ExportTemp("samedir/./same.tab")},
           {ExportTemp("samedir/same.tab"), ExportTemp("samedir/../samedir/same.tab")}}) {
    fs::remove(ExportTemp("samedir/same.tab"));
    TPLIXExportSettings s = DataOnly(data);
    s.ExportVars = true;
    s.VarsFileName = vars;
    EXPECT_THROW(DoExport(s, doc, sav, {}), std::exception) << vars;
    EXPECT_FALSE(fs::exists(data));
  }
}

// Whichever way the export starts, a variables file it replaces is kept.
TEST(Export, AnExistingVariablesFileIsBackedUp) {
  const std::string sav = Fixture(2).WriteTemp("varsbackup");
  TPLIXData doc(sav);
  TPLIXExportSettings s = DataOnly(ExportTemp("varsbackup.tab"));
  s.ExportVars = true;
  s.VarsFileName = ExportTemp("varsbackup.var");
  WriteFile(s.VarsFileName, "mine");
  DoExport(s, doc, sav, {});
  EXPECT_EQ(ReadFile(ExportTemp("varsbackup.~var")), "mine");
  EXPECT_EQ(ReadFile(s.VarsFileName), "ID 4\r\nNAME 6\r\n");
}


// Chunks of case text pass from the decoding thread to the writing one; a
// case count that fills them exactly once crashed the export. Every format and
// option, with chunk sizes of one case, of a few cases and of the default,
// writes the same bytes as the export without a second thread.
TEST(Export, CaseCountsAroundEveryChunkBoundaryWriteEveryCase) {
  struct Option {
    int format;
    bool header, dates, utf8;
  } options[] = {{0, false, false, false}, {0, true, true, false}, {0, false, false, true}, {1, true, false, false},
                 {1, false, true, true},   {2, false, false, false}};
  auto exportWith = [](TPLIXData& doc, const std::string& sav, const Option& o, bool ahead, std::size_t chunkBytes) {
    TPLIXExporter e;
    e.Document = &doc;
    e.OutputFileName = ExportTemp("chunks.out");
    e.SourceFileName = sav;
    e.WriterClass = WriterClassForFormat(o.format, ',');
    e.HeaderRow = o.header;
    e.DatesAsText = o.dates;
    e.TextAsUtf8 = o.utf8;
    e.DecodeAhead = ahead;
    e.ChunkBytes = chunkBytes;
    ExportCases(e, nullptr);
    EXPECT_EQ(e.CasesWritten, doc.CaseCount());
    return ReadFile(e.OutputFileName);
  };
  // A number, a date, a long string and one with letters outside ASCII
  // (converted to UTF-8 on the line path, packed as fields on the other).
  SavBuilder b;
  b.encoding = "windows-1250";
  b.vars = {{"N", 0, 2, 8}, {"D", 0, 0, 10}, {"S", 200}, {"P", 6}};
  b.vars[1].formatType = 23;
  const std::size_t lineSize = 8 + 10 + 200 + 6 + 2;
  for (int n = 0; n <= 16; ++n) {
    b.compression = n % 3;
    b.cases.clear();
    for (int i = 0; i < n; ++i)
      b.cases.push_back({i % 4 == 3 ? Sys() : Num(i * 1.25), Num(13'000'000'000.0 + i * 86400.0),
                         Str(std::string(static_cast<std::size_t>(150 + i), 'a' + static_cast<char>(i % 26))),
                         Str(i % 2 ? "\xBF\xF3\xB3w" : "x")});
    const std::string sav = b.WriteTemp("chunks");
    TPLIXData doc(sav);
    for (const Option& o : options) {
      const std::string expected = exportWith(doc, sav, o, false, 0);
      const auto lines = std::count(expected.begin(), expected.end(), '\n');
      EXPECT_EQ(lines, n + (o.header && n > 0 ? 1 : 0)) << n << " format " << o.format;  // no cases, no header
      for (std::size_t chunkBytes : {std::size_t(1), 3 * lineSize, 4 * lineSize - 1, std::size_t(1) << 20})
        EXPECT_EQ(exportWith(doc, sav, o, true, chunkBytes), expected)
            << n << " cases, format " << o.format << ", chunk " << chunkBytes;
    }
  }
}

// Numbers in tab and CSV text: by default with their print format's
// decimals (not the write format's: W is F8.2 written, F10.3 printed); as
// the grid shows them; or in full, the shortest text of the double.
TEST(Export, NumbersPlainAsShownOrInFull) {
  SavBuilder b;
  b.compression = 0;
  b.vars = {SavVar("W", 0, 2, 8), SavVar("SAL", 0, 0, 8), SavVar("C", 0, 2, 9), SavVar("P", 0, 1, 6),
            SavVar("E1", 0, 4, 12), SavVar("N", 0, 0, 6), SavVar("ID", 0, 0, 4)};
  b.vars[0].printType = kFormatF, b.vars[0].printWidth = 10, b.vars[0].printDecimals = 3;
  b.vars[1].formatType = kFormatDOLLAR;
  b.vars[2].formatType = kFormatCOMMA;
  b.vars[3].formatType = kFormatPCT;
  b.vars[4].formatType = kFormatE;
  b.vars[5].formatType = kFormatN;
  b.cases = {{Num(0.854), Num(57000), Num(1234.5), Num(12.25), Num(1e-11), Num(42), Num(10001)},
             {Num(-0.015), Num(-5), Num(0.015), Num(100), Num(-2.5e300), Sys(), Num(-100)}};
  const std::string sav = b.WriteTemp("numbers");
  TPLIXData doc(sav);
  struct {
    bool shown, full;
    const char* expected;
  } cases[] = {
      {false, false, "W\tSAL\tC\tP\tE1\tN\tID\r\n.854\t57000\t1234.50\t12.3\t1E-11\t42\t10001\r\n"
                     "-.015\t-5\t.02\t100.0\t-2.5E+300\t\t-100\r\n"},
      {true, false, "W\tSAL\tC\tP\tE1\tN\tID\r\n.854\t$57,000\t1,234.50\t12.3%\t1.0000E-011\t000042\t10001\r\n"
                    "-.015\t-$5\t.02\t100.0%\t-2.5000E+300\t\t-100\r\n"},
      {false, true, "W\tSAL\tC\tP\tE1\tN\tID\r\n0.854\t57000\t1234.5\t12.25\t1E-11\t42\t10001\r\n"
                    "-0.015\t-5\t0.015\t100\t-2.5E+300\t\t-100\r\n"},
      {true, true, nullptr},  // as shown wins
  };
  for (const auto& c : cases) {
    TPLIXExportSettings s = DataOnly(ExportTemp("numbers.out"));
    s.ValuesAsShown = c.shown;
    s.NumbersInFull = c.full;
    TRecordedUi rec;
    DoExport(s, doc, sav, rec.Ui());
    EXPECT_EQ(ReadFile(s.DataFileName), c.expected ? c.expected : cases[1].expected) << c.shown << c.full;
  }
  // In CSV a number as shown that holds the separator is quoted, as a string would be.
  TPLIXExportSettings csv = DataOnly(ExportTemp("numbers.csv"), 1);
  csv.ListSeparator = ',';
  csv.ValuesAsShown = true;
  TRecordedUi csvUi;
  DoExport(csv, doc, sav, csvUi.Ui());
  EXPECT_EQ(ReadFile(csv.DataFileName), "W,SAL,C,P,E1,N,ID\r\n.854,\"$57,000\",\"1,234.50\",12.3%,1.0000E-011,000042,10001\r\n"
                                        "-.015,-$5,.02,100.0%,-2.5000E+300,,-100\r\n");
  // Fixed ASCII keeps its columns whatever is chosen.
  TPLIXExportSettings plain = DataOnly(ExportTemp("numbers.dat"), 2);
  TPLIXExportSettings shown = DataOnly(ExportTemp("numbers2.dat"), 2);
  shown.ValuesAsShown = true;
  TRecordedUi rec;
  DoExport(plain, doc, sav, rec.Ui());
  DoExport(shown, doc, sav, rec.Ui());
  EXPECT_EQ(ReadFile(plain.DataFileName), ReadFile(shown.DataFileName));
}
