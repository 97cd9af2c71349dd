#include "terminal/emulator.h"

#include <algorithm>
#include <cstdio>

#include "terminal/music.h"

namespace terminal {

namespace {

constexpr int Rows = platform::TextScreen::Rows;
constexpr int Cols = platform::TextScreen::Cols;
// Insert mode may push the column one past the screen's edge, no further.
constexpr int PastLastCol = Cols + 1;

constexpr uint8_t Bel = 7, Bs = 8, Ht = 9, Lf = 10, Ff = 12, Cr = 13;
constexpr uint8_t MusicEnd = 14;   // ends an ANSI music string
constexpr uint8_t AvatarLead = 22; // ^V: an AVATAR command follows
constexpr uint8_t RepeatLead = 25; // ^Y: character and count follow; ^V ^Y: a pattern
constexpr uint8_t Esc = 27;

// Bytes that are not simply put on the screen in plain text.
constexpr std::array<bool, 256> ControlTable() {
  std::array<bool, 256> table{};
  for (uint8_t b : {Bel, Bs, Ht, Lf, Ff, Cr, AvatarLead, RepeatLead, Esc}) table[b] = true;
  return table;
}
constexpr std::array<bool, 256> IsControl = ControlTable();

// Parameter bytes of each AVATAR command (^V and the command byte).
constexpr std::array<int8_t, 26> AvatarParameterTable() {
  std::array<int8_t, 26> table{};
  table[1] = 1;   // attribute
  table[8] = 2;   // row, column
  table[10] = 5;  // scroll up: lines, top, left, bottom, right
  table[11] = 5;  // scroll down: the same
  table[12] = 3;  // clear area: attribute, last row, last column
  table[13] = 4;  // fill area: attribute, character, last row, last column
  table[25] = 1;  // pattern: its length
  return table;
}
constexpr std::array<int8_t, 26> AvatarParameters = AvatarParameterTable();

}  // namespace

Emulator::Emulator(platform::TextScreen& screen, platform::Speaker& speaker)
    : screen_(screen), speaker_(speaker) {
  music_.reserve(256);
  MakeSgrTable();
}

void Emulator::LocalScreenInit(bool monoDisplay) {
  SetWindow(1, 1, 80, 25);
  textAttribute_ = 7;
  savedRow_ = windowTop_;
  savedCol_ = windowLeft_;
  ansiColourTable_ = {0, 4, 2, 6, 1, 5, 3, 7};
  mono_ = monoDisplay;
  MakeSgrTable();
}

void Emulator::SetWindow(int left, int top, int right, int bottom) {
  windowLeft_ = static_cast<int16_t>(std::clamp(left, 1, Cols));
  windowTop_ = static_cast<int16_t>(std::clamp(top, 1, Rows));
  windowRight_ = static_cast<int16_t>(std::clamp(right, int{windowLeft_}, Cols));
  windowBottom_ = static_cast<int16_t>(std::clamp(bottom, int{windowTop_}, Rows));
  cursorRow_ = windowTop_;
  cursorCol_ = windowLeft_;
  SyncCursor();
}

void Emulator::SyncCursor() { screen_.SetCursor(cursorRow_, std::min<int>(cursorCol_, Cols)); }

// ---------------------------------------------------------------------------
// Parser

void Emulator::Emulate(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  // The echo of a key: one character short of the window's edge, put as
  // PutRun puts it.
  if (bytes.size() == 1 && state_ == State::Ground && !insertMode_ && !IsControl[*p] && cursorCol_ < windowRight_) {
    screen_.Put(cursorRow_, cursorCol_, *p, static_cast<uint8_t>(textAttribute_));
    ++cursorCol_;
    SyncCursor();
    return;
  }
  while (p < end) {
    if (state_ == State::Ground) {
      if (!insertMode_ && !IsControl[*p]) {
        const uint8_t* run = p;
        while (p < end && !IsControl[*p]) ++p;
        const int n = static_cast<int>(p - run);
        if (cursorCol_ + n <= windowRight_) {
          // Short of the window's edge, where PutRun would put it in one go.
          const auto attr = static_cast<uint8_t>(textAttribute_);
          for (int i = 0; i < n; ++i) screen_.Put(cursorRow_, cursorCol_ + i, run[i], attr);
          cursorCol_ = static_cast<int16_t>(cursorCol_ + n);
          SyncCursor();
        } else {
          PutRun(run, static_cast<size_t>(n));
        }
        continue;
      }
      if (*p == Esc) {
        if (const uint8_t* next = CsiAtOnce(p, end)) {
          p = next;
          continue;
        }
      }
    }
    LocalEmulate(*p++);
  }
}

// ESC [ with its parameters and final byte all in the buffer, read in one
// go exactly as the byte-wise states read them. Null leaves the sequence
// to them: it is cut off by the end of the buffer, or a number runs to a
// fourth digit.
const uint8_t* Emulator::CsiAtOnce(const uint8_t* p, const uint8_t* end) {
  if (end - p < 3 || p[1] != '[') return nullptr;
  const uint8_t* q = p + 2;
  int count = 0;
  int number = 0;
  bool digit = false;
  for (;; ++q) {
    if (q == end) return nullptr;
    const unsigned value = static_cast<unsigned>(*q) - '0';
    if (value <= 9) {
      if (number >= 100) return nullptr;
      number = number * 10 + static_cast<int>(value);
      digit = true;
      continue;
    }
    if (count < MaxParameters && digit) params_[count++] = static_cast<int16_t>(number);
    number = 0;
    digit = false;
    if (*q != ';') break;
  }
  state_ = State::CsiParameters;
  insertMode_ = false;
  paramCount_ = static_cast<int16_t>(count);
  number_ = 0;
  digitSeen_ = false;
  // The colour changes and cursor steps that art and echoes are full of,
  // as AnsiFinal does them.
  switch (*q) {
    case 'm': SelectGraphicRendition(); break;
    case 'C': CursorRightBy(ParamOr(1, 1)); break;
    case 'D': CursorLeftBy(ParamOr(1, 1)); break;
    default: AnsiFinal(*q); return q + 1;
  }
  state_ = State::Ground;
  return q + 1;
}

void Emulator::LocalEmulate(uint8_t byte) {
  switch (state_) {
    case State::Ground: OnGround(byte); break;
    case State::Escape: OnEscape(byte); break;
    case State::CsiParameters: OnCsiParameter(byte); break;
    case State::AvatarCommand: OnAvatarCommand(byte); break;
    case State::AvatarParameters: OnAvatarParameter(byte); break;
    case State::RepeatChar: OnRepeatChar(byte); break;
    case State::RepeatCount: OnRepeatCount(byte); break;
    case State::Pattern: OnPattern(byte); break;
    case State::PatternCount: OnPatternCount(byte); break;
    case State::Music: OnMusic(byte); break;
  }
}

// A state that gives up on its sequence hands the byte to Ground, which
// may start the next sequence with it.
void Emulator::OnGround(uint8_t byte) {
  switch (byte) {
    case Ff: FormFeed(); break;
    case Esc: state_ = State::Escape; break;
    case AvatarLead: state_ = State::AvatarCommand; break;
    case RepeatLead:
      state_ = State::RepeatChar;
      insertMode_ = false;
      break;
    case Cr: CarriageReturn(); break;
    case Lf: LineFeed(); break;
    case Bs: Backspace(); break;
    case Ht: Tab(); break;
    case Bel: speaker_.Bell(); break;
    default: insertMode_ ? InsertChar(byte) : PutChar(byte); break;
  }
}

// Only ESC [ starts a sequence; before any other byte the ESC is dropped.
void Emulator::OnEscape(uint8_t byte) {
  state_ = State::Ground;
  if (byte != '[') return OnGround(byte);
  state_ = State::CsiParameters;
  number_ = 0;
  digitSeen_ = false;
  paramCount_ = 0;
}

void Emulator::OnCsiParameter(uint8_t byte) {
  insertMode_ = false;
  if (byte >= '0' && byte <= '9') return AnsiDigit(byte);
  StoreParameter();
  if (byte == ';') return;
  AnsiFinal(byte);
}

// Numbers have at most three digits: a fourth ends the sequence as text.
void Emulator::AnsiDigit(uint8_t byte) {
  if (number_ < 100) {
    number_ = static_cast<int16_t>(number_ * 10 + (byte - '0'));
    digitSeen_ = true;
    return;
  }
  state_ = State::Ground;
  OnGround(byte);
}

void Emulator::StoreParameter() {
  if (paramCount_ < MaxParameters && digitSeen_) params_[paramCount_++] = number_;
  number_ = 0;
  digitSeen_ = false;
}

// The one place parameter defaults come from: parameter `number` (from 1)
// when that many are stored, else the fallback.
int Emulator::ParamOr(int number, int fallback) const {
  return paramCount_ >= number ? params_[number - 1] : fallback;
}

// An unknown final byte is shown as text; an ESC, ^V or ^Y there starts
// nothing, so an abandoned sequence cannot capture the bytes after it.
void Emulator::AnsiFinal(uint8_t byte) {
  switch (byte) {
    case 'H': case 'f': CursorTo(ParamOr(1, 1), ParamOr(2, 1)); break;
    case 'A': CursorUpBy(ParamOr(1, 1)); break;
    case 'B': CursorDownBy(ParamOr(1, 1)); break;
    case 'C': CursorRightBy(ParamOr(1, 1)); break;
    case 'D': CursorLeftBy(ParamOr(1, 1)); break;
    case 'M': state_ = State::Music; return;
    case 's': SaveCursor(); break;
    case 'u': RestoreCursor(); break;
    case 'J': ClearAndHome(); break;
    case 'K': ClearToEndOfLine(); break;
    case 'm': SelectGraphicRendition(); break;
    case 'n': CursorReport(); break;
    default: OnGround(byte); break;
  }
  state_ = State::Ground;
}

// The commands are bytes 0-14 and ^Y (a pattern); before any other byte
// the ^V is dropped.
void Emulator::OnAvatarCommand(uint8_t byte) {
  state_ = State::Ground;
  if (byte > 14 && byte != RepeatLead) return OnGround(byte);
  command_ = byte;
  expected_ = AvatarParameters[byte];
  paramCount_ = 0;
  if (expected_ == 0) return RunAvatarCommand();
  state_ = State::AvatarParameters;
}

void Emulator::OnAvatarParameter(uint8_t byte) {
  params_[paramCount_++] = byte;
  if (--expected_ == 0) RunAvatarCommand();
}

void Emulator::RunAvatarCommand() {
  state_ = State::Ground;
  switch (command_) {
    case 1: textAttribute_ = static_cast<int16_t>(params_[0] & 0x7F); break;
    case 2: textAttribute_ = static_cast<int16_t>(textAttribute_ | 0x80); break;
    case 3: CursorUpBy(1); break;
    case 4: CursorDownBy(1); break;
    case 5: CursorLeftBy(1); break;
    case 6: CursorRightBy(1); break;
    case 7: ClearToEndOfLine(); break;
    case 8: CursorTo(params_[0], params_[1]); break;
    case 9: insertMode_ = true; break;
    case 10: AvatarScroll(true); break;
    case 11: AvatarScroll(false); break;
    case 12: AvatarClearArea(); break;
    case 13: AvatarFillArea(); break;
    case 14: DeleteChar(); break;
    case RepeatLead: StartPattern(params_[0]); break;
    default: break;  // 0: nothing
  }
}

void Emulator::OnRepeatChar(uint8_t byte) {
  repeatChar_ = byte;
  state_ = State::RepeatCount;
}

void Emulator::OnRepeatCount(uint8_t byte) {
  state_ = State::Ground;
  for (int i = 0; i < byte; ++i) PutChar(repeatChar_);
}

void Emulator::StartPattern(int length) {
  insertMode_ = false;
  patternLength_ = 0;
  patternSize_ = static_cast<int16_t>(length);
  state_ = length > 0 ? State::Pattern : State::PatternCount;
}

void Emulator::OnPattern(uint8_t byte) {
  pattern_[patternLength_++] = byte;
  if (patternLength_ == patternSize_) state_ = State::PatternCount;
}

void Emulator::OnPatternCount(uint8_t byte) {
  state_ = State::Ground;
  for (int n = 0; n < byte; ++n) {
    for (int i = 0; i < patternLength_; ++i) PutChar(pattern_[i]);
  }
  patternLength_ = 0;
}

void Emulator::OnMusic(uint8_t byte) {
  if (byte != MusicEnd) {
    if (music_.size() < MusicTextLimit) music_.push_back(static_cast<char>(byte));
    return;
  }
  PlayMusicText();
  music_.clear();
  state_ = State::Ground;
}

// ESC[MF and ESC[MB name the music's foreground/background play, which a
// local speaker does not distinguish.
void Emulator::PlayMusicText() {
  std::string_view text = music_;
  if (!text.empty() && (text[0] == 'F' || text[0] == 'f' || text[0] == 'B' || text[0] == 'b')) {
    text.remove_prefix(1);
  }
  PlayMusic(text, speaker_);
}

// ---------------------------------------------------------------------------
// Screen model

// The cursor row lies in 1-25 and the column in 1-81; only insert mode
// takes the column to 81, and a character put there wraps first.
void Emulator::PutChar(uint8_t ch) {
  if (cursorCol_ > Cols) {
    cursorCol_ = windowLeft_;
    NextLine();
  }
  screen_.Put(cursorRow_, cursorCol_, ch, static_cast<uint8_t>(textAttribute_));
  if (++cursorCol_ > windowRight_) {
    cursorCol_ = windowLeft_;
    NextLine();
  }
  SyncCursor();
}

// Many PutChar calls at once: each stretch up to the window's right edge
// is written in one go, with the visible cursor moved at the end.
void Emulator::PutRun(const uint8_t* bytes, size_t count) {
  const auto attr = static_cast<uint8_t>(textAttribute_);
  while (count > 0) {
    if (cursorCol_ > windowRight_) {  // outside the window: the slow, exact way
      PutChar(*bytes++);
      --count;
      continue;
    }
    const size_t room = static_cast<size_t>(windowRight_ - cursorCol_ + 1);
    const size_t n = std::min(count, room);
    const int row = cursorRow_;
    const int col = cursorCol_;
    for (size_t i = 0; i < n; ++i) screen_.Put(row, col + static_cast<int>(i), bytes[i], attr);
    bytes += n;
    count -= n;
    cursorCol_ = static_cast<int16_t>(col + static_cast<int>(n));
    if (n == room) {
      cursorCol_ = windowLeft_;
      NextLine();
    }
  }
  SyncCursor();
}

// Columns from the cursor to 79 move right (the old column 80 is lost);
// the column advances without wrapping and the visible cursor stays.
void Emulator::InsertChar(uint8_t ch) {
  const int row = cursorRow_;
  const int col = cursorCol_;
  const auto attr = static_cast<uint8_t>(textAttribute_);
  if (col <= Cols) {
    for (int c = Cols; c > col; --c) screen_.Put(row, c, screen_.Char(row, c - 1), attr);
    screen_.Put(row, col, ch, attr);
  }
  cursorCol_ = static_cast<int16_t>(std::min(col + 1, PastLastCol));
}

void Emulator::NextLine() {
  if (++cursorRow_ > windowBottom_) {
    cursorRow_ = windowBottom_;
    ScrollWindowUp(windowTop_, windowLeft_, windowBottom_, windowRight_, 1);
  }
}

void Emulator::LineFeed() {
  NextLine();
  SyncCursor();
}

void Emulator::CarriageReturn() {
  cursorCol_ = windowLeft_;
  SyncCursor();
}

void Emulator::Backspace() {
  cursorCol_ = std::max<int16_t>(static_cast<int16_t>(cursorCol_ - 1), windowLeft_);
  SyncCursor();
}

// Stops at columns 9, 17, ... as on the caller's terminal, the last at 80.
void Emulator::Tab() {
  cursorCol_ = static_cast<int16_t>(std::min((cursorCol_ - 1) / 8 * 8 + 9, Cols));
  SyncCursor();
}

// Positions outside the window are ignored.
void Emulator::CursorTo(int row, int col) {
  if (row < windowTop_ || row > windowBottom_ || col < windowLeft_ || col > windowRight_) return;
  cursorRow_ = static_cast<int16_t>(row);
  cursorCol_ = static_cast<int16_t>(col);
  SyncCursor();
}

void Emulator::CursorUpBy(int rows) {
  const int row = cursorRow_ - rows;
  if (row < windowTop_ || row > windowBottom_) return;
  cursorRow_ = static_cast<int16_t>(row);
  SyncCursor();
}

void Emulator::CursorDownBy(int rows) { CursorUpBy(-rows); }

void Emulator::CursorRightBy(int cols) {
  cursorCol_ = static_cast<int16_t>(std::min(cursorCol_ + cols, int{windowRight_}));
  SyncCursor();
}

void Emulator::CursorLeftBy(int cols) {
  cursorCol_ = static_cast<int16_t>(std::max(cursorCol_ - cols, int{windowLeft_}));
  SyncCursor();
}

void Emulator::SaveCursor() {
  savedRow_ = cursorRow_;
  savedCol_ = cursorCol_;
}

void Emulator::RestoreCursor() {
  cursorRow_ = savedRow_;
  cursorCol_ = savedCol_;
  SyncCursor();
}

void Emulator::FormFeed() {
  ClearAndHome();
  insertMode_ = false;
}

void Emulator::ClearAndHome() {
  ClearWindow();
  cursorRow_ = windowTop_;
  cursorCol_ = windowLeft_;
  SyncCursor();
}

void Emulator::ClearWindow() {
  ScrollWindowUp(windowTop_, windowLeft_, windowBottom_, windowRight_, 0);
}

void Emulator::ClearToEndOfLine() {
  FillRect(cursorRow_, cursorCol_, cursorRow_, windowRight_, ' ', static_cast<uint8_t>(textAttribute_));
}

void Emulator::ScrollWindowUp(int top, int left, int bottom, int right, int lines) {
  screen_.ScrollUp(top, left, bottom, right, lines, static_cast<uint8_t>(textAttribute_));
}

void Emulator::ScrollWindowDown(int top, int left, int bottom, int right, int lines) {
  screen_.ScrollDown(top, left, bottom, right, lines, static_cast<uint8_t>(textAttribute_));
}

// Clipped to the screen; an empty rectangle changes nothing.
void Emulator::FillRect(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, Rows);
  right = std::min(right, Cols);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) screen_.Put(row, col, ch, attr);
  }
}

// Cells right of the cursor move left with their attributes.
void Emulator::DeleteChar() {
  const int row = cursorRow_;
  if (cursorCol_ > Cols) return;
  for (int col = cursorCol_; col < Cols; ++col) {
    const uint16_t cell = screen_.Cell(row, col + 1);
    screen_.Put(row, col, static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8));
  }
  screen_.Put(row, Cols, ' ', static_cast<uint8_t>(textAttribute_));
}

void Emulator::SelectGraphicRendition() {
  for (int i = 0; i < paramCount_; ++i) SetAttribute(params_[i]);
}

void Emulator::SetAttribute(int n) {
  if (n < 0 || n >= SgrNumbers) return;
  textAttribute_ = static_cast<int16_t>((textAttribute_ & sgrKeep_[n]) | sgrSet_[n]);
}

// What each SGR number does to the attribute, worked out once for the
// colour table and the display: keep these bits, then set those.
void Emulator::MakeSgrTable() {
  for (int n = 0; n < SgrNumbers; ++n) {
    int keep = 0xFF, set = 0;
    if (n == 0) keep = 0, set = 7;
    else if (n == 1) set = 0x08;
    else if (n == 5) set = 0x80;
    else if (n >= 30 && n <= 37 && !mono_) keep = ~0x07 & 0xFF, set = ansiColourTable_[n - 30];
    else if (n >= 40 && n <= 47 && !mono_) keep = ~0x70 & 0xFF, set = ansiColourTable_[n - 40] << 4;
    sgrKeep_[n] = static_cast<uint8_t>(keep);
    sgrSet_[n] = static_cast<uint8_t>(set);
  }
}

// ^V ^J / ^V ^K: lines, top, left, bottom, right, kept inside the window's
// bottom-right corner.
void Emulator::AvatarScroll(bool up) {
  const int lines = params_[0];
  const int top = std::max<int>(params_[1], 1);
  const int left = std::max<int>(params_[2], 1);
  const int bottom = std::min<int>(params_[3], windowBottom_);
  const int right = std::min<int>(params_[4], windowRight_);
  up ? ScrollWindowUp(top, left, bottom, right, lines) : ScrollWindowDown(top, left, bottom, right, lines);
}

// ^V ^L: attribute, last row, last column; the cursor stays.
void Emulator::AvatarClearArea() {
  textAttribute_ = static_cast<int16_t>(params_[0] & 0x7F);
  FillRect(cursorRow_, cursorCol_, std::min<int>(params_[1], windowBottom_),
           std::min<int>(params_[2], windowRight_), ' ', static_cast<uint8_t>(textAttribute_));
}

// ^V ^M: attribute, character, last row, last column; the fill keeps the
// blink bit, the attribute that stays in force does not.
void Emulator::AvatarFillArea() {
  FillRect(cursorRow_, cursorCol_, std::min<int>(params_[2], windowBottom_),
           std::min<int>(params_[3], windowRight_), static_cast<uint8_t>(params_[1]),
           static_cast<uint8_t>(params_[0]));
  textAttribute_ = static_cast<int16_t>(params_[0] & 0x7F);
}

void Emulator::CursorReport() {
  if (!reply_) return;
  char answer[16];
  int n = std::snprintf(answer, sizeof answer, "\x1B[%02d;%02dR", cursorRow_, cursorCol_);
  reply_(std::string_view(answer, static_cast<size_t>(n)));
}

}  // namespace terminal
