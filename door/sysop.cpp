// The sysop's controls: the function keys, the DOS shell, the split-screen
// chat, and the saved screen that both of them put back.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/invariant.h"
#include "text/text.h"

namespace door {

using text::RoundHalfEven;
using text::RoundTo32;

namespace {

// The sysop keys: the scan code that follows the byte 0.
constexpr unsigned char KeyF7 = 65;         // F7: end the call
constexpr unsigned char KeyF8 = 66;         // F8: DOS shell
constexpr unsigned char KeyF9 = 67;         // F9: hang up
constexpr unsigned char KeyF10 = 68;        // F10: chat
constexpr unsigned char KeyCtrlPgUp = 132;  // one minute more
constexpr unsigned char KeyCtrlPgDn = 118;  // one minute less
constexpr unsigned char KeyCtrlRight = 116; // security level up
constexpr unsigned char KeyCtrlLeft = 115;  // security level down

// The sysop's hand limits for the time and the security level.
constexpr int16_t MostMinutes = 999;
constexpr int16_t FewestMinutes = 1;
constexpr int32_t TopSecurity = 999;
constexpr int32_t BottomSecurity = 1;

// The saved screen: the door's window, rows 1-23 of 80 columns.
constexpr int SavedRows = 23;
constexpr int ScreenCols = 80;

// The PC attribute's blink bit and background bits.
constexpr int BlinkBit = 0x80;
constexpr int BackgroundBits = 0x70;

// The chat: two areas of ten rows, the caller's above the sysop's.
constexpr int AreaRows = 10;
constexpr int16_t CallerFirstRow = 2;
constexpr int16_t SysopFirstRow = 13;
constexpr int16_t SysopSource = 1;  // GetKey's source flag for a local key

// Frame texts (code page 437: "═" CDh, "╡" B5h, "╞" C6h).
constexpr const char* FrameLine = "\xCD";
constexpr const char* BarOpen = "\xB5 ";
constexpr const char* BarClose = " \xC6";
constexpr const char* HelpBar = "\xB5 ^G-Beep ^C-Clear Window \xC6";

// Chat key codes.
constexpr char KeyBell = 7;
constexpr char KeyClear = 3;  // ^C
constexpr char KeyBackspace = 8;
constexpr char KeyDelete = 127;  // what many terminals send for backspace
constexpr char KeyTab = 9;
constexpr char KeyLineFeed = 10;
constexpr char KeyReturn = 13;
constexpr char KeyEscape = 27;

// ---- Colours of a saved cell ------------------------------------------

// True when SetColor(fg, bg) would send a sequence that also ends blinking:
// it sends only for a new pair, and ANSI's bright form ("1;") keeps blink.
bool ColourEndsBlink(Door& door, int fg, int bg) {
  bool sent = fg != door.LastForeground() || bg != door.LastBackground();
  return sent && (door.Graphics() == terminal::GraphicsMode::Avatar || fg <= 7);
}

// Sets the colour of a saved attribute, blink included. Blink goes on after
// the colour, since the ANSI colour sequence begins with a reset; a cell
// without blink after one with it gets a colour that really resets first.
void SetAttribute(Door& door, int attribute) {
  int fg = attribute % 16;
  int bg = (attribute / 16) % 8;
  bool blink = (attribute & BlinkBit) != 0;
  bool blinking = (door.Screen().TextAttribute() & BlinkBit) != 0;
  if (blinking && !blink && !ColourEndsBlink(door, fg, bg)) {
    // A dim pair that differs from both the last pair and the one wanted.
    constexpr std::array<std::array<int, 2>, 3> spares{{{0, 0}, {7, 0}, {0, 7}}};
    for (const auto& spare : spares) {
      bool isLast = spare[0] == door.LastForeground() && spare[1] == door.LastBackground();
      bool isWanted = spare[0] == fg && spare[1] == bg;
      if (isLast || isWanted) continue;
      door.SetColor(spare[0], spare[1]);
      break;
    }
  }
  door.SetColor(fg, bg);
  if (blink) door.BlinkOn();
}

// ---- Saved screens -----------------------------------------------------

uint8_t CellChar(uint16_t cell) { return static_cast<uint8_t>(cell & 0xFF); }
int CellAttr(uint16_t cell) { return cell >> 8; }

// A blank on black looks exactly like a cell of the cleared screen.
bool LooksCleared(uint16_t cell) { return CellChar(cell) == ' ' && (CellAttr(cell) & BackgroundBits) == 0; }

// A cell may hold a byte that the terminals would take as a command (an
// AVATAR repeat can put one there); it is redrawn as a blank.
char Drawable(uint8_t ch) {
  switch (ch) {
    case 7: case 8: case 9: case 10: case 12: case 13: case 22: case 25: case 27:
      return ' ';
    default:
      return static_cast<char>(ch);
  }
}

struct SavedScreen {
  const std::vector<uint16_t>& Cells;
  int Rows() const { return static_cast<int>(Cells.size() / ScreenCols); }
  uint16_t At(int row, int col) const {
    const auto cell = static_cast<size_t>((row - 1) * ScreenCols + col - 1);
    VELKO_ASSERT(row >= 1 && col >= 1 && col <= ScreenCols && cell < Cells.size(), "a cell of the rows saved");
    return Cells[cell];
  }
};

// One row from the cursor on, in runs of one attribute; `current` is the
// attribute in force, before and after.
void DrawSavedRow(Door& door, const SavedScreen& saved, int row, int left, int right, bool trim,
                  int& current) {
  int last = right;
  while (trim && last >= left && LooksCleared(saved.At(row, last))) --last;
  std::string text;
  for (int col = left; col <= last; ++col) {
    int attribute = CellAttr(saved.At(row, col));
    if (attribute != current) {
      door.SendRaw(text);
      text.clear();
      SetAttribute(door, attribute);
      current = attribute;
    }
    text += Drawable(CellChar(saved.At(row, col)));
  }
  door.SendRaw(text);
}

// Where the caller was: cursor, colour and the local cursor's visibility.
struct CallerView {
  int16_t Row;
  int16_t Col;
  int Attribute;
  bool CursorShown;
};

CallerView Remember(Door& door) {
  return {door.Screen().CursorRow(), door.Screen().CursorCol(), door.Screen().TextAttribute(),
          door.Platform().screen.CursorShown()};
}

void GoBack(Door& door, const CallerView& view) {
  SetAttribute(door, view.Attribute);
  door.Platform().screen.ShowCursor(view.CursorShown);
  door.GotoXY(view.Row, view.Col);
}

// ---- The chat ------------------------------------------------------------

struct ChatSide {
  int16_t FirstRow;
  int16_t Row;
  int16_t Col;

  int16_t LastRow() const { return static_cast<int16_t>(FirstRow + AreaRows - 1); }
  int16_t NextRow() const { return Row == LastRow() ? FirstRow : static_cast<int16_t>(Row + 1); }
  int16_t PreviousRow() const { return Row == FirstRow ? LastRow() : static_cast<int16_t>(Row - 1); }
};

class Chat {
 public:
  explicit Chat(Door& door) : door_(door) {}
  void Run();

 private:
  void DrawFrame();
  void DrawNameBar(int row, const std::string& name);
  bool Handle(int16_t source, char c);  // false: the chat ends
  void Type(ChatSide& side, char c);
  void Backspace(ChatSide& side);
  void NewLine(ChatSide& side);
  void ClearArea(ChatSide& side);
  void WrapWord(ChatSide& side);
  void PrepareLine(const ChatSide& side);
  void MoveTo(ChatSide& side, int16_t row, int16_t col);
  bool AtCursor(const ChatSide& side) const;

  Door& door_;
  std::array<ChatSide, 2> sides_{{{CallerFirstRow, CallerFirstRow, 1}, {SysopFirstRow, SysopFirstRow, 1}}};
  const std::string rubout_ = door_.RuboutText();
  const ChatSide* echoed_ = nullptr;  // whose echo was the last output
};

void Chat::Run() {
  platform::Platform& p = door_.Platform();
  p.screen.ShowCursor(true);
  if (door_.info.LineOpen) p.line.FlushInput();
  door_.ClearScreen();
  // Row 23 is drawn to its end without scrolling.
  door_.Screen().SetWindow(1, 1, ScreenCols, 24);
  DrawFrame();
  door_.Screen().SetWindow(1, 1, ScreenCols, 23);
  door_.GotoXY(SysopFirstRow, 1);
  door_.ClearToEOL();
  door_.SetColor(7, 0);
  int16_t source = 0;
  for (;;) {
    // Extended keys mean nothing here.
    if (!Handle(source, static_cast<char>(door_.WaitChar(source)))) return;
  }
}

void Chat::DrawNameBar(int row, const std::string& name) {
  door_.GotoXY(row, 1);
  door_.SetColor(9, 0);
  door_.RepeatChar(FrameLine, ScreenCols);
  door_.GotoXY(row, 5);
  door_.SetColor(7, 0);
  door_.DoorPrint(BarOpen + name + BarClose);
  door_.GotoXY(row, 49);
  door_.SendRaw(HelpBar);
}

void Chat::DrawFrame() {
  DrawNameBar(1, text::ShownAmongColourCodes(door_.info.UserName));
  door_.GotoXY(12, 1);
  door_.SetColor(9, 0);
  door_.RepeatChar(FrameLine, ScreenCols);
  std::string title = BarOpen + door_.info.BbsName + BarClose;
  double column = RoundHalfEven(40.0 - static_cast<double>(title.size()) / 2.0);
  // A name too long for the row starts at its first column.
  door_.PrintAt(12, column < 1 ? 1 : static_cast<int>(column), title, 7, 0);
  DrawNameBar(23, door_.info.SysopName);
}

bool Chat::Handle(int16_t source, char c) {
  bool fromSysop = source == SysopSource;
  ChatSide& side = sides_[fromSysop ? 1 : 0];
  switch (c) {
    case KeyLineFeed: case KeyTab: return true;
    case KeyBell: door_.DoorPrint(std::string(1, KeyBell)); return true;
    case KeyClear: ClearArea(side); return true;
    case KeyReturn: NewLine(side); return true;
    case KeyBackspace: case KeyDelete: Backspace(side); return true;
    case KeyEscape:
      if (!fromSysop) return true;
      door_.ClearScreen();
      door_.Platform().screen.ShowCursor(false);
      return false;
    default: break;
  }
  // Other control bytes would clear, scroll or move both screens under the
  // chat's feet.
  if (static_cast<unsigned char>(c) < 32) return true;
  Type(side, c);
  return true;
}

void Chat::MoveTo(ChatSide& side, int16_t row, int16_t col) {
  side.Row = row;
  side.Col = col;
  door_.GotoXY(row, col);
}

// While this side's echoes are held, nothing else has moved the cursor:
// it stands where they leave it, at the side's row and column.
bool Chat::AtCursor(const ChatSide& side) const { return door_.HoldsEchoes() && echoed_ == &side; }

void Chat::Type(ChatSide& side, char c) {
  if (!AtCursor(side)) door_.GotoXY(side.Row, side.Col);
  door_.Echo(std::string_view(&c, 1), false);  // one character never forms a colour code
  echoed_ = &side;
  ++side.Col;
  if (side.Col > ScreenCols) {
    door_.DrawHeldEchoes();  // the word to move is read from the screen
    WrapWord(side);
  }
}

void Chat::Backspace(ChatSide& side) {
  if (side.Col == 1) {
    int16_t row = side.PreviousRow();
    door_.GotoXY(row, ScreenCols);
    door_.DoorPrint(" ");
    MoveTo(side, row, ScreenCols);
    return;
  }
  if (!AtCursor(side)) door_.GotoXY(side.Row, side.Col);
  door_.Echo(rubout_, false);
  echoed_ = &side;
  --side.Col;
}

void Chat::NewLine(ChatSide& side) {
  MoveTo(side, side.NextRow(), 1);
  PrepareLine(side);
}

void Chat::ClearArea(ChatSide& side) {
  for (int row = side.FirstRow; row <= side.LastRow(); ++row) {
    door_.GotoXY(row, 1);
    door_.ClearToEOL();
  }
  MoveTo(side, side.FirstRow, 1);
}

void Chat::WrapWord(ChatSide& side) {
  const platform::TextScreen& screen = door_.Platform().screen;
  int16_t target = side.NextRow();
  int blank = ScreenCols;
  while (blank >= 1 && screen.Char(side.Row, blank) != ' ') --blank;
  if (blank < 1) {
    MoveTo(side, target, 1);
  } else {
    std::string word;
    for (int col = blank + 1; col <= ScreenCols; ++col) word += static_cast<char>(screen.Char(side.Row, col));
    door_.GotoXY(side.Row, blank);
    door_.ClearToEOL();
    MoveTo(side, target, 1);
    door_.SendRaw(word);  // as typed: a "|" in it stays a bar
    side.Col = static_cast<int16_t>(1 + word.size());
  }
  PrepareLine(side);
}

// The row being written is cleared from the cursor, and so is the row below.
void Chat::PrepareLine(const ChatSide& side) {
  door_.ClearToEOL();
  if (side.Row == side.LastRow()) return;
  door_.GotoXY(side.Row + 1, 1);
  door_.ClearToEOL();
  door_.GotoXY(side.Row, side.Col);
}

// The chat on top of the caller's screen, which comes back afterwards.
void ChatOverScreen(Door& door) {
  if (door.Graphics() != terminal::GraphicsMode::Ansi) return;
  CallerView view = Remember(door);
  std::vector<uint16_t> buffer = door.SaveScreen();
  door.SysopChat();
  door.RedrawScreen(buffer, 1, 1, SavedRows, ScreenCols, "Y");
  GoBack(door, view);
}

// ---- Time and security ---------------------------------------------------

void MoreMinutes(Door& door) {
  int16_t& minutes = door.info.TimeLeft;
  if (minutes == MostMinutes || minutes == std::numeric_limits<int16_t>::max()) return;
  ++minutes;
  door.LastTickTime = RoundTo32(door.ClockSeconds());
}

void FewerMinutes(Door& door) {
  int16_t& minutes = door.info.TimeLeft;
  if (minutes == FewestMinutes || minutes == std::numeric_limits<int16_t>::min()) return;
  --minutes;
  door.LastTickTime = RoundTo32(door.ClockSeconds());
}

void SecurityUp(int32_t& security) {
  if (security == TopSecurity) {
    security = BottomSecurity;
  } else if (security != std::numeric_limits<int32_t>::max()) {
    ++security;
  }
}

void SecurityDown(int32_t& security) {
  if (security == BottomSecurity) {
    security = TopSecurity;
  } else if (security != std::numeric_limits<int32_t>::min()) {
    --security;
  }
}

}  // namespace

bool Door::SysopKey(const std::string& key) {
  if (key.size() != 2 || key[0] != '\0') return false;
  switch (static_cast<unsigned char>(key[1])) {
    case KeyF7: ExitClean();
    case KeyF8: DosShell(); return true;
    case KeyF9:
      platform_.console.Clear();
      if (info.LineOpen) platform_.line.SetDTR(false);
      ExitClean();
    case KeyF10: ChatOverScreen(*this); return true;
    case KeyCtrlPgUp: MoreMinutes(*this); break;
    case KeyCtrlPgDn: FewerMinutes(*this); break;
    case KeyCtrlRight: SecurityUp(info.Security); break;
    case KeyCtrlLeft: SecurityDown(info.Security); break;
    default: return false;
  }
  DrawStatusLine();
  return true;
}

void Door::DosShell() {
  if (Graphics() != terminal::GraphicsMode::Ansi) return;
  CallerView view = Remember(*this);
  std::vector<uint16_t> buffer = SaveScreen();
  ClearScreen();
  GotoXY(1, 1);
  SetColor(7, 0);
  SendRaw("Sysop dropped to dos.. Please wait..");
  FlushAll();  // the caller reads it for as long as the shell lasts
  platform_.console.Clear();
  platform_.shell.RunShell();
  ClearScreen();
  RedrawScreen(buffer, 1, 1, SavedRows, ScreenCols, "Y");
  GoBack(*this, view);
}

void Door::SysopChat() {
  if (Graphics() != terminal::GraphicsMode::Ansi) return;
  Chat(*this).Run();
}

std::vector<uint16_t> Door::SaveScreen() {
  if (Graphics() == terminal::GraphicsMode::Plain) return {};
  std::vector<uint16_t> buffer;
  buffer.reserve(SavedRows * ScreenCols);
  for (int row = 1; row <= SavedRows; ++row) {
    for (int col = 1; col <= ScreenCols; ++col) buffer.push_back(platform_.screen.Cell(row, col));
  }
  return buffer;
}

void Door::RedrawScreen(const std::vector<uint16_t>& buffer, int top, int left, int bottom, int right,
                        std::string_view trimFlag) {
  if (Graphics() == terminal::GraphicsMode::Plain) return;
  SavedScreen saved{buffer};
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min({bottom, SavedRows, saved.Rows()});
  right = std::min(right, ScreenCols);
  if (top > bottom || left > right) return;

  // Both cursors are homed around each window change, which homes only the
  // local one: afterwards GotoXY can trust the local cursor again.
  GotoXY(1, 1);
  emulator_.SetWindow(1, 1, ScreenCols, 24);
  int current = CellAttr(saved.At(top, left));
  SetAttribute(*this, current);
  for (int row = top; row <= bottom; ++row) {
    GotoXY(row, left);
    DrawSavedRow(*this, saved, row, left, right, trimFlag != "N", current);
  }
  GotoXY(1, 1);
  emulator_.SetWindow(1, 1, ScreenCols, 23);
}

}  // namespace door
