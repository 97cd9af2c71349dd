// libFuzzer entry: the game's data files.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunDataFiles(data, size);
  return 0;
}
