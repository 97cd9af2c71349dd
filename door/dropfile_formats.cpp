// The drop-file formats: one reader and one writer each, and the table that
// ties a drop-file type to its file name and kind.
#include <array>

#include "door/dropfile.h"
#include "door/dropfile_format.h"
#include "text/text.h"

namespace door::drop {

using text::RoundTo16;
using text::TrimRight;
using text::UpperAscii;

namespace {

using terminal::GraphicsMode;

// DORINFO, CHAIN.TXT and DOOR32.SYS give the mode as a number: 0 plain
// text, 1 ANSI, 2 AVATAR; any other number is plain text.
GraphicsMode ModeOfNumber(int16_t number) {
  switch (number) {
    case 1: return GraphicsMode::Ansi;
    case 2: return GraphicsMode::Avatar;
    default: return GraphicsMode::Plain;
  }
}

int16_t NumberOfMode(GraphicsMode mode) {
  switch (mode) {
    case GraphicsMode::Ansi: return 1;
    case GraphicsMode::Avatar: return 2;
    case GraphicsMode::Plain: break;
  }
  return 0;
}

// The number goes back as it was read while it still gives the mode in
// force, so a BBS that wrote 3 finds its 3 again.
std::string ModeNumberLine(const std::string& asRead, GraphicsMode mode) {
  int16_t number = Number16(asRead);
  // With 3 held and Ansi now in force, ModeOfNumber(3) is Plain and differs, so the line becomes
  // 1.
  return NumberLine(ModeOfNumber(number) == mode ? number : NumberOfMode(mode));
}

// DORINFOn.DEF
void ReadDorinfo(Lines& lines, DoorInfo& info) {
  const std::string& port = lines[4];
  // The port is the line's last character, whatever stands before it.
  info.ComPort = Number16(CharAt(port, port.size()));  // COM2 gives 2
  const std::string& speed = lines[5];
  info.BaudText = speed.substr(0, speed.find(' '));  // no blank: the whole line
  info.UserName = lines[7] + " " + lines[8];
  info.Location = lines[9];
  info.GraphicsMode = ModeOfNumber(Number16(lines[10]));
  info.Security = Number32(lines[11]);
  info.TimeLeft = Number16(lines[12]);
}

// Lines that are not set here go back as they were read, the name and the port among them.
void WriteDorinfo(Lines& lines, const DoorInfo& info) {
  lines.Set(10, ModeNumberLine(lines[10], info.GraphicsMode));
  lines.Set(11, NumberLine(info.Security));
  lines.Set(12, NumberLine(info.TimeLeft));
}

// DOOR.SYS
void ReadDoorSys(Lines& lines, DoorInfo& info) {
  // In "COM1:" the digit is the fourth character.
  info.ComPort = Number16(CharAt(lines[1], 4));
  // The file's node replaces the one info held. DOOR.SYS has no '*' in its name, so the file name
  // does not change with it.
  info.Node = Number16(lines[4]);
  info.BaudText = lines[5];
  info.UserName = lines[10];
  info.Location = lines[11];
  info.Security = Number32(lines[15]);
  info.TimeLeft = Number16(lines[19]);
  info.GraphicsMode = lines[20] == "GR" ? GraphicsMode::Ansi : GraphicsMode::Plain;
}

void WriteDoorSys(Lines& lines, const DoorInfo& info) {
  lines.Set(15, NumberLine(info.Security));
  lines.Set(19, NumberLine(info.TimeLeft));
  // The line knows two values only, so Avatar also goes back as GR, which a later read takes as
  // ANSI.
  lines.Set(20, info.GraphicsMode != GraphicsMode::Plain ? "GR" : "NG");
}

// CALLINFO.BBS
void ReadCallinfo(Lines& lines, DoorInfo& info) {
  info.UserName = lines[1];
  info.BaudText = lines[2];
  info.Location = lines[3];
  info.Security = Number32(lines[4]);
  info.TimeLeft = Number16(lines[5]);
  info.GraphicsMode = lines[6] == "COLOR" ? GraphicsMode::Ansi : GraphicsMode::Plain;
  if (lines[28] == "LOCAL") {
    info.ComPort = 0;
    return;
  }
  const std::string& port = lines[29];
  // Both spellings are taken: "COM2:" gives its fourth character and a lone "2" gives itself.
  info.ComPort = Number16(port.size() > 1 ? CharAt(port, 4) : std::string_view(port));
}

void WriteCallinfo(Lines& lines, const DoorInfo& info) {
  lines.Set(4, NumberLine(info.Security));
  lines.Set(5, NumberLine(info.TimeLeft));
  lines.Set(6, info.GraphicsMode != GraphicsMode::Plain ? "COLOR" : "MONO");
}

// CHAIN.TXT: the time left is held in seconds.
void ReadChainTxt(Lines& lines, DoorInfo& info) {
  info.Location = "N/A";
  info.UserName = lines[3];
  info.Security = Number32(lines[11]);
  info.GraphicsMode = ModeOfNumber(Number16(lines[14]));
  // The seconds are read in 32 bits because 999 minutes are 59940 seconds, more than 16 bits hold.
  // The division drops a started minute: 3599 seconds give 59.
  info.TimeLeft = RoundTo16(Number32(lines[16]) / 60);
  info.BaudText = lines[20];
  info.ComPort = Number16(lines[21]);
}

void WriteChainTxt(Lines& lines, const DoorInfo& info) {
  lines.Set(11, NumberLine(info.Security));
  lines.Set(14, ModeNumberLine(lines[14], info.GraphicsMode));
  // The seconds dropped by the read do not come back: 3599 was read as 59 minutes and, if
  // unchanged, returns as 3540.
  lines.Set(16, NumberLine(int64_t{info.TimeLeft} * 60));
}

// PCBOARD.SYS, by its record's elements.
void ReadPcboard(Lines& lines, DoorInfo& info) {
  // Security and location are not taken from the record, so fixed values replace whatever info
  // held.
  info.Security = 0;
  info.Location = "N/A";
  const std::string& graphics = lines[7];
  // Here the default is ANSI, while the other readers fall back to plain text; a missing field is
  // empty and so gives ANSI as well.
  info.GraphicsMode = (graphics == "N" || graphics == "7") ? GraphicsMode::Plain : GraphicsMode::Ansi;
  info.BaudText = TrimRight(lines[9]);
  info.UserName = lines[25];
  info.TimeLeft = Number16(lines[26]);
  const std::string& node = lines[27];
  // The node is the byte's value and not a digit: a byte of 49, the character "1", means node 49.
  // The cast keeps bytes from 128 up positive where char is signed.
  info.Node = node.empty() ? 0 : static_cast<uint8_t>(node[0]);
  info.ComPort = Number16(lines[32]);
}

// The element is decimal text, which SavePcbRecord turns back into two bytes: 999 becomes E7h 03h.
// The other elements still hold what was read.
void WritePcboard(Lines& lines, const DoorInfo& info) { lines.Set(26, NumberLine(info.TimeLeft)); }

// GTUSER.BBS, by the words of its line; the port comes only from -P.
void ReadGtuser(Lines& words, DoorInfo& info) {
  info.Security = 0;
  info.Location = "N/A";
  info.UserName = words[2] + " " + words[3];
  const std::string& mode = words[6];
  const std::string& speed = words[5];
  // The word LOCAL counts in either letter case and replaces the speed; otherwise the speed ends
  // at the first comma, so "19200,N,8,1" gives 19200.
  info.BaudText = UpperAscii(mode) != "LOCAL" ? speed.substr(0, speed.find(',')) : "LOCAL";
  info.GraphicsMode = mode == "ANSI" ? GraphicsMode::Ansi : GraphicsMode::Plain;
  info.TimeLeft = Number16(words[8]);
}

void WriteGtuser(Lines& words, const DoorInfo& info) {
  // Only Ansi is written as ANSI; Avatar goes back as ASCII, unlike in DOOR.SYS, where it counts
  // as graphics.
  words.Set(6, info.GraphicsMode == GraphicsMode::Ansi ? "ANSI" : "ASCII");
  words.Set(8, NumberLine(info.TimeLeft));
}

// SFDOORS.DAT
void ReadSfdoors(Lines& lines, DoorInfo& info) {
  info.UserName = lines[2];
  info.BaudText = lines[5];
  info.ComPort = Number16(lines[6]);
  info.TimeLeft = Number16(lines[7]);
  info.GraphicsMode = lines[10] == "TRUE" ? GraphicsMode::Ansi : GraphicsMode::Plain;
  info.Security = Number32(lines[11]);
  info.Node = Number16(lines[24]);
  info.Location = lines[32];
}

// Name, speed, port and location go back as info holds them at exit, so a change made during the
// run reaches the file. The other writers leave those lines as read.
void WriteSfdoors(Lines& lines, const DoorInfo& info) {
  lines.Set(2, info.UserName);
  lines.Set(5, info.BaudText);
  lines.Set(6, NumberLine(info.ComPort));
  lines.Set(7, NumberLine(info.TimeLeft));
  lines.Set(10, info.GraphicsMode == GraphicsMode::Ansi ? "TRUE" : "FALSE");
  lines.Set(11, NumberLine(info.Security));
  lines.Set(32, info.Location);
}

// DOOR32.SYS emulation: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 maximum; RIP and
// maximum are shown as ANSI, anything else as plain text.
bool AnsiAbove(int16_t emulation) { return emulation == 3 || emulation == 4; }

void ReadDoor32(Lines& lines, DoorInfo& info) {
  info.CommType = Number16(lines[1]);
  info.LineHandle = Number32(lines[2]);
  info.BaudText = lines[3];
  info.UserName = lines[7];
  info.Security = Number32(lines[8]);
  info.TimeLeft = Number16(lines[9]);
  int16_t emulation = Number16(lines[10]);
  // The test for 3 and 4 has to come first, since ModeOfNumber would make both plain text.
  info.GraphicsMode = AnsiAbove(emulation) ? GraphicsMode::Ansi : ModeOfNumber(emulation);
  info.Node = Number16(lines[11]);
  info.Location = "N/A";
}

void WriteDoor32(Lines& lines, const DoorInfo& info) {
  lines.Set(8, NumberLine(info.Security));
  lines.Set(9, NumberLine(info.TimeLeft));
  // A 3 or 4 stays while the mode is still Ansi; once it is Plain, the 3 becomes 0. Numbers above
  // 4 are not kept as ModeNumberLine would keep them: a 7 read as plain text goes back as 0.
  if (!(AnsiAbove(Number16(lines[10])) && info.GraphicsMode == GraphicsMode::Ansi)) {
    lines.Set(10, NumberLine(NumberOfMode(info.GraphicsMode)));
  }
}

// KnownDropType accepts exactly the types listed here. Their order does not matter, as FindFormat
// compares the type of each row, but a type must not appear twice because the first match wins.
constexpr std::array<Format, 8> Formats{{
    {DORINFO, "DORINFO*.DEF", Kind::TextLines, ReadDorinfo, WriteDorinfo},
    {DOORSYS, "DOOR.SYS", Kind::TextLines, ReadDoorSys, WriteDoorSys},
    {CALLINFO, "CALLINFO.BBS", Kind::TextLines, ReadCallinfo, WriteCallinfo},
    {CHAINTXT, "CHAIN.TXT", Kind::TextLines, ReadChainTxt, WriteChainTxt},
    {PCBOARD, "PCBOARD.SYS", Kind::PcbRecord, ReadPcboard, WritePcboard},
    {GTUSER, "GTUSER.BBS", Kind::Words, ReadGtuser, WriteGtuser},
    {SFDOORS, "SFDOORS.DAT", Kind::TextLines, ReadSfdoors, WriteSfdoors},
    {DOOR32, "DOOR32.SYS", Kind::TextLines, ReadDoor32, WriteDoor32},
}};

}  // namespace

// The pointer leads into the constant table and stays valid for the whole run. Type 0, a local
// start, has no row and gives null, which the callers must check before using the format.
const Format* FindFormat(int16_t type) {
  for (const Format& format : Formats) {
    if (format.type == type) return &format;
  }
  return nullptr;
}

}  // namespace door::drop
