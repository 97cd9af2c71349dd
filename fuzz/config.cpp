// libFuzzer entry: DoorStart with any configuration file.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunConfig(data, size);
  return 0;
}
