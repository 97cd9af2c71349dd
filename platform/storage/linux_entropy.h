#pragma once
// The kernel's entropy: getrandom, else /dev/urandom.
#include <cstddef>

#include "platform/storage/entropy.h"

namespace platform {

// Fills all of bytes from the kernel's entropy; false when it gives none.
bool ReadEntropy(unsigned char* bytes, size_t length);

class LinuxEntropy : public Entropy {
 public:
  bool Fill(unsigned char* bytes, size_t length) override { return ReadEntropy(bytes, length); }
};

}  // namespace platform
