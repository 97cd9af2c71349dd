#pragma once
// The sysop's local console: shows the text screen, prints start-up messages.
#include <string>
#include <vector>

#include "platform/console/text_screen.h"

namespace platform {

class Console {
 public:
  virtual ~Console() = default;
  // Local mode: takes over the terminal. Returns an error text when it
  // cannot (a terminal smaller than 80 x 25, say); empty on success.
  virtual std::string Open() = 0;
  virtual void Close() = 0;
  // Draws what changed on the screen since the last call.
  virtual void Present(const TextScreen& screen) = 0;
  // "Clear the local console".
  virtual void Clear() = 0;
  // A remote start: standard input and output are the caller's line (or
  // the BBS's), and standard error may reach the caller too (one terminal
  // for all three streams, or a BBS that relays it), so nothing is written
  // to it; the door logs instead. Told once the command line is read.
  virtual void SetRemote(bool remote) = 0;
  // A bad start: clears the console where it is a terminal, prints the
  // lines on standard error; in a remote start, nothing.
  virtual void StartFailure(const std::vector<std::string>& lines) = 0;
  // Appends one line to the error log, VELKO.LOG in the working directory,
  // made when missing; a log that cannot be written is skipped silently.
  virtual void Log(const std::string& line) = 0;
  // A remote call: offers the local screen and keyboard to a sysop console
  // that may attach during the call. Why it cannot, or an empty text.
  virtual std::string OfferRemote(int node) {
    (void)node;
    return {};
  }
  // Local mode: the sysop's terminal has gone away (end of input, a hang-up
  // or a request to terminate), so the call must end.
  virtual bool Gone() { return false; }
  // A warning on standard error (a short drop file, say); as with a bad
  // start, nothing in a remote start.
  virtual void Warning(const std::string& text) = 0;
};

}  // namespace platform
