#include "spss/KUVByteSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "spss/KUVReader.h"
#include "spss/PLIXData.h"
#include "support/SavBuilder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string ReadText(const TKUVByteSource& source, std::int64_t offset, std::size_t n) {
  std::string out(n, '?');
  out.resize(source.ReadAt(offset, out.data(), n));
  return out;
}

// Every kind of source over the same ten bytes.
struct TKind {
  const char* Name;
  std::function<std::unique_ptr<TKUVByteSource>()> Make;
};

const std::string kTen = "0123456789";

std::vector<TKind> Kinds() {
  static const std::string path = [] {
    const std::string p = TempDir() + "/byte-source-ten";
    WriteFileBytes(p, Bytes(kTen));
    return p;
  }();
  return {{"owned memory", [] { return TKUVByteSource::FromBytes(Bytes(kTen), "ten"); }},
          {"borrowed memory", [] { return TKUVByteSource::Borrow(kTen.data(), kTen.size(), "ten"); }},
          {"file", [] { return TKUVByteSource::OpenFile(path); }}};
}

}  // namespace

TEST(ByteSource, ReadsAtOffsetsShortAtTheEndAndNothingPastIt) {
  struct TCase {
    std::int64_t Offset;
    std::size_t Want;
    std::string Got;
  };
  const TCase cases[] = {
      {0, 4, "0123"},        {3, 3, "345"},  {8, 4, "89"},  // short at the end
      {9, 1, "9"},           {10, 1, ""},    {10, 0, ""},   // at the end
      {25, 3, ""},           {-1, 2, ""},                   // past the end, before the start
      {0, 100, "0123456789"}, {0, 0, ""},
  };
  for (const TKind& kind : Kinds()) {
    SCOPED_TRACE(kind.Name);
    auto source = kind.Make();
    EXPECT_EQ(source->Size(), 10);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Offset);
      EXPECT_EQ(ReadText(*source, c.Offset, c.Want), c.Got);
      std::string buf(c.Want, '?');
      EXPECT_EQ(source->ReadExactAt(c.Offset, buf.data(), c.Want), c.Got.size() == c.Want);
    }
  }
}

TEST(ByteSource, AFileKeepsItsNameAndAMissingOneIsAClearError) {
  const std::string missing = TempDir() + "/no-such-file.sav";
  try {
    TKUVByteSource::OpenFile(missing);
    FAIL() << "no error";
  } catch (const ESPSSFileError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  EXPECT_EQ(TKUVByteSource::Borrow("", 0)->Name(), "(memory)");
  EXPECT_EQ(ReadText(*TKUVByteSource::Borrow("", 0), 0, 4), "");
}

// The size is the file's when it was opened; a file cut later gives short
// reads, not stale or invented bytes.
TEST(ByteSource, AFileCutAfterOpeningReadsShort) {
  const std::string path = TempDir() + "/byte-source-cut";
  WriteFileBytes(path, std::vector<std::uint8_t>(100, 'a'));
  auto source = TKUVByteSource::OpenFile(path);
  ASSERT_EQ(0, ::truncate(path.c_str(), 50));
  EXPECT_EQ(source->Size(), 100);
  EXPECT_EQ(ReadText(*source, 40, 20), std::string(10, 'a'));
  EXPECT_EQ(ReadText(*source, 60, 20), "");
}

TEST(ByteStream, SmallStepsAcrossItsBufferAndLongRunsPastIt) {
  std::vector<std::uint8_t> data(200000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  auto source = TKUVByteSource::Borrow(data.data(), data.size());
  TKUVByteStream in(*source);
  std::vector<std::uint8_t> got;
  // Steps of 7 straddle every buffer boundary; one long run skips the buffer.
  std::uint8_t step[7];
  while (in.Pos() < 100000) got.insert(got.end(), step, step + in.Read(step, sizeof step));
  std::vector<std::uint8_t> run(90000);
  ASSERT_EQ(in.Read(run.data(), run.size()), run.size());
  got.insert(got.end(), run.begin(), run.end());
  while (std::size_t n = in.Read(step, sizeof step)) got.insert(got.end(), step, step + n);
  EXPECT_EQ(got, data);
  EXPECT_EQ(in.Remaining(), 0);
  // Back to an earlier place, where the buffer no longer is.
  in.Seek(3);
  ASSERT_EQ(in.Read(step, 2), 2u);
  EXPECT_EQ(step[0], data[3]);
  EXPECT_EQ(step[1], data[4]);
  in.Seek(static_cast<std::int64_t>(data.size()) + 5);
  EXPECT_EQ(in.Read(step, 2), 0u);
}

namespace {

// Every case line of a document, in order.
std::vector<std::string> AllLines(TPLIXData& doc) {
  std::vector<std::string> lines;
  doc.Scan(nullptr);
  if (doc.CaseCount() > 0)
    doc.ReadCases(0, doc.CaseCount() - 1, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::vector<std::string> ComparedFiles() {
  std::vector<std::string> files;
  // One of each layout, big-endian too, and real files of the corpus.
  for (int layout : {0, 1, 2, 5}) {
    SavBuilder b;
    b.vars = {{"N", 0, 2, 8}, {"S", 12}, {"L", 300}};
    b.compression = layout & 3;
    b.bigEndian = (layout & 4) != 0;
    b.zlibBlockSize = 400;
    for (int i = 0; i < 60; ++i) b.cases.push_back({Num(i * 1.25), Str("s" + std::to_string(i)), Str(std::string(i, 'y'))});
    files.push_back(b.WriteTemp("memory-vs-disk-" + std::to_string(layout)));
  }
  const fs::path corpus = fs::path(TABULIX_CORPUS_DIR) / "public";
  if (fs::exists(corpus))
    for (auto& e : fs::recursive_directory_iterator(corpus)) {
      const auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".sav" || ext == ".zsav") && e.file_size() > 0 && e.file_size() < (1 << 20))
        files.push_back(e.path().string());
    }
  return files;
}

}  // namespace

TEST(ByteSource, AFileReadFromMemoryGivesTheCasesReadFromDisk) {
  int compared = 0;
  for (const std::string& path : ComparedFiles()) {
    SCOPED_TRACE(path);
    std::unique_ptr<TPLIXData> onDisk;
    try {
      onDisk = std::make_unique<TPLIXData>(path);
    } catch (const ESPSSFileError& e) {
      // Not readable from disk: not from memory either, and for the same reason.
      try {
        TPLIXData inMemory(TKUVByteSource::FromBytes(ReadFileBytes(path), path));
        ADD_FAILURE() << "read from memory only";
      } catch (const ESPSSFileError& m) {
        EXPECT_STREQ(m.what(), e.what());
      }
      continue;
    }
    TPLIXData inMemory(TKUVByteSource::FromBytes(ReadFileBytes(path), path));
    std::vector<std::string> disk, memory;
    try {
      disk = AllLines(*onDisk);
    } catch (const std::exception& e) {
      EXPECT_THROW(AllLines(inMemory), std::exception) << e.what();
      continue;
    }
    memory = AllLines(inMemory);
    EXPECT_EQ(memory, disk);
    EXPECT_EQ(inMemory.Reader()->Warnings(), onDisk->Reader()->Warnings());
    // A reader opening the file by name for each read agrees with both.
    TKUVReaderSPSS byName;
    byName.FileName = path;
    std::vector<std::string> named;
    byName.OnCase = [&](std::string_view line) { named.emplace_back(line); };
    byName.ReadAll();
    EXPECT_EQ(named, disk);
    ++compared;
  }
  EXPECT_GE(compared, 4);
}

// The document opens its file once: its random reads and a new reading of the
// dictionary go on from the open file, even once the name is gone.
TEST(ByteSource, ADocumentKeepsItsFileOpen) {
  for (int compression : {0, 1, 2}) {
    SCOPED_TRACE(compression);
    SavBuilder b;
    b.vars = {{"N", 0, 0, 4}, {"S", 5}};
    b.compression = compression;
    for (int i = 0; i < 30; ++i) b.cases.push_back({Num(i), Str("c" + std::to_string(i))});
    const std::string path = b.WriteTemp("kept-open-" + std::to_string(compression));
    TPLIXData doc(path);
    doc.Scan(nullptr);
    std::vector<std::string> before, after;
    doc.ReadCases(0, 29, [&](std::string_view line) { before.emplace_back(line); });
    ASSERT_TRUE(fs::remove(path));
    doc.Reencode("WINDOWS-1252");
    doc.ReadCases(0, 29, [&](std::string_view line) { after.emplace_back(line); });
    EXPECT_EQ(after, before);
    EXPECT_EQ(doc.Dictionary().Encoding, "WINDOWS-1252");
    EXPECT_EQ(after[17].substr(0, 9), "  17c17  ");
  }
}
