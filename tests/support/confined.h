#pragma once
// A program confined as a hardened systemd service runs it: in a mount
// namespace of its own where the whole file system is read-only but a few
// directories (ProtectSystem=strict with ReadWritePaths=), with no new
// privileges (NoNewPrivileges=) and, for one that stays root, a capability
// bounding set of a few (CapabilityBoundingSet=). Only root can make it:
// tests skip where the machine refuses it.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Confinement {
  std::vector<std::string> writable;  // directories, by absolute path
  // The capabilities (CAP_* numbers) root keeps past its next exec; none:
  // all of them (a switch to another user drops them anyway).
  std::optional<std::vector<int>> capabilities;
};

// For Launch::inChild: confines the child so; 0, or the exit status that
// names the step that failed.
std::function<int()> Confine(const Confinement& confinement);

// Runs body in a child confined so, as uid with gid its only group: body's
// return, 110 or more when the child could not be confined or switched, -1
// when it did not end by itself.
int RunConfined(const Confinement& confinement, uid_t uid, gid_t gid, const std::function<int()>& body);

// Why this machine cannot confine a child so (not root, mount namespaces
// refused, no recursive read-only mounts), or empty when it can.
std::string ConfinementRefused();

}  // namespace testing_support
