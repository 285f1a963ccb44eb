#pragma once
// Small system files made to cost a reader far more than their size says:
// each is under 4 MB and once took the program seconds to minutes of CPU or
// gigabytes of memory to open, describe or export.

#include <cstdint>
#include <string>
#include <vector>

struct THostileFile {
  const char* Name;
  std::vector<std::uint8_t> (*Build)();
  // What the user is warned of, in part; null when nothing is wrong with it.
  const char* Warning;
};

const std::vector<THostileFile>& HostileFiles();
