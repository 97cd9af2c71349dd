#pragma once
// What one compiler needs said another way, said here once.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// Texts joined into one string, piece after piece. g++ 12 at -O2 and
// above takes a literal joined to a temporary string ("$" + text), and a
// literal of one letter assigned to a string, for an overlapping copy
// (-Wrestrict, a false warning: GCC bugs 105329 and 105651), which the
// warning-free builds refuse; such texts are joined here instead.
inline std::string Concat(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

}  // namespace platform
