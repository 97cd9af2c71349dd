#pragma once
// The PC speaker: bell and ANSI music.
namespace platform {

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Bell() = 0;
  virtual void Tone(int hertz, int milliseconds) = 0;  // hertz 0 is a rest
};

}  // namespace platform
