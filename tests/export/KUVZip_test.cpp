// The zip writer: archives read back by Python's zipfile and Info-ZIP's
// unzip (CRCs checked, every byte compared), through the classic records and
// the Zip64 ones (reached with lowered thresholds), and an entry written in
// pieces that cross the writer's output blocks.

#include "export/KUVZip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "export/ExportTestSupport.h"

namespace fs = std::filesystem;

namespace {

struct TEntrySpec {
  std::string Name;
  std::string Data;
  bool Large;
};

// Bytes deflate cannot shrink: their output spans several of the writer's blocks.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

std::string Rows(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "<row r=\"" + std::to_string(i + 1) + "\"><c><v>" + std::to_string(i * 7) + "</v></c></row>";
  return s;
}

// Writes the entries, each in pieces of `piece` bytes.
std::string WriteZip(const std::string& name, const std::vector<TEntrySpec>& entries, std::uint64_t zip64Bytes,
                     std::uint64_t zip64Entries, std::size_t piece, bool threaded) {
  std::string bytes;
  TKUVZip zip([&bytes](const char* data, std::size_t count) { bytes.append(data, count); }, threaded);
  zip.Zip64Bytes = zip64Bytes;
  zip.Zip64Entries = zip64Entries;
  for (const TEntrySpec& e : entries) {
    zip.BeginEntry(e.Name, e.Large);
    for (std::size_t at = 0; at < e.Data.size(); at += piece) zip.Write(e.Data.data() + at, std::min(piece, e.Data.size() - at));
    zip.EndEntry();
  }
  zip.Finish();
  EXPECT_EQ(zip.BytesOut(), bytes.size());
  const std::string path = ExportTemp(name);
  WriteFile(path, bytes);
  return path;
}

}  // namespace

TEST(Zip, ArchivesReadBackWithClassicAndZip64Records) {
  struct TCase {
    const char* What;
    std::vector<TEntrySpec> Entries;
    std::uint64_t Zip64Bytes, Zip64Entries;
    std::size_t Piece;
    bool Zip64End;  // the archive ends with Zip64 records
  };
  const std::vector<TEntrySpec> mixed = {{"xl/worksheets/sheet1.xml", Rows(20000), true},
                                         {"noise.bin", Noise(700000, 1), true},
                                         {"empty.xml", "", false},
                                         {"[Content_Types].xml", "<Types/>", false}};
  const TCase cases[] = {
      {"no entries", {}, 0xFFFFFFFFu, 0xFFFFu, 1, false},
      {"one empty entry", {{"a.xml", "", false}}, 0xFFFFFFFFu, 0xFFFFu, 1, false},
      {"classic records, pieces of one byte", {{"a.xml", Rows(300), false}, {"b.xml", "x", true}}, 0xFFFFFFFFu, 0xFFFFu, 1,
       false},
      {"classic records, pieces across the output blocks", mixed, 0xFFFFFFFFu, 0xFFFFu, 65537, false},
      {"sizes and offsets past the threshold", mixed, 1000, 0xFFFFu, 1 << 20, true},
      {"an offset alone past the threshold", {{"a.bin", Noise(150, 3), true}, {"b.xml", "abc", false}}, 100, 0xFFFFu, 7,
       true},
      {"entries past the threshold", {{"a", "1", false}, {"b", "2", false}, {"c", "3", false}}, 0xFFFFFFFFu, 3, 1, true},
  };
  int n = 0;
  // Deflated by the caller, and on the zip's own thread (blocks handed over
  // one piece at a time, the queue full most of the time).
  for (const bool threaded : {false, true})
  for (const TCase& c : cases) {
    const std::string path =
        WriteZip("zip" + std::to_string(++n) + ".zip", c.Entries, c.Zip64Bytes, c.Zip64Entries, c.Piece, threaded);
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos, c.Zip64End) << c.What;
    // zipfile checks every CRC; unzip the same, and its own reading of the records.
    TCommandResult r = RunCommand("/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                  "print(z.testzip(), [(i.filename, i.file_size) for i in z.infolist()])' " +
                                  ShellQuoted(path));
    std::string listed = "None [";
    for (std::size_t k = 0; k < c.Entries.size(); ++k)
      listed += (k ? ", ('" : "('") + c.Entries[k].Name + "', " + std::to_string(c.Entries[k].Data.size()) + ")";
    EXPECT_EQ(r.Out, listed + "]\n") << c.What << (threaded ? ", threaded" : "") << r.Err;
    if (!c.Entries.empty()) {
      r = RunCommand("unzip -tq " + ShellQuoted(path));
      EXPECT_EQ(r.ExitCode, 0) << c.What << ": " << r.Out << r.Err;
    }
    for (const TEntrySpec& e : c.Entries) {
      // unzip takes "[" for a wildcard.
      std::string pattern;
      for (char ch : e.Name) pattern += ch == '[' ? std::string("\\[") : std::string(1, ch);
      EXPECT_TRUE(RunCommand("unzip -p " + ShellQuoted(path) + " " + ShellQuoted(pattern)).Out == e.Data)
          << c.What << ": " << e.Name;
    }
    fs::remove(path);
  }
}

// An entry not announced as large cannot grow past the classic records: its
// header has no room for the sizes, so the writer refuses rather than lie.
TEST(Zip, SmallEntryPastTheThresholdIsRefused) {
  TKUVZip zip([](const char*, std::size_t) {});
  zip.Zip64Bytes = 10;
  zip.BeginEntry("a.xml");
  zip.Write(Noise(100, 2));
  EXPECT_THROW(zip.EndEntry(), std::logic_error);
}

// A sink that fails (a full disk) stops the archive with its error, also
// when the failure happens on the deflating thread while the caller goes on.
TEST(Zip, TheSinksFailureReachesTheCaller) {
  for (const bool threaded : {false, true}) {
    std::size_t taken = 0;
    TKUVZip zip(
        [&taken](const char*, std::size_t count) {
          taken += count;
          if (taken > 100000) throw std::runtime_error("disk full");
        },
        threaded);
    const std::string block = Noise(50000, 4);
    EXPECT_THROW(
        {
          zip.BeginEntry("sheet.xml", true);
          for (int i = 0; i < 20; ++i) zip.Write(block);
          zip.Finish();
        },
        std::runtime_error)
        << (threaded ? "threaded" : "in the caller");
  }
}
