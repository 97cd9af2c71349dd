#pragma once
// A program started by root for a door directory (a service of the
// system's) that does its work as the door's user: the owner of a file in
// that directory that only its owner may read.
#include <string>

namespace platform {

// When this process runs as root, takes the user and groups of the owner
// of the plain file name in the working directory (which must have no
// other name: a hard link to another's file is no proof of anything), and
// keeps them for good. Does nothing for another user. Empty, or why not.
std::string BecomeOwnerOf(const std::string& name);

}  // namespace platform
