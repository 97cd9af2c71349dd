/*
 * Plays queued input back and moves time by arithmetic, so code that waits runs through at once in
 * a test. Line bytes and keys leave their queues from the front; the idle wait looks at both
 * queues before it lets time pass, and puts a timed arrival on the line when the clock reaches it.
 * Sleeps, pauses and waits all end in Advance, which moves the time of day and the running total
 * together.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>

namespace platform {

void FakeLine::OpenPort(int flowControl) {
  open = true;
  xonXoff = flowControl == 1 || flowControl == 3;
}

bool FakeLine::ByteWaiting() {
  // 17 and 19 are XON and XOFF. They are dropped only at the front of the queue, so one behind
  // other bytes stays until those are read.
  if (xonXoff) {
    while (!input.empty() && (input.front() == 17 || input.front() == 19)) input.pop_front();
  }
  return !input.empty();
}

int FakeLine::ReadByte() {
  // 0 is also what a real zero byte gives; ByteWaiting tells the two apart.
  if (!ByteWaiting()) return 0;
  auto byte = static_cast<unsigned char>(input.front());
  input.pop_front();
  return byte;
}

// The byte looked for stays queued. If it is absent, the whole queue goes and the count is its
// length.
size_t FakeLine::DropUntil(unsigned char byte) {
  size_t dropped = 0;
  while (!input.empty() && static_cast<unsigned char>(input.front()) != byte) {
    input.pop_front();
    ++dropped;
  }
  return dropped;
}

bool FakeLine::CarrierLost() { return hungUp || (dropWhenEmpty && input.empty()); }

void FakeLine::SetDTR(bool raise) {
  if (!raise) hungUp = true;
}

std::string FakeKeyboard::ReadKey() {
  if (keys.empty()) return {};
  std::string key = keys.front();
  keys.pop_front();
  return key;
}

void FakeKeyboard::Type(std::string_view text) {
  for (char c : text) keys.emplace_back(1, c);
}

TimeOfDay FakeClock::Now() {
  int64_t ms = msSinceMidnight % (24 * 3600 * 1000);
  TimeOfDay t;
  t.hours = static_cast<int>(ms / 3600000);
  t.minutes = static_cast<int>(ms / 60000 % 60);
  t.seconds = static_cast<int>(ms / 1000 % 60);
  t.hundredths = static_cast<int>(ms / 10 % 100);
  return t;
}

void FakeClock::Sleep(int milliseconds) {
  sleptMs += milliseconds;
  Advance(milliseconds);
}

void FakeClock::Advance(int64_t milliseconds) {
  msSinceMidnight = (msSinceMidnight + milliseconds) % (24 * 3600 * 1000);
  elapsedMs += milliseconds;
}

void FakeConsole::StartFailure(const std::vector<std::string>& lines) {
  ++clears;
  failure = lines;
}

void FakeIdle::Pause(int milliseconds, const std::function<void()>& present) {
  (void)present;
  clock_.Sleep(milliseconds);
}

bool FakeIdle::IdleWait(int milliseconds) {
  ++waits;
  asked.push_back(milliseconds);
  if (onIdle) onIdle();
  // A dropped carrier ends the wait as a hang-up does.
  if (!line_.input.empty() || !keyboard_.keys.empty() || (line_.open && line_.CarrierLost())) return false;
  // Waiting 500 from elapsed 1000 ends at 1500: an arrival at 1200 moves the clock by 200 and is
  // queued, one at 1600 stays for a later wait. A negative time counts as 0.
  int64_t end = clock_.elapsedMs + std::max(milliseconds, 0);
  if (!arrivals.empty() && arrivals.front().atMs <= end) {
    clock_.Advance(std::max<int64_t>(arrivals.front().atMs - clock_.elapsedMs, 0));
    line_.Type(arrivals.front().bytes);
    arrivals.pop_front();
    return true;
  }
  clock_.Advance(end - clock_.elapsedMs);
  return true;
}

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

class FakeReadFile : public ReadFile {
 public:
  explicit FakeReadFile(const FakeFiles::File& file) : file_(file) {}
  uint64_t Size() const override { return file_.bytes.size(); }
  size_t ReadAt(uint64_t offset, char* buffer, size_t length) override {
    size_t end = file_.bytes.size();
    // The count is compared before it goes up: with cutAfterReads 2, the first two reads see the
    // whole file and the third ends at cutTo.
    if (reads_++ >= file_.cutAfterReads) end = std::min(end, file_.cutTo);
    if (offset >= end) return 0;
    size_t got = std::min(length, end - static_cast<size_t>(offset));
    std::copy_n(file_.bytes.data() + offset, got, buffer);
    return got;
  }

 private:
  FakeFiles::File file_;
  int reads_ = 0;
};

}  // namespace

std::unique_ptr<ReadFile> FakeFiles::OpenRead(const std::string& name) {
  asked.push_back(name);
  // The spelling as given first, as on the disk.
  auto found = files.find(name);
  for (auto it = files.begin(); found == files.end() && it != files.end(); ++it) {
    if (SameIgnoringCase(it->first, name)) found = it;
  }
  if (found == files.end()) return nullptr;
  return std::make_unique<FakeReadFile>(found->second);
}

bool FakeEntropy::Fill(unsigned char* bytes, size_t length) {
  ++fills;
  if (!works) return false;
  std::fill(bytes, bytes + length, byte);
  return true;
}

}  // namespace platform
