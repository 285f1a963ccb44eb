// Inputs the fuzzers once broke the program with: each must now pass cleanly.
// Those of the whole path lie in tests/fuzz/regressions/, those of the
// dictionary reader and the case decoder in its folders dictionary/ and cases/.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FuzzTarget.h"
#include "support/SavBuilder.h"

namespace {

int Replay(const std::filesystem::path& dir, void (*target)(const std::uint8_t*, std::size_t)) {
  int n = 0;
  if (!std::filesystem::is_directory(dir)) return 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() == ".md") continue;
    SCOPED_TRACE(e.path().string());
    auto bytes = ReadFileBytes(e.path().string());
    target(bytes.data(), bytes.size());
    ++n;
  }
  return n;
}

const std::filesystem::path kRegressions = std::filesystem::path(TABULIX_SOURCE_DIR) / "tests/fuzz/regressions";

}  // namespace

TEST(FuzzRegressions, EveryKeptInputRunsCleanly) {
  int n = Replay(kRegressions, FuzzOneInput);
  n += Replay(kRegressions / "dictionary", FuzzDictionaryInput);
  n += Replay(kRegressions / "cases", FuzzCaseInput);
  n += Replay(kRegressions / "por", FuzzPortableInput);
  if (n == 0) GTEST_SKIP() << "no regression inputs yet";
}

// The seeds of the per-concern fuzzers pass their own checks, so a fault the
// fuzzer reports is one it found, not one it started from.
TEST(FuzzRegressions, SeedsRunCleanly) {
  const auto seeds = CaseSeeds();
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) FuzzCaseInput(seed.data(), seed.size());
  const auto dictionary = DictionarySeed(std::string(TABULIX_SOURCE_DIR) + "/samples/sample.sav");
  ASSERT_FALSE(dictionary.empty());
  FuzzDictionaryInput(dictionary.data(), dictionary.size());
  const auto portable = PortableSeed(std::string(TABULIX_SOURCE_DIR) + "/tests/spss/portable/public/pspp__test2.por");
  ASSERT_FALSE(portable.empty());
  FuzzPortableInput(portable.data(), portable.size());
}

// The whole path's checks hold on the files other programs wrote.
TEST(FuzzRegressions, CorpusFilesRunCleanly) {
  int n = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(TABULIX_CORPUS_DIR) / "public")) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".sav" && ext != ".zsav") || e.file_size() > (1u << 20)) continue;
    SCOPED_TRACE(e.path().string());
    auto bytes = ReadFileBytes(e.path().string());
    FuzzOneInput(bytes.data(), bytes.size());
    ++n;
  }
  EXPECT_GT(n, 50);
}
