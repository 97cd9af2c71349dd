// libFuzzer entry: InputLine alone.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunInputLine(data, size);
  return 0;
}
