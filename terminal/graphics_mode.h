#pragma once
// The caller's terminal type: it decides which bytes every output
// operation sends, and never changes during a call.
#include <cstdint>

namespace terminal {

enum class GraphicsMode : uint8_t {
  Plain,   // plain text: no colours, no cursor moves
  Ansi,
  Avatar,
};

}  // namespace terminal
