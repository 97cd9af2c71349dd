#pragma once
// Code page 437, the PC's character set, to and from UTF-8 for the sysop's
// terminal.
#include <string>
#include <string_view>

namespace platform {

// The UTF-8 form of what the PC shows for the byte: the glyphs of 1-31 and
// 127 included, 0 shown as a blank. Never a control character.
std::string_view Cp437ToUtf8(unsigned char ch);

// The code page 437 byte for a Unicode code point, or -1 when it has none
// (only the printable range 32-126 and 128-255 is mapped back: a key never
// becomes a control character this way).
int UnicodeToCp437(char32_t codePoint);

}  // namespace platform
