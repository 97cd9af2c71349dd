#pragma once
// The user this process runs as, asked of the system once: the checks of
// the shared files ask it of every file they look at.
#include <sys/types.h>

namespace platform {

uid_t OwnUser();
// For the one change of user (BecomeOwnerOf): asked again after it.
void ForgetOwnUser();

}  // namespace platform
