// libFuzzer entry: every input is the beginning of a file, read by the dictionary reader alone.
#include <cstddef>
#include <cstdint>

#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzDictionaryInput(data, size);
  return 0;
}
