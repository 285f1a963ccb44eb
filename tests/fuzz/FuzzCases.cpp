// libFuzzer entry: every input is case data under a fixed dictionary (see FuzzCaseInput).
#include <cstddef>
#include <cstdint>

#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCaseInput(data, size);
  return 0;
}
