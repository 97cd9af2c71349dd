#pragma once
// A TCP connection to a port of this machine: how a BBS that listens for
// its door (ENiGMA½'s socket doors) hands over the caller.
#include <string>

namespace platform {

// A connected socket to 127.0.0.1 on port, or -1 with the reason in error.
int ConnectLoopbackSocket(int port, std::string& error);

}  // namespace platform
