#include "platform/console/key_decoder.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/console/cp437.h"

namespace platform {

namespace {

constexpr char Esc = 0x1B;
// A sequence longer than this is not a key: it is dropped.
constexpr size_t MaxSequence = 32;

// The xterm modifier parameter, less one: bit 0 Shift, bit 1 Alt, bit 2 Ctrl.
constexpr int ShiftBit = 1;
constexpr int AltBit = 2;
constexpr int CtrlBit = 4;

// How far the front of the buffer decodes: a whole key (maybe none, for a
// sequence that is no key), or a sequence still arriving.
struct Match {
  bool partial = false;
  size_t length = 0;
  std::string key;
  bool overlong = false;  // the rest of the sequence is to be skipped
};

Match Partial() { return {true, 0, {}, false}; }
Match Done(size_t length, std::string key = {}) { return {false, length, std::move(key), false}; }
std::string Extended(int code) { return std::string(1, '\0') + static_cast<char>(code); }

// A cursor-block key with its modifiers; only Ctrl changes the code.
std::string CursorKey(int code, int mods) {
  if (!(mods & CtrlBit)) return Extended(code);
  switch (code) {
    case scan::Left: return Extended(scan::CtrlLeft);
    case scan::Right: return Extended(scan::CtrlRight);
    case scan::Home: return Extended(scan::CtrlHome);
    case scan::End: return Extended(scan::CtrlEnd);
    case scan::Up: return Extended(scan::CtrlUp);
    case scan::Down: return Extended(scan::CtrlDown);
    case scan::PgUp: return Extended(scan::CtrlPgUp);
    case scan::PgDn: return Extended(scan::CtrlPgDn);
    case scan::Ins: return Extended(scan::CtrlIns);
    case scan::Del: return Extended(scan::CtrlDel);
    default: return Extended(code);
  }
}

// Function key n (1-12) with its modifiers, as the PC numbers them.
std::string FunctionKey(int n, int mods) {
  if (n > 10) {
    int offset = (mods & AltBit) ? 6 : (mods & CtrlBit) ? 4 : (mods & ShiftBit) ? 2 : 0;
    return Extended(scan::F11 + offset + n - 11);
  }
  int base = (mods & AltBit) ? scan::AltF1 : (mods & CtrlBit) ? scan::CtrlF1
           : (mods & ShiftBit) ? scan::ShiftF1 : scan::F1;
  return Extended(base + n - 1);
}

// The VT keys ESC [ n ~ (xterm, VT220, the Linux console, rxvt).
std::string TildeKey(int n, int mods) {
  switch (n) {
    case 1: case 7: return CursorKey(scan::Home, mods);
    case 2: return CursorKey(scan::Ins, mods);
    case 3: return CursorKey(scan::Del, mods);
    case 4: case 8: return CursorKey(scan::End, mods);
    case 5: return CursorKey(scan::PgUp, mods);
    case 6: return CursorKey(scan::PgDn, mods);
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10, mods);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11, mods);
    case 23: case 24: return FunctionKey(n - 12, mods);
    default: return {};
  }
}

// The numbers of a parameter text "1;5"; missing ones are 0.
std::vector<int> Params(std::string_view text) {
  std::vector<int> out(1, 0);
  for (char c : text) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      out.back() = std::min(out.back() * 10 + (c - '0'), 9999);
    }
  }
  return out;
}

// The modifier bits of a parameter list: the second number, or for the old
// single-number forms (ESC O 5 P) the only one.
int Modifiers(const std::vector<int>& p, bool singleIsModifier) {
  int m = p.size() > 1 ? p[1] : singleIsModifier ? p[0] : 0;
  return m > 1 ? m - 1 : 0;
}

// The finals both forms share: the arrows, Home, End and F1-F4.
std::optional<std::string> CommonKey(char final, int mods) {
  switch (final) {
    case 'A': return CursorKey(scan::Up, mods);
    case 'B': return CursorKey(scan::Down, mods);
    case 'C': return CursorKey(scan::Right, mods);
    case 'D': return CursorKey(scan::Left, mods);
    case 'H': return CursorKey(scan::Home, mods);
    case 'F': return CursorKey(scan::End, mods);
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P' + 1, mods);
    default: return std::nullopt;
  }
}

// ESC [ params final.
std::string CsiKey(std::string_view params, char final) {
  std::vector<int> p = Params(params);
  int mods = Modifiers(p, false);
  if (std::optional<std::string> key = CommonKey(final, mods)) return *key;
  switch (final) {
    case 'Z': return Extended(scan::ShiftTab);
    case '~': return TildeKey(p[0], mods);
    case '^': return TildeKey(p[0], CtrlBit);    // rxvt's Ctrl forms
    case '$': return TildeKey(p[0], ShiftBit);   // rxvt's Shift forms
    case 'a': return Extended(scan::Up);         // rxvt's Shift+arrows
    case 'b': return Extended(scan::Down);
    case 'c': return Extended(scan::Right);
    case 'd': return Extended(scan::Left);
    default: return {};
  }
}

// ESC O params final (application cursor and keypad modes).
std::string Ss3Key(std::string_view params, char final) {
  int mods = Modifiers(Params(params), true);
  if (std::optional<std::string> key = CommonKey(final, mods)) return *key;
  switch (final) {
    case 'a': return CursorKey(scan::Up, CtrlBit);  // rxvt's Ctrl+arrows
    case 'b': return CursorKey(scan::Down, CtrlBit);
    case 'c': return CursorKey(scan::Right, CtrlBit);
    case 'd': return CursorKey(scan::Left, CtrlBit);
    case 'M': return "\r";  // keypad Enter
    case 'X': return "=";
    default:
      // The keypad's digits and signs: ESC O j..y are * + , - . / 0-9.
      if (final >= 'j' && final <= 'y') return std::string(1, static_cast<char>(final - 0x40));
      return {};
  }
}

bool IsParam(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F && c != '$'; }
bool IsFinal(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

// ESC [ or ESC O, from the byte after the introducer: parameters, then
// intermediates, then the final byte.
Match MatchSequence(std::string_view buf, bool ss3) {
  size_t i = 2;
  while (i < buf.size() && IsParam(static_cast<unsigned char>(buf[i]))) ++i;
  size_t paramsEnd = i;
  while (i < buf.size() && IsIntermediate(static_cast<unsigned char>(buf[i]))) ++i;
  if (i >= MaxSequence) return {false, i, {}, true};
  if (i == buf.size()) return Partial();
  auto final = static_cast<unsigned char>(buf[i]);
  // Anything else ends the sequence unread and is decoded by itself.
  if (!IsFinal(final)) return Done(i);
  std::string_view params = buf.substr(2, paramsEnd - 2);
  return Done(i + 1, ss3 ? Ss3Key(params, static_cast<char>(final))
                         : CsiKey(params, static_cast<char>(final)));
}

Match MatchEscape(std::string_view buf) {
  if (buf.size() < 2) return Partial();
  if (buf[1] == 'O') return buf.size() < 3 ? Partial() : MatchSequence(buf, true);
  // Alt+key and ESC typed twice: the ESC is a key, the rest is read anew.
  if (buf[1] != '[') return Done(1, "\x1B");
  if (buf.size() < 3) return Partial();
  if (buf[2] == '[') {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (buf.size() < 4) return Partial();
    if (buf[3] >= 'A' && buf[3] <= 'E') return Done(4, FunctionKey(buf[3] - 'A' + 1, 0));
    return Done(3);
  }
  return MatchSequence(buf, false);
}

// A UTF-8 character becomes its code page 437 byte, or nothing.
Match MatchUtf8(std::string_view buf) {
  auto lead = static_cast<unsigned char>(buf[0]);
  size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (n == 0) return Done(1);
  char32_t cp = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if (i == buf.size()) return Partial();
    auto c = static_cast<unsigned char>(buf[i]);
    if ((c & 0xC0) != 0x80) return Done(i);
    cp = (cp << 6) | (c & 0x3F);
  }
  int b = UnicodeToCp437(cp);
  return Done(n, b < 0 ? std::string() : std::string(1, static_cast<char>(b)));
}

Match MatchKey(std::string_view buf) {
  auto c = static_cast<unsigned char>(buf[0]);
  if (c == Esc) return MatchEscape(buf);
  if (c == 127) return Done(1, "\b");  // many terminals send DEL for Backspace
  if (c < 0x80) return Done(1, std::string(1, static_cast<char>(c)));
  return MatchUtf8(buf);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastByteMs_ = nowMs;
  Decode(false);
}

// The rest of an overlong sequence, up to and with its final byte.
size_t KeyDecoder::Skip(size_t pos) {
  while (pos < pending_.size()) {
    auto c = static_cast<unsigned char>(pending_[pos]);
    if (IsParam(c) || IsIntermediate(c)) {
      ++pos;
      continue;
    }
    skipping_ = false;
    return IsFinal(c) ? pos + 1 : pos;
  }
  return pos;
}

void KeyDecoder::Decode(bool timedOut) {
  size_t pos = 0;
  if (skipping_) pos = Skip(pos);
  while (pos < pending_.size() && !skipping_) {
    // A plain character, the most of what is typed or pasted, is its key
    // (DEL the backspace), as MatchKey has it.
    if (auto c = static_cast<unsigned char>(pending_[pos]); c < 0x80 && c != Esc) {
      keys_.push_back(c == 127 ? '\b' : c);
      ++pos;
      continue;
    }
    std::string_view rest = std::string_view(pending_).substr(pos);
    Match m = MatchKey(rest);
    if (m.partial) {
      if (!timedOut) break;
      // Given up: a lone ESC is the key 27; the rest of an unfinished
      // sequence is read as ordinary keys, an unfinished character dropped.
      m = Done(1, rest[0] == Esc ? "\x1B" : "");
    }
    if (m.key.size() == 1) keys_.push_back(static_cast<unsigned char>(m.key[0]));
    if (m.key.size() == 2) keys_.push_back(static_cast<uint16_t>(0x100 | static_cast<unsigned char>(m.key[1])));
    pos += m.length;
    if (m.overlong) {
      skipping_ = true;
      pos = Skip(pos);
    }
    // Only the sequence that was unfinished is given up.
    if (timedOut && rest[0] == Esc) timedOut = false;
  }
  pending_.erase(0, pos);
}

bool KeyDecoder::Ready(int64_t nowMs) const {
  return !keys_.empty() || (!pending_.empty() && nowMs - lastByteMs_ >= EscWaitMs);
}

int KeyDecoder::WaitMs(int64_t nowMs) const {
  if (pending_.empty()) return -1;
  return static_cast<int>(std::clamp<int64_t>(EscWaitMs - (nowMs - lastByteMs_), 0, EscWaitMs));
}

std::string KeyDecoder::Next(int64_t nowMs) {
  if (keys_.empty() && !pending_.empty() && nowMs - lastByteMs_ >= EscWaitMs) Decode(true);
  std::string key;
  Take(key);
  return key;
}


void KeyDecoder::Reset() {
  skipping_ = false;
  pending_.clear();
  keys_.clear();
}

}  // namespace platform
