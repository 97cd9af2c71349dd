#include "door/door.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "door/dropfile.h"
#include "platform/storage/files.h"
#include "platform/storage/record_file.h"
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

namespace {

// The seconds in a day: a time of day behind an earlier one has passed midnight.
constexpr int32_t DaySeconds = 86400;
// How far a stored time may be ahead of the clock: a stored time is the
// clock rounded to the nearest second, so up to half a second. A reading
// further behind than this means that midnight has passed.
constexpr double ClockSlackSeconds = 5.0;
// The tick is due once the rounded time is more than 60 seconds past
// LastTickTime, half a second before the 61st; the wait for it ends this
// long after.
constexpr int32_t TickDueHundredths = 6050;
constexpr int TickMarginMs = 20;

constexpr int32_t DayHundredths = DaySeconds * 100;

// The seconds from one time of day to a later one, the day added across
// midnight. A later time that reads a little behind (a stored time rounded
// up) comes out a little below 0, which the callers take as no time.
double SecondsBetween(double earlier, double later) {
  double seconds = later - earlier;
  if (seconds < -ClockSlackSeconds) seconds += DaySeconds;
  return seconds;
}

// The same in hundredths of a second.
int32_t HundredthsBetween(int32_t earlier, int32_t later) {
  int32_t hundredths = later - earlier;
  if (hundredths < -static_cast<int32_t>(ClockSlackSeconds * 100)) hundredths += DayHundredths;
  return hundredths;
}

// A time in hundredths to the nearest whole second, a half going to the
// even one.
int32_t RoundedSeconds(int32_t hundredths) {
  int32_t whole = hundredths / 100;
  int32_t rest = hundredths % 100;
  if (rest > 50 || (rest == 50 && whole % 2 != 0)) ++whole;
  return whole;
}

// ClockSeconds() at that time, rounded as LastActivityTime stores it: in
// the first second after midnight the day is added.
int32_t StoredTime(int32_t hundredths) {
  return RoundedSeconds(hundredths) + (hundredths <= 100 ? DaySeconds : 0);
}

}  // namespace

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

Door::Door(platform::Platform& platform)
    : terminal::Output(platform.screen, platform.speaker, platform.files, &platform.line), platform_(platform) {
  // A screen file that is there but refused (a link of another user's) is
  // shown as missing, and the sysop is told why.
  platform.files.TellRefusalsTo([this](const std::string& why) { LogError(why); });
}

Door::~Door() { platform_.files.TellRefusalsTo(nullptr); }

namespace {
// A switch's number is read from the word's third character on.
int16_t SwitchNumber(const std::string& word) {
  return RoundTo16(NumericValue(word.size() > 2 ? std::string_view(word).substr(2) : ""));
}

// The -S switch: only a word that is "-S" and digits, nothing else, so a
// path such as /BBS/MY-STUFF/VELKO.CFG never turns it on. The port as
// written (capped, so that a long run of digits stays out of range), or -1
// when the word is not the switch.
int32_t ServerPortSwitch(const std::string& word) {
  if (word.size() < 3 || word.compare(0, 2, "-S") != 0) return -1;
  int32_t port = 0;
  for (size_t i = 2; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return -1;
    port = std::min<int32_t>(port * 10 + (word[i] - '0'), 1000000);
  }
  return port;
}

constexpr int32_t HighestPort = 65535;  // a TCP port number
// The largest configuration read: four lines and two names, so a runaway
// file must not exhaust memory.
constexpr size_t MaxConfigBytes = 64 * 1024 * 1024;
constexpr char RawSwitch[] = "-RAW";    // no telnet layer on the caller's line

}  // namespace

// Who called and how, as the drop file gives it.
void Door::TraceCaller() {
  const char* mode = info.GraphicsMode == terminal::GraphicsMode::Ansi     ? "ANSI"
                     : info.GraphicsMode == terminal::GraphicsMode::Avatar ? "AVATAR"
                                                                           : "plain text";
  Trace("the caller: " + info.UserName + " of " + info.Location + ", node " + Trim(NumberText(info.Node)) + ", " +
        mode + " at " + info.BaudText + ", " + Trim(NumberText(info.TimeLeft)) + " minutes left, security " +
        Trim(NumberText(info.Security)));
}

void Door::StartFailure(const std::vector<std::string>& lines) {
  platform_.console.StartFailure(lines);
  std::string reason;
  for (const std::string& line : lines) reason += (reason.empty() ? "" : " ") + line;
  LogError(reason);
  EndProgram();
}

// One line: the date and time, the node, the reason.
void Door::LogError(const std::string& reason) {
  platform_.console.Log(platform::DateTimeText(platform_.clock) + " node " + std::to_string(info.Node) + ": " + reason);
}

void Door::Trace(const std::string& decision) {
  if (!info.Trace) return;
  if (std::optional<std::string> line = trace_.Take(decision)) LogError(*line);
}

void Door::Warn(const std::string& text) {
  if (info.LocalMode) {
    platform_.console.Warning("velko: " + text);
  } else {
    LogError(text);
  }
}

std::string Door::ReadConfig(const std::string& name) {
  std::optional<std::string> contents;
  std::string path;
  platform::FileStatus read = platform::ReadFoundFile(name, MaxConfigBytes, contents, &path);
  if (read && !contents) StartFailure({name + " not found..."});
  // A link of another user's is named with the reason, for the sysop.
  if (read.failed == platform::LinkRefused) StartFailure({read.file + ": " + read.Reason() + "..."});
  if (!contents || contents->size() > MaxConfigBytes) StartFailure({path + " cannot be read..."});
  std::vector<std::string> lines = SplitLines(*contents);
  lines.resize(std::max<size_t>(lines.size(), 7));
  info.BbsName = lines[0];
  info.SysopName = lines[1];
  info.DropDir = lines[2];
  std::string type = TrimLeft(lines[3]);
  type = type.substr(0, type.find_first_of(" ,"));
  info.DropType = RoundTo16(NumericValue(type));
  // Optional lines 5 and 6: players exempt from the daily turn limit.
  info.ExemptNames = {lines[4], lines[5]};
  // Optional line 7: the sysop's trace, for a start that goes wrong.
  info.Trace = UpperAscii(Trim(lines[6])) == "TRACE";
  Trace(path + ": the configuration, drop-file type " + Trim(NumberText(info.DropType)) +
        (info.DropDir.empty() ? " in the working directory" : " in " + info.DropDir));
  return path;
}

void Door::DoorStart(std::string_view commandTail) {
  const StartWords words = ReadCommandLine(commandTail);
  if (info.LocalMode) {
    StartLocal();
  } else {
    StartRemote(words);
  }
  StartScreen();
  if (!info.LocalMode) OpenCallerLine(words);
}

// The switches, then the configuration file they name.
Door::StartWords Door::ReadCommandLine(std::string_view commandTail) {
  info.Node = 1;
  StartWords words;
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
    if (ServerPortSwitch(word) >= 0) words.server = word;
    // A whole word, like -S: no path or name that holds "-RAW" turns it on.
    if (word == RawSwitch) words.raw = true;
  }
  info.ComPort = comPort;
  platform_.console.SetRemote(!info.LocalMode);

  if (configName.empty()) StartFailure({"No config file specified..."});
  words.configPath = ReadConfig(configName);
  Trace(std::string("the command line: ") + (info.LocalMode ? "LOCAL, " : "") + "node " + Trim(NumberText(info.Node)) +
        (comPort != 0 ? ", port " + Trim(NumberText(comPort)) : "") + (words.server.empty() ? "" : ", " + words.server) +
        (words.raw ? ", " + std::string(RawSwitch) : ""));
  return words;
}

// The sysop plays on the console: no drop file, no line.
void Door::StartLocal() {
  info.Security = 100;
  info.TimeLeft = 999;
  info.UserName = info.SysopName;
  info.BaudText = "LOCAL";
  info.ComPort = 0;
  info.GraphicsMode = terminal::GraphicsMode::Ansi;
  info.Location = "N/A";
  info.DropType = 0;
  std::string error = platform_.console.Open();
  if (!error.empty()) StartFailure({error});
  Trace("local mode: " + info.UserName + " plays on this terminal; no drop file");
}

// The caller as the drop file gives him, and the -S connection.
void Door::StartRemote(const StartWords& words) {
  if (!KnownDropType(info.DropType)) {
    StartFailure({words.configPath + ": line 4 gives the drop file type " + Trim(NumberText(info.DropType)) +
                  "; it must be 1 to 8 (or start the door with LOCAL)."});
  }
  if (info.DropType == GTUSER && info.ComPort == 0) {
    StartFailure({"Using the GTUSER.BBS door file you must declare what port you are using.",
                  "Example:  VELKO VELKO.CFG -P(port number)"});
  }
  auto dropPath = LocateDropFile(info);
  if (!dropPath) StartFailure({DropFileName(info) + " not found..."});
  Trace(DropFileName(info) + ": the drop file, found as " + *dropPath);
  std::vector<std::string> warnings;
  if (platform::FileStatus read = ReadDropFile(info, *dropPath, warnings); !read) {
    // A link of another user's is named with the reason, for the sysop.
    if (read.failed == platform::LinkRefused) StartFailure({read.file + ": " + read.Reason() + "..."});
    StartFailure({*dropPath + " cannot be read..."});
  }
  for (const std::string& w : warnings) Warn(w);
  TraceCaller();
  platform_.line.SetRaw(words.raw);
  if (!words.server.empty()) ConnectToServer(words.server);
}

// The local screen is cleared before the line opens: the caller's first
// bytes are the game's own.
void Door::StartScreen() {
  SetGraphicsMode(info.GraphicsMode);  // every byte from here on is in the caller's terminal type
  emulator_.LocalScreenInit();
  emulator_.SetWindow(1, 1, 80, 23);
  if (info.LocalMode) platform_.screen.ShowCursor(false);
  LastActivityTime = LastTickTime = RoundTo32(ClockSeconds());
  ClearScreen();
  platform_.screen.ShowCursor(false);
}

// Every start that is not local has the caller on its line, whatever port
// the drop file names.
void Door::OpenCallerLine(const StartWords& words) {
  // DOOR32.SYS socket mode: the BBS hands over the telnet socket itself
  // (unless -S has connected the line already).
  const bool socket = words.server.empty() && info.CommType == 2 && info.LineHandle > 0;
  if (socket) platform_.line.UseSocket(info.LineHandle);
  Trace(std::string("the caller's line: ") +
        (socket                  ? "the DOOR32.SYS socket " + std::to_string(info.LineHandle)
         : words.server.empty() ? std::string("standard input and output")
                                : "the connection to 127.0.0.1 (" + words.server + ")") +
        (words.raw ? " (-RAW: no telnet on it)" : ""));
  platform_.line.OpenPort(3);
  info.LineOpen = true;
  consoleToOffer_ = true;
  emulator_.SetReply([this](std::string_view answer) { platform_.line.Send(answer); });
}

// -S: the BBS listens on a port of this machine and the caller is the
// connection the door makes, whatever the drop file says of the line.
void Door::ConnectToServer(const std::string& word) {
  const int32_t port = ServerPortSwitch(word);
  if (port < 1 || port > HighestPort) {
    StartFailure({word + ": the port must be 1 to " + std::to_string(HighestPort) + "..."});
  }
  std::string error = platform_.line.ConnectLoopback(port);
  if (!error.empty()) {
    StartFailure({"Cannot connect to 127.0.0.1:" + std::to_string(port) + " (" + word + "): " + error + "..."});
  }
}

void Door::DoorExit() {
  if (exited_) return;
  exited_ = true;
  if (!info.LocalMode && info.DropType != 0) {
    platform::FileStatus written = WriteDropFile(info);
    if (!written) Warn(written.file + ": the drop file could not be written back: " + written.Reason());
  }
  SendHeldEchoes();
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
  RunCallEnd();
  platform_.console.Clear();
  EndProgram();
}

void Door::RunCallEnd() {
  std::function<void()> end = std::move(CallEnd);
  CallEnd = nullptr;
  if (!end) return;
  try {
    end();
  } catch (const std::exception& e) {
    LogError(std::string(e.what()) + "; the end of the call goes on");
  }
}

void Door::FlushAll() {
  SendHeldEchoes();
  clockReuses_ = 0;
  if (info.LineOpen) platform_.line.Flush();
  if (consoleToOffer_) OfferConsole();
  platform_.console.Present(platform_.screen);
}

void Door::OfferConsole() {
  consoleToOffer_ = false;
  std::string error = platform_.console.OfferRemote(info.Node);
  if (!error.empty()) Warn(error);
}

void Door::Pause(int milliseconds) {
  FlushAll();
  // A sysop console that attaches meanwhile is shown the screen at once.
  platform_.idle.Pause(milliseconds, [this] { platform_.console.Present(platform_.screen); });
}

void Door::NoteActivity() { LastActivityTime = StoredTime(Hundredths()); }

float Door::ClockSeconds() {
  int32_t now = platform_.clock.DayHundredths();
  float value = static_cast<float>(now / 100) + static_cast<float>((now % 100) / 100.0);
  if (value <= 1.0f) value += 86400;
  return value;
}

int32_t Door::Hundredths() {
  if (clockReuses_ > 0) {
    --clockReuses_;
    return clockReading_;
  }
  return platform_.clock.DayHundredths();
}

int32_t Door::SecondsSinceTick(int32_t now) const {
  return std::max(HundredthsBetween(LastTickTime * 100, now * 100) / 100, 0);
}

int Door::MsUntilTick(int32_t now) const {
  if (SecondsSinceTick(RoundedSeconds(now)) > 60) return 0;
  int32_t wait = TickDueHundredths - HundredthsBetween(LastTickTime * 100, now);
  return std::max(wait, 0) * 10 + TickMarginMs;
}

std::string Door::GetKey(int16_t& source) {
  std::string key;
  Poll(source, -1, key);
  return key;
}

std::string Door::GetKeyFor(int16_t& source, char wanted) {
  std::string key;
  Poll(source, static_cast<unsigned char>(wanted), key);
  return key;
}

// The wait comes first and the time is read after it, so the tick is taken
// in the poll that ends the wait for it. A wait that did not wait leaves
// the reading before it good: a poll of waiting keys reads the clock once.
// Output goes out only at a poll that may wait: the echoes of keys that
// are waiting already leave together, in one write, once they are taken;
// with input there, the wait would end at once and is not begun.
void Door::Poll(int16_t& source, int wanted, std::string& key) {
  if (burstPolls_ > 0 && wanted < 0) {
    SetBurst(burstPolls_ - 1);
    if (BurstKey(source, key)) return;
  }
  SetBurst(0);
  SendHeldEchoes();
  const bool waiting = platform_.idle.InputWaiting();
  if (!waiting) FlushAll();
  const bool fresh = clockReuses_ == 0;
  int32_t time = Hundredths();
  if (waiting && fresh) {
    clockReading_ = time;
    clockReuses_ = ClockReuse;
  }
  if (!waiting && platform_.idle.IdleWait(MsUntilTick(time))) time = Hundredths();

  if (SecondsSinceTick(RoundedSeconds(time)) > 60) {
    MinuteTick();
    LastTickTime = RoundedSeconds(time);
    clockReuses_ = 0;
    time = Hundredths();
  }
  platform_.keyboard.TakeKey(key);
  if (!key.empty() && SysopKey(key)) {
    key.clear();
    clockReuses_ = 0;
    time = Hundredths();
  }
  if (!key.empty()) source = 1;
  if (info.LocalMode && platform_.console.Gone()) ExitClean();
  if (info.LineOpen) {
    if (platform_.line.CarrierLost()) ExitClean();
    platform_.line.SetCarrierWatch(true);
    // Bytes that end nothing are keys received all the same.
    bool dropped = key.empty() && wanted >= 0 && platform_.line.DropUntil(static_cast<unsigned char>(wanted)) > 0;
    if (dropped) LastActivityTime = StoredTime(time);
    if (key.empty() && platform_.line.ByteWaiting()) {
      key.assign(1, static_cast<char>(platform_.line.ReadByte()));
      source = 0;
    }
  }
  if (key.empty()) return;
  LastActivityTime = StoredTime(time);
  if (waiting && wanted < 0) {
    SetBurst(BurstPolls);
    burstTime_ = time;
    burstFromKeyboard_ = source == 1;
  }
}

// A poll of a burst: true when it has done the poll's work (taken the
// next key of the burst's source, or let a sysop key act), false when the
// source has run dry and a whole poll must look.
bool Door::BurstKey(int16_t& source, std::string& key) {
  if (!burstFromKeyboard_) {
    int byte = BurstByte();
    if (byte < 0) return false;
    key.assign(1, static_cast<char>(byte));
    source = 0;
    return true;
  }
  platform_.keyboard.TakeKey(key);
  if (key.empty()) return false;
  if (key.size() == 2 && (SendHeldEchoes(), SysopKey(key))) {
    key.clear();
    SetBurst(0);
    clockReuses_ = 0;
    return true;
  }
  source = 1;
  LastActivityTime = StoredTime(burstTime_);
  return true;
}

// The caller's next byte of a burst, -1 when they have run out.
int Door::BurstByte() {
  int byte = platform_.line.TakeReceived();
  if (byte >= 0) LastActivityTime = StoredTime(burstTime_);
  return byte;
}

std::string Door::WaitKey() {
  int16_t source = 0;
  std::string key;
  do {
    Poll(source, -1, key);
  } while (key.empty());
  return key;
}

// WaitKey for the waits that take only keys of one character (line input,
// the chat): its byte, the others passed over; a burst of the caller's
// bytes needs no key text made for each.
int Door::WaitChar(int16_t& source) {
  for (;;) {
    if (burstPolls_ > 0) {
      SetBurst(burstPolls_ - 1);
      int c = burstFromKeyboard_ ? platform_.keyboard.TakeChar() : BurstByte();
      if (c >= 0) {
        source = burstFromKeyboard_ ? 1 : 0;
        if (burstFromKeyboard_) LastActivityTime = StoredTime(burstTime_);
        return c;
      }
      // Run dry, or an extended key next: this poll is Poll's, which takes
      // that key (a sysop key acts there) or looks as a whole poll does.
      SetBurst(burstPolls_ + 1);
    }
    Poll(source, -1, charKey_);
    if (charKey_.size() == 1) return static_cast<unsigned char>(charKey_[0]);
  }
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
  const std::string rubout = RuboutText();
  int16_t source = 0;
  for (;;) {
    const char c = static_cast<char>(WaitChar(source));
    if (maxLength == 1 && c == ' ') continue;
    // Telnet pads a line end with NUL; it is never a character of a line.
    if (c == 0) continue;
    // Many terminals send DEL for the backspace key.
    if (c == 8 || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        Echo(rubout, false);
      }
      continue;
    }
    if (c == 13) {
      SetColor(0, 0);
      break;
    }
    if (c == 27) continue;
    if (static_cast<int>(line.size()) >= maxLength) continue;
    Echo(echoText.empty() ? std::string_view(&c, 1) : echoText, false);
    line += c;
    if (static_cast<int>(line.size()) == maxLength && autoEnd) break;
  }
  SendHeldEchoes();
  platform_.screen.ShowCursor(false);
  return line;
}

void Door::MinuteTick() {
  // The last activity may be stored up to half a second ahead of the clock.
  double idle = std::max(SecondsBetween(LastActivityTime, ClockSeconds()), 0.0);
  if (idle >= 180.0) ExitClean();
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
