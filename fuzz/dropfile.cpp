// libFuzzer entry: the drop-file readers and writers.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunDropFile(data, size);
  return 0;
}
