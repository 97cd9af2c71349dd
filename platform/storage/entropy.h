#pragma once
// What nobody can guess: the kernel's entropy, as a service the game seeds
// its cards from and tests replace.
#include <cstddef>

namespace platform {

class Entropy {
 public:
  virtual ~Entropy() = default;
  // Fills all of bytes; false, the bytes left unspecified, when the
  // system gives none.
  virtual bool Fill(unsigned char* bytes, size_t length) = 0;
};

}  // namespace platform
