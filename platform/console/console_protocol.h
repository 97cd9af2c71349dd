#pragma once
// What the door and the sysop console (velko-console) say to each other
// over the node's Unix socket. Every message is a frame:
//
//   offset  width  field
//   0       1      type (a letter, below)
//   1       2      payload length, little-endian, at most MaxPayload
//   3       n      payload
//
// Longer texts (a full redraw) go as several frames of the same type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

enum class ConsoleMessage : char {
  // Door to console.
  Attached = 'A',  // the console is the node's now; payload "node N"
  Refused = 'R',   // payload the reason; the door hangs up after it
  Screen = 'S',    // terminal bytes, to be written as they are
  Shell = 'H',     // run the sysop's shell, answer ShellOver when it ends
  // Console to door.
  Keys = 'K',       // raw bytes of the sysop's terminal
  ShellOver = 'E',  // the shell has ended
  Redraw = 'W',     // the terminal lost its picture: draw everything again
  Detach = 'D',     // the sysop leaves; the call goes on
};

constexpr size_t ConsoleFrameHeader = 3;
constexpr size_t MaxPayload = 16384;

struct ConsoleFrame {
  ConsoleMessage type{};
  std::string payload;
};

// Appends the frames of a message to out.
void AppendFrames(std::string& out, ConsoleMessage type, std::string_view payload);
std::string EncodeFrames(ConsoleMessage type, std::string_view payload);

// Takes the first whole frame off the front of buffer.
enum class FrameResult { Frame, Incomplete, Bad };
FrameResult TakeFrame(std::string& buffer, ConsoleFrame& frame);

// The node's socket in the working directory.
std::string ConsoleSocketName(int node);
// The key that detaches the console (Ctrl+]).
constexpr char DetachKey = 0x1D;

// Only the door's own user and root may reach the console: it can open a
// shell.
bool PeerAllowed(uid_t peer, uid_t self);
// The user id of the process at the other end of a Unix socket.
std::optional<uid_t> PeerUid(int fd);

}  // namespace platform
