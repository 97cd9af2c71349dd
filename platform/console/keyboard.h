#pragma once
// The local keyboard (local mode, or the sysop console).
#include <string>

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Empty for no key, one character for an ordinary key, the byte 0 and a
  // PC scan code for an extended key. Never waits.
  virtual std::string ReadKey() = 0;
  // ReadKey into key, which a flood's polls use over and over.
  virtual void TakeKey(std::string& key) { key = ReadKey(); }
  // The next key when it is an ordinary one, as its byte; -1 (the key left
  // for ReadKey) when it is extended or there is none. A keyboard that
  // cannot tell answers -1 always.
  virtual int TakeChar() { return -1; }
};

}  // namespace platform
