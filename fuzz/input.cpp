// libFuzzer entry: a whole call from the caller's bytes.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunInput(data, size);
  return 0;
}
