// Seeds for the per-concern fuzzers:
//   fuzz-seeds dictionary DIR FILE...   each file cut where its case data begins
//   fuzz-seeds cases DIR                a few cases in every layout of the case fuzzer
//   fuzz-seeds por DIR FILE...          each portable file from its signature on
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/FuzzTarget.h"

namespace {

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz-seeds dictionary DIR FILE... | fuzz-seeds cases DIR | fuzz-seeds por DIR FILE...\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::filesystem::path dir = argv[2];
  std::filesystem::create_directories(dir);
  int written = 0;
  if (kind == "cases") {
    for (const auto& seed : CaseSeeds()) Write(dir / ("cases-" + std::to_string(written++)), seed);
  } else if (kind == "dictionary") {
    for (int i = 3; i < argc; ++i) {
      const auto seed = DictionarySeed(argv[i]);
      if (!seed.empty()) Write(dir / ("dictionary-" + std::to_string(written++)), seed);
    }
  } else if (kind == "por") {
    for (int i = 3; i < argc; ++i) {
      const auto seed = PortableSeed(argv[i]);
      if (!seed.empty()) Write(dir / ("por-" + std::to_string(written++)), seed);
    }
  } else {
    std::fprintf(stderr, "fuzz-seeds: unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
