#pragma once
// The calls in progress: each call keeps a small file, VELKO.N<node>, in
// the game's directory while it lasts, and holds a lock on it. The file says
// who is on the node; the lock says the door is still there, so a file left
// by a door that was killed is known for what it is and ignored.
//
// A sysop's tool tells from these files which players are in a call right
// now: it must not change a record that a call will write back.
#include <string>
#include <vector>

#include "platform/storage/record_file.h"
#include "platform/time/clock.h"

namespace records {

// One call, as its door last published it.
struct NodeEntry {
  int node = 0;
  std::string caller;   // the caller's name as the drop file gave it
  int minutesLeft = 0;  // counted down from when the door last wrote it
  double bank = 0;      // the player's bank at the door's last turn
  std::string file;     // the node file's name
};

class NodeFile {
 public:
  // The clock dates each publish, so that a reader can count the minutes
  // since.
  explicit NodeFile(platform::Clock& clock) : clock_(clock) {}
  ~NodeFile() = default;
  NodeFile(const NodeFile&) = delete;
  NodeFile& operator=(const NodeFile&) = delete;

  // Writes the node file anew: a new file under an unguessable name,
  // locked, then renamed into place, so a reader sees the old contents or
  // the new, and the name never points at an unlocked file while the call
  // lasts. A publish that fails leaves the earlier file (if any) in place
  // and says why: the call goes on without it, unseen by the sysop's tools.
  platform::FileStatus Publish(int node, const std::string& caller, int minutesLeft, double bank);
  // Removes the file (if it is still this call's) and lets go of the lock.
  void Remove();
  bool Published() const { return file_.Held(); }
  const std::string& Name() const { return name_; }

 private:
  platform::Clock& clock_;
  platform::HeldFile file_;
  std::string name_;
};

// The calls in progress in the current directory, by node number, their
// minutes counted down to the clock's time. Node files whose door is gone
// are left out.
std::vector<NodeEntry> LiveNodes(platform::Clock& clock);

}  // namespace records
