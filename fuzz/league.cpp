// libFuzzer entry: the league's packets, LEAGUE.DAT and LEAGUE.CFG.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunLeague(data, size);
  return 0;
}
