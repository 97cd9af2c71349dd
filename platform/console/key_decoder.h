#pragma once
// Turns the bytes of the sysop's terminal into PC keys: ordinary keys are
// one character (code page 437), extended keys the byte 0 and a scan code.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

// PC scan codes of the extended keys (after the byte 0).
namespace scan {
constexpr int F1 = 59;         // F1-F10 are 59-68
constexpr int ShiftF1 = 84;    // Shift+F1-F10 are 84-93
constexpr int CtrlF1 = 94;     // Ctrl+F1-F10 are 94-103
constexpr int AltF1 = 104;     // Alt+F1-F10 are 104-113
constexpr int F11 = 133;       // F11, F12 133-134; shifted +2, ctrl +4, alt +6
constexpr int Home = 71;
constexpr int Up = 72;
constexpr int PgUp = 73;
constexpr int Left = 75;
constexpr int Right = 77;
constexpr int End = 79;
constexpr int Down = 80;
constexpr int PgDn = 81;
constexpr int Ins = 82;
constexpr int Del = 83;
constexpr int ShiftTab = 15;
constexpr int CtrlLeft = 115;
constexpr int CtrlRight = 116;
constexpr int CtrlEnd = 117;
constexpr int CtrlPgDn = 118;
constexpr int CtrlHome = 119;
constexpr int CtrlPgUp = 132;
constexpr int CtrlUp = 141;
constexpr int CtrlDown = 145;
constexpr int CtrlIns = 146;
constexpr int CtrlDel = 147;
}  // namespace scan

class KeyDecoder {
 public:
  // An ESC that no sequence follows within this time is the key 27.
  static constexpr int EscWaitMs = 30;
  // Keys waiting beyond this many are not read from their source yet.
  static constexpr size_t QueueLimit = 256;

  // Bytes as they arrived, at the given time (milliseconds, any origin).
  void Feed(std::string_view bytes, int64_t nowMs);
  // The next key, empty for none.
  std::string Next(int64_t nowMs);
  // The next key decoded already when it is one character, as its byte;
  // else -1, the key left where it is.
  int TakeChar() {
    if (keys_.empty() || keys_.front() >= 0x100) return -1;
    int c = keys_.front();
    keys_.pop_front();
    return c;
  }
  // The next key decoded already into key; false (key untouched) for none.
  bool Take(std::string& key) {
    if (keys_.empty()) return false;
    uint16_t code = keys_.front();
    keys_.pop_front();
    if (code < 0x100) {
      key.assign(1, static_cast<char>(code));
    } else {
      key.assign({'\0', static_cast<char>(code & 0xFF)});
    }
    return true;
  }
  // A key can be taken now.
  bool Ready(int64_t nowMs) const;
  // Milliseconds until an unfinished sequence is given up; -1 for none.
  int WaitMs(int64_t nowMs) const;
  size_t Queued() const { return keys_.size(); }
  bool HasKeys() const { return !keys_.empty(); }
  bool Empty() const { return keys_.empty() && pending_.empty(); }  // no key, none coming
  bool Unfinished() const { return !pending_.empty(); }
  void Reset();

 private:
  void Decode(bool timedOut);
  size_t Skip(size_t pos);
  std::string pending_;  // an unfinished sequence
  bool skipping_ = false;  // inside a sequence too long to be a key
  // Each key as a number: a character as its byte, an extended key as 100h
  // and its scan code (a flood of pasted keys queues thousands).
  std::deque<uint16_t> keys_;
  int64_t lastByteMs_ = 0;
};

}  // namespace platform
