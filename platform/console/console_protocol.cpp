/*
 * Splits messages into length-prefixed frames and takes them back off a receive buffer, and reads
 * the user id behind a connected socket for the access check.
 */
#include "platform/console/console_protocol.h"

#include <sys/socket.h>

namespace platform {

void AppendFrames(std::string& out, ConsoleMessage type, std::string_view payload) {
  // The body runs once even for an empty payload, so a bare message still gets its header; 20000
  // bytes become frames of 16384 and 3616, the latter's length sent as 0x20 0x0E.
  do {
    std::string_view part = payload.substr(0, MaxPayload);
    payload.remove_prefix(part.size());
    out += static_cast<char>(type);
    out += static_cast<char>(part.size() & 0xFF);
    out += static_cast<char>(part.size() >> 8);
    out.append(part);
  } while (!payload.empty());
}

std::string EncodeFrames(ConsoleMessage type, std::string_view payload) {
  std::string out;
  AppendFrames(out, type, payload);
  return out;
}

FrameResult TakeFrame(std::string& buffer, ConsoleFrame& frame) {
  if (buffer.size() < ConsoleFrameHeader) return FrameResult::Incomplete;
  size_t length = static_cast<unsigned char>(buffer[1]) | (static_cast<unsigned char>(buffer[2]) << 8);
  // Judged from the header alone, before waiting for a payload; Bad and Incomplete both leave the
  // buffer untouched.
  if (length > MaxPayload) return FrameResult::Bad;
  if (buffer.size() < ConsoleFrameHeader + length) return FrameResult::Incomplete;
  // Unknown letters pass through here, so the receiver must handle them.
  frame.type = static_cast<ConsoleMessage>(buffer[0]);
  frame.payload.assign(buffer, ConsoleFrameHeader, length);
  buffer.erase(0, ConsoleFrameHeader + length);
  return FrameResult::Frame;
}

std::string ConsoleSocketName(int node) { return "velko-node" + std::to_string(node) + ".sock"; }

bool PeerAllowed(uid_t peer, uid_t self) { return peer == self || peer == 0; }

std::optional<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
}

}  // namespace platform
