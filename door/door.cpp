#include "door/door.h"

#include <cmath>

#include "door/dropfile.h"
#include "platform/files.h"
#include "text/text.h"

namespace door {

using text::NumberText;
using text::NumericValue;
using text::RoundTo16;
using text::RoundTo32;
using text::SplitLines;
using text::Trim;
using text::TrimLeft;
using text::TrimRight;
using text::UpperAscii;

// The longest idle wait of one key poll, in milliseconds. Every wait ends at
// once on input, a hang-up or a signal, and nothing in the door runs on a
// timer, so a long wait costs no behaviour and saves wake-ups.
constexpr int PollWaitMs = 1000;

std::vector<std::string> SplitWords(std::string_view text) {
  std::string trimmed = Trim(text);
  std::vector<std::string> words(2);  // element 0 unused; one (maybe empty) word
  for (size_t i = 0; i < trimmed.size(); ++i) {
    char c = trimmed[i];
    if (c == ' ') {
      if (i + 1 < trimmed.size() && trimmed[i + 1] != ' ') words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  return words;
}

Door::Door(platform::Platform& platform) : terminal::Output(platform) {}

namespace {
// A switch's number is read from the word's third character on.
int16_t SwitchNumber(const std::string& word) {
  return RoundTo16(NumericValue(word.size() > 2 ? std::string_view(word).substr(2) : ""));
}

}  // namespace

void Door::StartFailure(const std::vector<std::string>& lines) {
  platform_.console.StartFailure(lines);
  EndProgram();
}

void Door::ReadConfig(const std::string& path) {
  auto contents = platform::ReadWholeFile(path);
  if (!contents) StartFailure({path + " cannot be read..."});
  std::vector<std::string> lines = SplitLines(*contents);
  lines.resize(std::max<size_t>(lines.size(), 6));
  info.BbsName = lines[0];
  info.SysopName = lines[1];
  info.DropDir = lines[2];
  std::string type = TrimLeft(lines[3]);
  type = type.substr(0, type.find_first_of(" ,"));
  info.DropType = RoundTo16(NumericValue(type));
  // Optional lines 5 and 6: players exempt from the daily turn limit.
  info.ExemptNames = {lines[4], lines[5]};
}

void Door::DoorStart(std::string_view commandTail) {
  info.Node = 1;
  std::string configName;
  int16_t comPort = 0;
  for (const std::string& word : SplitWords(UpperAscii(TrimLeft(commandTail)))) {
    if (word.empty()) continue;
    if (word == "LOCAL") info.LocalMode = true;
    if (word.find(".CFG") != std::string::npos) configName = Trim(word);
    // -F and -I are read for their own sake: there is no FOSSIL driver and
    // no interrupt line to choose.
    if (word.find("-P") != std::string::npos) comPort = SwitchNumber(word);
    if (word.find("-N") != std::string::npos) info.Node = SwitchNumber(word);
  }
  info.ComPort = comPort;

  if (configName.empty()) StartFailure({"No config file specified..."});
  auto configPath = platform::FindFile(configName);
  if (!configPath) StartFailure({configName + " not found..."});
  ReadConfig(*configPath);

  if (info.LocalMode) {
    info.Security = 100;
    info.TimeLeft = 999;
    info.UserName = info.SysopName;
    info.BaudText = "LOCAL";
    info.ComPort = 0;
    info.GraphicsMode = 1;
    info.Location = "N/A";
    info.DropType = 0;
    std::string error = platform_.console.Open();
    if (!error.empty()) StartFailure({error});
  } else {
    if (!KnownDropType(info.DropType)) {
      StartFailure({*configPath + ": line 4 gives the drop file type " + Trim(NumberText(info.DropType)) +
                    "; it must be 1 to 8 (or start the door with LOCAL)."});
    }
    if (info.DropType == GTUSER && info.ComPort == 0) {
      StartFailure({"Using the GTUSER.BBS door file you must declare what port you are using.",
                    "Example:  VELKO VELKO.CFG -P(port number)"});
    }
    auto dropPath = LocateDropFile(info);
    if (!dropPath) StartFailure({DropFileName(info) + " not found..."});
    std::vector<std::string> warnings;
    if (!ReadDropFile(info, *dropPath, warnings)) StartFailure({*dropPath + " cannot be read..."});
    for (const std::string& w : warnings) platform_.console.Warning(w);
  }

  emulator_.LocalScreenInit();
  emulator_.SetWindow(1, 1, 80, 23);
  if (info.LocalMode) platform_.screen.ShowCursor(false);
  LastActivityTime = LastTickTime = RoundTo32(ClockSeconds());
  ClearScreen();
  platform_.screen.ShowCursor(false);
  if (!info.LocalMode) {
    // Every start that is not local has the caller on its line, whatever
    // port the drop file names.
    // DOOR32.SYS socket mode: the BBS hands over the telnet socket itself.
    if (info.CommType == 2 && info.LineHandle > 0) platform_.line.UseSocket(info.LineHandle);
    platform_.line.OpenPort(3);
    info.LineOpen = true;
    platform_.console.OfferRemote(info.Node);
    emulator_.SetReply([this](std::string_view answer) { platform_.line.Send(answer); });
  }
}

void Door::DoorExit() {
  if (exited_) return;
  exited_ = true;
  if (!info.LocalMode && info.DropType != 0 && !WriteDropFile(info)) {
    platform_.console.Warning(info.DropPath + ": the drop file could not be written back");
  }
  if (info.LineOpen) {
    platform_.line.Flush();
    platform_.line.ClosePort();
    info.LineOpen = false;
    emulator_.SetReply(nullptr);
  }
  SetColor(7, 0);
  platform_.console.Present(platform_.screen);
}

void Door::EndProgram() { throw ProgramEnd{}; }

void Door::ExitClean() {
  DoorExit();
  platform_.console.Clear();
  EndProgram();
}

void Door::FlushAll() {
  if (info.LineOpen) platform_.line.Flush();
  platform_.console.Present(platform_.screen);
}

void Door::Pause(int milliseconds) {
  FlushAll();
  platform_.clock.Sleep(milliseconds);
}

void Door::NoteActivity() { LastActivityTime = RoundTo32(ClockSeconds()); }

float Door::ClockSeconds() {
  platform::TimeOfDay t = platform_.clock.Now();
  float value = static_cast<float>(static_cast<int32_t>(t.hours * 3600 + t.minutes * 60 + t.seconds)) +
                static_cast<float>(t.hundredths / 100.0);
  if (value <= 1.0f) value += 86400;
  return value;
}

std::string Door::GetKey(int16_t& source) {
  platform::TimeOfDay t = platform_.clock.Now();
  int32_t now = RoundTo32(t.hours * 3600 + t.minutes * 60 + t.seconds + t.hundredths / 100.0);
  int32_t elapsed = now - LastTickTime;
  if (elapsed < 0) elapsed += 86400;

  FlushAll();
  platform_.idle.IdleWait(PollWaitMs);

  if (elapsed > 60) {
    MinuteTick();
    LastTickTime = now;
  }
  std::string key = platform_.keyboard.ReadKey();
  if (!key.empty() && SysopKey(key)) key.clear();
  if (!key.empty()) source = 1;
  if (info.LocalMode && platform_.console.Gone()) ExitClean();
  if (info.LineOpen) {
    if (platform_.line.CarrierLost()) ExitClean();
    platform_.line.SetCarrierWatch(true);
    if (key.empty() && platform_.line.ByteWaiting()) {
      key = std::string(1, static_cast<char>(platform_.line.ReadByte()));
      source = 0;
    }
  }
  if (!key.empty()) LastActivityTime = RoundTo32(ClockSeconds());
  return key;
}

std::string Door::WaitKey() {
  int16_t source = 0;
  std::string key;
  while ((key = GetKey(source)).empty()) {
  }
  return key;
}

std::string Door::InputLine(int maxLength, int foreground, int background, std::string_view initialText,
                            std::string_view echoText, std::string_view autoReturn) {
  platform_.screen.ShowCursor(true);
  std::string line;
  if (maxLength >= 1) {
    SetColor(foreground, background);
    line = TrimRight(initialText);
    // An initial text longer than the field is cut to the field.
    if (static_cast<int>(line.size()) > maxLength) line.resize(static_cast<size_t>(maxLength));
    SendRaw(line);
    int rest = maxLength - static_cast<int>(line.size());
    RepeatChar(" ", rest);
    CursorLeft(rest);
  }
  bool autoEnd = UpperAscii(autoReturn) == "Y";
  for (;;) {
    std::string key = WaitKey();
    if (key.size() != 1) continue;
    char c = key[0];
    if (maxLength == 1 && c == ' ') continue;
    // Many terminals send DEL for the backspace key.
    if (c == 8 || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        CursorLeft(1);
        SendRaw(" ");
        CursorLeft(1);
      }
      continue;
    }
    if (c == 13) {
      SetColor(0, 0);
      break;
    }
    if (c == 27) continue;
    if (static_cast<int>(line.size()) >= maxLength) continue;
    SendRaw(echoText.empty() ? std::string_view(&c, 1) : echoText);
    line += c;
    if (static_cast<int>(line.size()) == maxLength && autoEnd) break;
  }
  platform_.screen.ShowCursor(false);
  return line;
}

void Door::MinuteTick() {
  float idle = ClockSeconds() - static_cast<float>(LastActivityTime);
  if (idle < 0) idle += 86400;
  if (idle >= 180.0f) ExitClean();
  info.TimeLeft = static_cast<int16_t>(info.TimeLeft - 1);
  if (info.TimeLeft <= 0) {
    platform_.console.Clear();
    ExitClean();
  }
  DrawStatusLine();
}

namespace {
std::string Fit(std::string_view text, size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

void PadTo(std::string& row, size_t column) {
  if (row.size() < column - 1) row.resize(column - 1, ' ');
}

std::string Digits(long long value) { return std::to_string(value); }
}  // namespace

void Door::DrawStatusLine() {
  std::string top = Fit(info.UserName, 30);
  top += " TL:[" + Digits(info.TimeLeft) + "]";
  PadTo(top, 43);
  top += "SL:[" + Digits(info.Security) + "]";
  PadTo(top, 54);
  top += "NN:[" + Digits(info.Node) + "]";
  PadTo(top, 64);
  top += "BR:[" + info.BaudText + "]";
  std::string bottom = Fit(info.Location, 30) + " [F7-Exit]   [F8-Dos]   [F9-Hangup]   [F10-Chat]";
  top = Fit(top, 80);
  bottom = Fit(bottom, 80);
  for (int col = 1; col <= 80; ++col) {
    platform_.screen.Put(24, col, static_cast<uint8_t>(top[col - 1]), 0x70);
    platform_.screen.Put(25, col, static_cast<uint8_t>(bottom[col - 1]), 0x70);
  }
  emulator_.SyncCursor();
}

}  // namespace door
