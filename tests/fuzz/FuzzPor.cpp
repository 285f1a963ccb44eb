// libFuzzer entry: every input is the body of a portable file a user opened.
#include <cstddef>
#include <cstdint>

#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzPortableInput(data, size);
  return 0;
}
