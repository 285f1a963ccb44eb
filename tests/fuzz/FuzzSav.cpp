// libFuzzer entry: every input is treated as a file a user opened.
#include <cstddef>
#include <cstdint>

#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzOneInput(data, size);
  return 0;
}
