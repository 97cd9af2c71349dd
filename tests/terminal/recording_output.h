#pragma once
// The output path without the door kit, on the fakes: the line is open
// unless a test closes it, and every idle restart and status-line redraw
// is recorded with how much had been sent by then.
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/output.h"
#include "tests/support/fake_platform.h"

namespace terminal_test {

struct ScriptEnd {};  // the keys ran out: the carrier would have dropped

class RecordingOutput : public terminal::Output {
 public:
  explicit RecordingOutput(platform::FakePlatform& fake)
      : Output(fake.screen, fake.speaker, fake.files, &fake.line), fake_(fake) {
    Screen().LocalScreenInit();
    Screen().SetWindow(1, 1, 80, 23);
  }

  // Keys come from the local keyboard first (an empty key is a poll with
  // nothing typed), then from the caller; after that the script is over.
  std::string GetKey(int16_t& source) override {
    ++polls;
    if (!fake_.keyboard.keys.empty()) {
      source = 1;
      return fake_.keyboard.ReadKey();
    }
    if (!fake_.line.ByteWaiting()) throw ScriptEnd{};
    source = 0;
    return std::string(1, static_cast<char>(fake_.line.ReadByte()));
  }

  // The length of each SendRaw, from what the line had at each call.
  std::vector<size_t> Pieces() const {
    std::vector<size_t> pieces;
    for (size_t i = 0; i < activity.size(); ++i) {
      size_t end = i + 1 < activity.size() ? activity[i + 1] : fake_.line.sent.size();
      pieces.push_back(end - activity[i]);
    }
    return pieces;
  }

  bool lineOpen = true;
  int polls = 0;
  std::vector<size_t> activity;       // how much had been sent at each idle restart
  std::vector<size_t> statusDrawnAt;  // how much had been sent at each redraw

 protected:
  void NoteActivity() override { activity.push_back(fake_.line.sent.size()); }
  void DrawStatusLine() override { statusDrawnAt.push_back(fake_.line.sent.size()); }
  bool LineOpen() const override { return lineOpen; }

 private:
  platform::FakePlatform& fake_;
};

}  // namespace terminal_test
