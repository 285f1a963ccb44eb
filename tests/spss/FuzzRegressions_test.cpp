// Inputs the fuzzer once broke the program with: each must now pass cleanly.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FuzzTarget.h"
#include "support/SavBuilder.h"

TEST(FuzzRegressions, EveryKeptInputRunsCleanly) {
  const std::filesystem::path dir = std::filesystem::path(TABULIX_SOURCE_DIR) / "tests/fuzz/regressions";
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() == ".md") continue;
    SCOPED_TRACE(e.path().string());
    auto bytes = ReadFileBytes(e.path().string());
    FuzzOneInput(bytes.data(), bytes.size());
    ++n;
  }
  if (n == 0) GTEST_SKIP() << "no regression inputs yet";
}
