// libFuzzer entry: the local screen's emulator.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunEmulator(data, size);
  return 0;
}
