// libFuzzer entry: LOCKOUT.USR and the lockout check.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunLockout(data, size);
  return 0;
}
