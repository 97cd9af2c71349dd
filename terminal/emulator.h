#pragma once
// The local screen's terminal emulator: every byte the caller is sent is
// also drawn here, so the sysop sees what the caller sees. It decides what
// a byte means (ANSI sequences, AVATAR codes, ^Y repeats, ANSI music) and
// calls the text screen's cell operations. It is also the door's memory of
// where the caller's cursor is and which colour is in force.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console/speaker.h"
#include "platform/console/text_screen.h"

namespace terminal {

class Emulator {
 public:
  Emulator(platform::TextScreen& screen, platform::Speaker& speaker);

  void LocalScreenInit(bool monoDisplay = false);
  // Clipped to the 80 x 25 screen; the cursor goes to (top, left).
  void SetWindow(int left, int top, int right, int bottom);
  void LocalEmulate(uint8_t byte);
  // Same result as LocalEmulate of each byte, with a fast path for runs of
  // printable characters.
  void Emulate(std::string_view bytes);
  // Moves the visible cursor to the emulator's cursor (kept on the screen
  // when insert mode has pushed the column past column 80).
  void SyncCursor();

  // Where the answer to a cursor-position request goes; unset in local mode.
  void SetReply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

  int16_t CursorRow() const { return cursorRow_; }
  int16_t CursorCol() const { return cursorCol_; }
  int16_t TextAttribute() const { return textAttribute_; }
  int16_t WindowTop() const { return windowTop_; }
  int16_t WindowLeft() const { return windowLeft_; }
  int16_t WindowBottom() const { return windowBottom_; }
  int16_t WindowRight() const { return windowRight_; }
  int16_t SavedRow() const { return savedRow_; }
  int16_t SavedCol() const { return savedCol_; }
  uint16_t VideoSegment() const { return mono_ ? 0xB000 : 0xB800; }
  bool InsertMode() const { return insertMode_; }
  bool MonoDisplay() const { return mono_; }
  platform::TextScreen& Screen() { return screen_; }
  const platform::TextScreen& Screen() const { return screen_; }

 private:
  // Where the parser is inside a sequence: one state per place, one
  // handler per state.
  enum class State : uint8_t {
    Ground,            // plain text
    Escape,            // ESC seen
    CsiParameters,     // ESC [ seen: ANSI numbers up to the final byte
    AvatarCommand,     // ^V seen: the command byte comes
    AvatarParameters,  // the command's parameter bytes
    RepeatChar,        // ^Y seen: the character comes
    RepeatCount,       // then how many times
    Pattern,           // ^V ^Y and its length seen: the pattern's bytes
    PatternCount,      // then how many times
    Music,             // ANSI music up to byte 14
  };

  static constexpr int MaxParameters = 5;
  static constexpr size_t MusicTextLimit = 4096;  // longer music is consumed, not kept

  // Parser: one handler per state.
  void OnGround(uint8_t byte);
  void OnEscape(uint8_t byte);
  void OnCsiParameter(uint8_t byte);
  void OnAvatarCommand(uint8_t byte);
  void OnAvatarParameter(uint8_t byte);
  void OnRepeatChar(uint8_t byte);
  void OnRepeatCount(uint8_t byte);
  void OnPattern(uint8_t byte);
  void OnPatternCount(uint8_t byte);
  void OnMusic(uint8_t byte);
  const uint8_t* CsiAtOnce(const uint8_t* p, const uint8_t* end);
  void AnsiDigit(uint8_t byte);
  void AnsiFinal(uint8_t byte);
  void RunAvatarCommand();
  void StoreParameter();
  int ParamOr(int number, int fallback) const;

  // Screen model operations.
  void PutChar(uint8_t ch);
  void PutRun(const uint8_t* bytes, size_t count);
  void InsertChar(uint8_t ch);
  void NextLine();
  void LineFeed();
  void CarriageReturn();
  void Backspace();
  void Tab();
  void CursorTo(int row, int col);
  void CursorUpBy(int rows);
  void CursorDownBy(int rows);
  void CursorRightBy(int cols);
  void CursorLeftBy(int cols);
  void SaveCursor();
  void RestoreCursor();
  void FormFeed();
  void ClearAndHome();
  void ClearWindow();
  void ClearToEndOfLine();
  void ScrollWindowUp(int top, int left, int bottom, int right, int lines);
  void ScrollWindowDown(int top, int left, int bottom, int right, int lines);
  void FillRect(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr);
  void DeleteChar();
  void SelectGraphicRendition();
  void SetAttribute(int attribute);
  void AvatarScroll(bool up);
  void AvatarClearArea();
  void AvatarFillArea();
  void StartPattern(int length);
  void PlayMusicText();
  void CursorReport();

  platform::TextScreen& screen_;
  platform::Speaker& speaker_;
  std::function<void(std::string_view)> reply_;

  // Screen model.
  int16_t cursorRow_ = 1, cursorCol_ = 1;
  int16_t windowTop_ = 1, windowLeft_ = 1, windowBottom_ = 25, windowRight_ = 80;
  int16_t savedRow_ = 1, savedCol_ = 1;
  int16_t textAttribute_ = 7;
  std::array<int16_t, 8> ansiColourTable_{0, 4, 2, 6, 1, 5, 3, 7};
  bool mono_ = false;
  // SetAttribute's table of the SGR numbers that change anything (0-47).
  static constexpr int SgrNumbers = 48;
  std::array<uint8_t, SgrNumbers> sgrKeep_{}, sgrSet_{};
  void MakeSgrTable();
  bool insertMode_ = false;

  // Parser state: survives between calls, so a sequence may be split.
  State state_ = State::Ground;
  uint8_t command_ = 0;          // the AVATAR command after ^V
  int16_t expected_ = 0;         // AVATAR parameter bytes still to come
  std::array<int16_t, MaxParameters> params_{};
  int16_t paramCount_ = 0;
  int16_t number_ = 0;           // the ANSI number being read
  bool digitSeen_ = false;
  uint8_t repeatChar_ = 0;       // the character after ^Y
  std::array<uint8_t, 256> pattern_{};
  int16_t patternLength_ = 0;    // pattern bytes so far
  int16_t patternSize_ = 0;      // pattern bytes in all
  std::string music_;
};

}  // namespace terminal
