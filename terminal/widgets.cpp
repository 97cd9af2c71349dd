// The screen widgets: the framed box, the ENTER prompt and the screen file.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminal/output.h"

namespace terminal {

namespace {

constexpr std::string_view EnterKey = "\r";  // the only key that ends WaitEnter
constexpr size_t PieceSize = 32000;  // a screen file goes out in pieces this long

// Frame styles.
constexpr int TwoColourFrame = 1;  // single line, right and bottom edges in a second colour
constexpr int DoubleFrame = 3;

struct Frame {
  const char* topLeft;
  const char* topRight;
  const char* horizontal;
  const char* bottomLeft;
  const char* bottomRight;
  const char* vertical;
};
constexpr Frame SingleLine = {"\xDA", "\xBF", "\xC4", "\xC0", "\xD9", "\xB3"};  // ┌ ┐ ─ └ ┘ │
constexpr Frame DoubleLine = {"\xC9", "\xBB", "\xCD", "\xC8", "\xBC", "\xBA"};  // ╔ ╗ ═ ╚ ╝ ║

// Half of a whole number, to the nearest whole number with halves going
// to the even neighbour (33.5 gives 34, 32.5 gives 32).
int64_t HalfToEven(int64_t sum) {
  int64_t floor = sum >= 0 ? sum / 2 : -((1 - sum) / 2);
  if (sum % 2 != 0 && floor % 2 != 0) ++floor;
  return floor;
}

// Where a title or footer of this length starts in an edge from left to right.
int EdgeTextColumn(int left, int right, std::string_view text) {
  const int64_t column =
      HalfToEven(int64_t{right} - static_cast<int64_t>(text.size()) + left + 1);
  return static_cast<int>(std::clamp<int64_t>(column, INT_MIN, INT_MAX));
}

// SAUCE: the 128-byte metadata record at the end of most ANSI art files,
// with an optional comment block and a ^Z before them.
constexpr size_t SauceSize = 128;
constexpr size_t SauceCommentsAt = 104;   // byte holding the comment line count
constexpr size_t CommentHeaderSize = 5;   // "COMNT"
constexpr size_t CommentLineSize = 64;
constexpr char EndOfFile = 26;  // ^Z
constexpr size_t MaxSauceTail = 1 + CommentHeaderSize + 255 * CommentLineSize + SauceSize;

// How many bytes of the file's end (tail) belong to a valid SAUCE
// record, its comments and the ^Z before them; 0 when there is none.
size_t SauceLength(std::string_view tail) {
  if (tail.size() < SauceSize) return 0;
  std::string_view record = tail.substr(tail.size() - SauceSize);
  if (record.substr(0, 7) != "SAUCE00") return 0;
  size_t length = SauceSize;
  const auto comments = static_cast<uint8_t>(record[SauceCommentsAt]);
  if (comments > 0) {
    length += CommentHeaderSize + comments * CommentLineSize;
    if (tail.size() < length || tail.substr(tail.size() - length, CommentHeaderSize) != "COMNT") {
      return 0;
    }
  }
  if (tail.size() > length && tail[tail.size() - length - 1] == EndOfFile) ++length;
  return length;
}

// The bytes to show: the file without its SAUCE record; none when its end
// cannot be read.
uint64_t ShownLength(platform::ReadFile& file) {
  const uint64_t size = file.Size();
  const size_t tailSize = size < MaxSauceTail ? static_cast<size_t>(size) : MaxSauceTail;
  std::string tail(tailSize, '\0');
  if (file.ReadAt(size - tailSize, tail.data(), tailSize) != tailSize) return 0;
  return size - SauceLength(tail);
}

// How a box is drawn: its frame characters and colours.
struct BoxLook {
  Frame frame;
  bool twoColours;  // right and bottom edges in the second colour
  int frameColour;
  int secondColour;
  int background;
  int titleColour;
};

void TopEdge(Output& out, const BoxLook& look, int top, int left, int right,
             std::string_view title) {
  out.SetColor(look.frameColour, look.background);
  out.GotoXY(top, left);
  out.SendRaw(look.frame.topLeft);
  out.RepeatChar(look.frame.horizontal, right - left - 1);
  if (look.twoColours) out.SetColor(look.secondColour, look.background);
  out.SendRaw(look.frame.topRight);
  out.SetColor(look.titleColour, look.background);
  out.GotoXY(top, EdgeTextColumn(left, right, title));
  out.SendRaw(title);
}

// The blanks run from the emulator's column after the left edge.
void InsideRow(Output& out, const BoxLook& look, int row, int left, int right) {
  out.GotoXY(row, left);
  out.SetColor(look.frameColour, look.background);
  out.SendRaw(look.frame.vertical);
  out.SetColor(0, look.background);
  out.RepeatChar(" ", right - out.Screen().CursorCol());
  out.SetColor(look.frameColour, look.background);
  if (look.twoColours) out.SetColor(look.secondColour, look.background);
  out.SendRaw(look.frame.vertical);
}

// In one colour the bottom edge takes the colour last set: the right
// edge's, or the title's when the box has no inside rows.
void BottomEdge(Output& out, const BoxLook& look, int bottom, int left, int right,
                std::string_view footer) {
  out.GotoXY(bottom, left);
  if (look.twoColours) out.SetColor(look.frameColour, look.background);
  out.SendRaw(look.frame.bottomLeft);
  if (look.twoColours) out.SetColor(look.secondColour, look.background);
  out.RepeatChar(look.frame.horizontal, right - left - 1);
  out.SendRaw(look.frame.bottomRight);
  out.SetColor(look.titleColour, look.background);
  out.GotoXY(bottom, EdgeTextColumn(left, right, footer));
  out.SendRaw(footer);
}

}  // namespace

void Output::DrawBox(int top, int left, int bottom, int right, std::string_view title,
                     std::string_view footer, int frameStyle, int frameColour,
                     int secondFrameColour, int background, int titleColour) {
  if (Graphics() == GraphicsMode::Plain) return;  // boxes need ANSI or AVATAR
  const BoxLook look{frameStyle == DoubleFrame ? DoubleLine : SingleLine,
                     frameStyle == TwoColourFrame, frameColour, secondFrameColour, background,
                     titleColour};
  TopEdge(*this, look, top, left, right, title);
  for (int row = top + 1; row <= bottom - 1; ++row) InsideRow(*this, look, row, left, right);
  BottomEdge(*this, look, bottom, left, right, footer);
  SetColor(0, 0);
}

void Output::WaitEnter(std::string_view prompt, int foreground, int background, int row,
                       int column) {
  if (Graphics() == GraphicsMode::Plain) return;  // so does the prompt
  PrintAt(row, column, prompt, foreground, background);
  int16_t source = 0;
  while (GetKeyFor(source, EnterKey[0]) != EnterKey) {
  }
}

int Output::ShowFile(std::string& name) {
  if (name.find('.') == std::string::npos) name += ".ANS";
  std::unique_ptr<platform::ReadFile> file = files_.OpenRead(name);
  if (!file) return -1;

  // Whole pieces, then the rest (possibly nothing) as the last piece.
  uint64_t rest = ShownLength(*file);
  uint64_t offset = 0;
  // No larger than the file: a title of a few kB touches no more memory.
  std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(rest, PieceSize)));
  for (;;) {
    const size_t length = rest < PieceSize ? static_cast<size_t>(rest) : PieceSize;
    const size_t got = file->ReadAt(offset, piece.data(), length);
    SendRaw(std::string_view(piece.data(), got));
    // A file cut short while it is read ends the display there.
    if (length < PieceSize || got < length) break;
    rest -= length;
    offset += length;
  }
  return 0;
}

}  // namespace terminal
