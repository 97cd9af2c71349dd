// The box, the ENTER prompt and the screen file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/terminal/recording_output.h"

namespace {

using namespace std::string_literals;
using terminal_test::RecordingOutput;
using terminal_test::ScriptEnd;

// Shared by the box, prompt and file tests. It reads back the local screen, so a test can check
// what was drawn as well as the bytes sent. As out and sent refer to parts of fake, fake has to be
// declared before them.
class WidgetTest : public ::testing::Test {
 protected:
  // One row of the local screen, columns from..to, as characters and as
  // attributes, two hex digits a cell.
  std::string Chars(int row, int from, int to) {
    // The characters are box-drawing bytes above 127; the cast keeps their bit pattern, so they
    // compare equal to the \x escapes in the expected strings.
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(fake.screen.Char(row, c));
    return s;
  }
  std::string Attrs(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) {
      // Room for two digits and the closing zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", fake.screen.Attr(row, c));
      s += hex;
    }
    return s;
  }

  platform::FakePlatform fake;
  RecordingOutput out{fake};
  std::string& sent = fake.line.sent;
};

std::string Csi(const std::string& rest) { return "\x1B["s + rest; }

// DrawBox

TEST_F(WidgetTest, TwoColourBoxBytes) {
  // The arguments are top, left, bottom, right, title, footer, style, frame colour, second colour,
  // background and title colour. In style 1 the top and left edges take the frame colour, the
  // right and bottom edges the second one, with the corners at top right and bottom right in the
  // second and the one at bottom left in the frame's.
  out.DrawBox(2, 3, 4, 8, "ab", "", 1, 9, 1, 0, 14);
  const std::string frame = Csi("1;34;40m"), second = Csi("0;34;40m"), title = Csi("1;33;40m");
  // The colour is set before the move for title and footer, but after it for the rows. An inside
  // row returns to the frame colour before the second one, and that extra sequence is part of the
  // expected bytes. The empty footer still sends its colour and move, and the box ends by going
  // back to black on black.
  EXPECT_EQ(sent,
            frame + Csi("2;3H") + "\xDA\xC4\xC4\xC4\xC4" + second + "\xBF" +  // top edge
                title + Csi("2;5H") + "ab" +                                  // title
                Csi("3;3H") + frame + "\xB3" + Csi("0;30;40m") + "    " + frame + second +
                "\xB3" +                                                      // inside row
                Csi("4;3H") + frame + "\xC0" + second + "\xC4\xC4\xC4\xC4\xD9" +  // bottom
                title + Csi("4;6H") + Csi("0;30;40m"));                       // footer, reset
  EXPECT_EQ(out.LastForeground(), 0);
  EXPECT_EQ(out.LastBackground(), 0);
}

TEST_F(WidgetTest, TwoColourBoxOnScreen) {
  // Background 4 gives the high digit of every attribute: 49 for the frame, 41 for the second
  // colour, 4E for title and footer, 40 for the blanks inside. The footer z belongs at 3 + (6 - 1)
  // / 2 = 5.5, which goes to column 6.
  out.DrawBox(2, 3, 5, 8, "ab", "z", 1, 9, 1, 4, 14);
  EXPECT_EQ(Chars(2, 3, 8), "\xDA\xC4" "ab\xC4\xBF");
  EXPECT_EQ(Chars(3, 3, 8), "\xB3    \xB3");
  EXPECT_EQ(Chars(5, 3, 8), "\xC0\xC4\xC4z\xC4\xD9");
  EXPECT_EQ(Attrs(2, 3, 8), "49494E4E4941");
  EXPECT_EQ(Attrs(4, 3, 8), "494040404041");
  EXPECT_EQ(Attrs(5, 3, 8), "4941414E4141");
}

// In one colour, a box without inside rows has its bottom edge in the
// colour last set, the title's.
TEST_F(WidgetTest, OneColourBoxesWithoutInsideRows) {
  // Styles 2 and 3 differ in their line characters only. Rows 5 and 6 are adjacent, so no inside
  // row sets the frame colour again after the title.
  const struct {
    int style;
    std::string top, bottom;
  } cases[] = {
      {2, "\xDA\xC4x\xC4\xBF", "\xC0\xC4\xC4\xC4\xD9"},
      {3, "\xC9\xCDx\xCD\xBB", "\xC8\xCD\xCD\xCD\xBC"},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    // The second colour, 12, must not show up anywhere in a box of one colour. On background 1 the
    // frame is 16 + 11 = 27 and the title 16 + 14 = 30.
    o.DrawBox(5, 10, 6, 14, "x", "", c.style, 11, 12, 1, 14);
    std::string top, bottom, topAttrs, bottomAttrs;
    for (int col = 10; col <= 14; ++col) {
      top += static_cast<char>(fresh.screen.Char(5, col));
      bottom += static_cast<char>(fresh.screen.Char(6, col));
      topAttrs += std::to_string(fresh.screen.Attr(5, col)) + " ";
      bottomAttrs += std::to_string(fresh.screen.Attr(6, col)) + " ";
    }
    EXPECT_EQ(top, c.top) << "style " << c.style;
    EXPECT_EQ(bottom, c.bottom) << "style " << c.style;
    EXPECT_EQ(topAttrs, "27 27 30 27 27 ") << "style " << c.style;    // 1Bh, title 1Eh
    EXPECT_EQ(bottomAttrs, "30 30 30 30 30 ") << "style " << c.style;  // all 1Eh
  }
}

// The column is left + (width - length) / 2. For 15 to 65 and 14 characters that is 15 + (51 - 14)
// / 2 = 33.5, which goes to 34, while 32.5 goes down to 32. Rounding halves up would give 33 there
// and move the title by one.
TEST_F(WidgetTest, TitleAndFooterColumnsRoundHalvesToEven) {
  const struct {
    int left, right;
    std::string text;
    int column;
  } cases[] = {
      {15, 65, " \xFE Sorry... \xFE ", 34},  // 33.5
      {1, 66, "abc", 32},                     // 32.5
      {1, 80, "abcd", 39},                    // 39 exactly
      {10, 20, "", 16},                       // 15.5, the move is made for no text too
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    o.DrawBox(3, c.left, 9, c.right, c.text, c.text, 2, 7, 7, 0, 15);
    // The move and the text are searched for as one string, so nothing may be sent between them.
    const std::string top = Csi("3;" + std::to_string(c.column) + "H") + c.text;
    const std::string bottom = Csi("9;" + std::to_string(c.column) + "H") + c.text;
    EXPECT_NE(fresh.line.sent.find(top), std::string::npos) << c.text;
    EXPECT_NE(fresh.line.sent.find(bottom), std::string::npos) << c.text;
  }
}

// Title and footer are sent as they are.
TEST_F(WidgetTest, BoxTitleColourCodesAreNotCarriedOut) {
  // All three characters count for the centring: 1 + (20 - 3) / 2 = 9.5 goes to column 10.
  out.DrawBox(1, 1, 3, 20, "|Rx", "", 3, 7, 7, 0, 15);
  EXPECT_NE(sent.find("|Rx"), std::string::npos);
  EXPECT_EQ(Chars(1, 10, 12), "|Rx");
}

TEST_F(WidgetTest, AvatarBoxUsesRepeats) {
  out.SetGraphicsMode(terminal::GraphicsMode::Avatar);
  out.DrawBox(2, 3, 4, 8, "", "", 3, 15, 15, 1, 15);
  // Frame, second and title colour are the same here, so the colour changes only for the blanks
  // inside (0x10) and back (0x1F). The suffix at the end covers the whole joined literal and keeps
  // the closing zero, the attribute of black on black.
  EXPECT_EQ(sent, "\x16\x01\x1F\x16\x08\x02\x03\xC9\x19\xCD\x04\xBB"   // top edge
                  "\x16\x08\x02\x06"                                  // title
                  "\x16\x08\x03\x03\xBA\x16\x01\x10\x19 \x04\x16\x01\x1F\xBA"  // inside
                  "\x16\x08\x04\x03\xC8\x19\xCD\x04\xBC"              // bottom edge
                  "\x16\x08\x04\x06"                                  // footer
                  "\x16\x01\x00"s);
  EXPECT_EQ(Chars(3, 3, 8), "\xBA    \xBA");
}

TEST_F(WidgetTest, DegenerateBoxesDoNotMisbehave) {
  // The title is wider than the box, which would put its column left of the box: 10 + (1 - 10) / 2
  // = 5.5.
  out.DrawBox(5, 10, 5, 10, "long title", "", 1, 7, 8, 0, 15);  // no width, no height
  out.DrawBox(20, 70, 26, 90, "", "", 2, 7, 7, 0, 15);           // runs off the window
  EXPECT_EQ(out.LastForeground(), 0);
  // The window ends at row 23, so a box reaching row 26 must leave the row below the window alone.
  EXPECT_EQ(fake.screen.Char(24, 1), ' ');
}

TEST_F(WidgetTest, PlainTextDrawsNoBoxAndWaitsForNothing) {
  out.SetGraphicsMode(terminal::GraphicsMode::Plain);
  out.DrawBox(1, 1, 5, 20, "title", "footer", 1, 7, 8, 0, 15);
  // None of these keys is Enter, so a prompt that waited would use them up and end in ScriptEnd.
  fake.keyboard.Type("abc");
  out.WaitEnter(" Hit |C[|WENTER|C] ", 15, 0, 23, 30);
  EXPECT_EQ(sent, "");
  EXPECT_TRUE(out.activity.empty());
  EXPECT_EQ(out.polls, 0);
  // The calls return before any colour is set, so the pair is still the starting one although both
  // were given others.
  EXPECT_EQ(out.LastForeground(), 0);
}

// WaitEnter

TEST_F(WidgetTest, WaitEnterPrintsThePromptAndEchoesNothing) {
  // A line feed does not count as Enter; only the carriage return ends the wait, on the third
  // poll.
  fake.line.Type("y\n\r");
  out.WaitEnter(" Hit |C[|WENTER|C] ", 15, 0, 23, 30);
  // The colour codes in the prompt are carried out, and none of the keys typed appears after it.
  EXPECT_EQ(sent, Csi("1;37;40m") + Csi("23;30H") + " Hit " + Csi("1;36;40m") + "[" +
                      Csi("1;37;40m") + "ENTER" + Csi("1;36;40m") + "] ");
  EXPECT_EQ(out.polls, 3);
}

TEST_F(WidgetTest, WaitEnterIgnoresEveryKeyButEnter) {
  // The polls count each key asked for, including an empty poll of the keyboard. The extended key
  // is two bytes, a zero and 13, so the whole key has to be compared: looking at its last byte
  // alone would end the wait one poll early.
  const struct {
    const char* name;
    std::vector<std::string> local;
    std::string remote;
    int polls;
  } cases[] = {
      {"enter from the caller", {}, "ab\x1B\r", 4},
      {"enter from the keyboard", {"", "q", "\x1B", "\r"}, "", 4},
      {"an extended key with scan code 13", {"\0\r"s, "\r"}, "", 2},
      {"keyboard keys, then the caller", {"", "x"}, "\n\r", 4},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    for (const auto& key : c.local) fresh.keyboard.Press(key);
    fresh.line.Type(c.remote);
    // These 9 bytes must still be waiting afterwards: the wait takes nothing beyond the Enter, so
    // keys typed ahead stay for the next reader.
    fresh.line.Type("left over");
    o.WaitEnter("go", 7, 0, 1, 1);
    EXPECT_EQ(o.polls, c.polls) << c.name;
    EXPECT_EQ(fresh.line.input.size(), 9u) << c.name;
  }
}

TEST_F(WidgetTest, WaitEnterWaitsUntilTheProgramEnds) {
  fake.line.Type("no enter here");
  // The wait has no limit of its own. It ends here only because GetKey throws once the typed keys
  // are used up.
  EXPECT_THROW(out.WaitEnter("x", 7, 0, 5, 5), ScriptEnd);
}

// ShowFile

// The screen files are the fake's, in memory.
class ShowFileTest : public WidgetTest {
 protected:
  // Reads a real file from the test data directory, unlike the screen files themselves, which a
  // test adds to the fake under a name of its choice.
  static std::string ReadData(const std::string& name) {
    return testing_support::TempDir::Read(std::string(VELKO_TEST_DATA) + "/screens/" + name);
  }
};

TEST_F(ShowFileTest, NamesAndWhatIsShown) {
  // The name is passed by reference and comes back with .ANS added when it had no dot, even if the
  // file is missing. A dot anywhere, also at the end, leaves it as given.
  const struct {
    const char* name;
    std::string given;
    std::string file;  // the file present in the directory
    std::string after;
    int result;
    std::string shown;
  } cases[] = {
      {"no dot gets .ANS", "TITLE", "TITLE.ANS", "TITLE.ANS", 0, "art"},
      {"a dot keeps the name", "TITLE.TXT", "TITLE.TXT", "TITLE.TXT", 0, "art"},
      {"a trailing dot", "TITLE.", "TITLE.", "TITLE.", 0, "art"},
      {"letter case does not matter", "TITLE", "title.ans", "TITLE.ANS", 0, "art"},
      {"missing", "NOPE", "TITLE.ANS", "NOPE.ANS", -1, ""},
      {"the .ANS is not tried for a dotted name", "TITLE.X", "TITLE.X.ANS", "TITLE.X", -1, ""},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    fresh.files.Add(c.file, "art");
    std::string name = c.given;
    EXPECT_EQ(o.ShowFile(name), c.result) << c.name;
    EXPECT_EQ(name, c.after) << c.name;
    // Exactly one name is asked for, so there is no second try with another ending.
    EXPECT_EQ(fresh.files.asked, std::vector<std::string>{c.after}) << c.name;
    EXPECT_EQ(fresh.line.sent, c.shown) << c.name;
    if (c.result < 0) {
      // A missing file sends nothing at all, not even an empty piece, so the idle time is not
      // restarted.
      EXPECT_TRUE(o.activity.empty()) << c.name;
    }
  }
}

TEST_F(ShowFileTest, SentInPiecesOf32000) {
  // The display ends with the first piece shorter than 32000. A length that is an exact multiple
  // therefore gets an empty piece at the end, and an empty file consists of one such piece.
  const struct {
    size_t length;
    std::vector<size_t> pieces;
  } cases[] = {
      {0, {0}},
      {100, {100}},
      {31999, {31999}},
      {32000, {32000, 0}},
      {64001, {32000, 32000, 1}},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    std::string bytes;
    // The letters repeat every 26 bytes, which does not divide 32000, so a piece sent twice or
    // left out breaks the pattern.
    for (size_t i = 0; i < c.length; ++i) bytes += static_cast<char>('A' + i % 26);
    fresh.files.Add("BIG.ANS", bytes);
    std::string name = "BIG";
    EXPECT_EQ(o.ShowFile(name), 0) << c.length;
    EXPECT_EQ(o.Pieces(), c.pieces) << c.length;
    EXPECT_EQ(fresh.line.sent, bytes) << c.length;
  }
}

// The length is the one the file had when opened; where its bytes stop
// before it, the display ends, the last piece being what could be read.
TEST_F(ShowFileTest, FileCutShortWhileReadEndsTheDisplay) {
  // With 40000 bytes left of 100000, the second piece gets 40000 - 32000 = 8000. With afterReads 0
  // the file is already short when its end is looked up, and only an empty piece goes out. The
  // result is 0 in each case, as the file was found.
  const struct {
    const char* name;
    size_t length, cutTo;
    int afterReads;  // the first is of the end, for a SAUCE record
    std::vector<size_t> pieces;
  } cases[] = {
      {"in the second piece", 100000, 40000, 1, {32000, 8000}},
      {"at the end of the first piece", 64000, 32000, 1, {32000, 0}},
      {"before its end was read: nothing shown", 100, 50, 0, {0}},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    std::string bytes;
    for (size_t i = 0; i < c.length; ++i) bytes += static_cast<char>('A' + i % 26);
    fresh.files.Add("CUT.ANS", bytes);
    fresh.files.CutShort("CUT.ANS", c.cutTo, c.afterReads);
    std::string name = "CUT";
    EXPECT_EQ(o.ShowFile(name), 0) << c.name;
    EXPECT_EQ(o.Pieces(), c.pieces) << c.name;
    size_t shown = 0;
    for (size_t piece : c.pieces) shown += piece;
    EXPECT_EQ(fresh.line.sent, bytes.substr(0, shown)) << c.name;
  }
}

// A sequence cut between two pieces is still understood locally.
TEST_F(ShowFileTest, SequenceAcrossPiecesIsDrawn) {
  // 31998 carriage returns and the first two bytes of the sequence fill the first piece, so the
  // second starts at "1;31mX". The returns leave the cursor at 1,1, where the X must appear in
  // bright red, 8 + 4 = 0x0C.
  fake.files.Add("CUT.ANS", std::string(31998, '\r') + "\x1B[1;31mX");
  std::string name = "CUT";
  out.ShowFile(name);
  EXPECT_EQ(fake.screen.Char(1, 1), 'X');
  EXPECT_EQ(fake.screen.Attr(1, 1), 0x0C);
}

// The SAUCE record: 128 bytes at the end starting "SAUCE00", the comment
// line count at byte 104, a "COMNT" block of 64-byte lines before it, and
// a ^Z before them.
std::string Sauce(int comments, const std::string& id = "SAUCE00") {
  std::string record = id + std::string(128 - id.size(), ' ');
  // The count is one raw byte, not digits, so 255 is the largest.
  record[104] = static_cast<char>(comments);
  return record;
}
std::string Comments(int lines) { return "COMNT" + std::string(64 * lines, 'c'); }

TEST_F(ShowFileTest, SauceRecordIsNotSent) {
  const std::string art = "\x1B[1;33mART\r\n";
  // A record is cut off only if it is the last 128 bytes and its counted comments are really
  // there; otherwise the whole file is sent, ^Z included. A count of 2 calls for 5 + 2 * 64 = 133
  // bytes before the record, but the file with one comment has only 12 + 69 = 81.
  const struct {
    const char* name;
    std::string file;
    std::string shown;
  } cases[] = {
      {"record with ^Z", art + "\x1A" + Sauce(0), art},
      {"record without ^Z", art + Sauce(0), art},
      {"record with one comment", art + "\x1A" + Comments(1) + Sauce(1), art},
      {"record with three comments", art + "\x1A" + Comments(3) + Sauce(3), art},
      {"only a record", Sauce(0), ""},
      {"only ^Z and a record", "\x1A" + Sauce(0), ""},
      {"one ^Z only is taken", art + "\x1A\x1A" + Sauce(0), art + "\x1A"},
      {"no record: ^Z is sent", art + "\x1A", art + "\x1A"},
      {"another version", art + "\x1A" + Sauce(0, "SAUCE01"), art + "\x1A" + Sauce(0, "SAUCE01")},
      {"record not at the very end", art + Sauce(0) + "x", art + Sauce(0) + "x"},
      {"too short for a record", "SAUCE00", "SAUCE00"},
      {"comments counted but missing", art + "\x1A" + Sauce(2), art + "\x1A" + Sauce(2)},
      {"fewer comments than counted", art + Comments(1) + Sauce(2), art + Comments(1) + Sauce(2)},
      {"count larger than the file", Sauce(255), Sauce(255)},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    fresh.files.Add("ART.ANS", c.file);
    std::string name = "ART";
    EXPECT_EQ(o.ShowFile(name), 0) << c.name;
    EXPECT_EQ(fresh.line.sent, c.shown) << c.name;
  }
}

TEST_F(ShowFileTest, SampleScreens) {
  const std::string sample = ReadData("sample.ans");
  const std::string sauced = ReadData("SAUCED.ANS");
  ASSERT_FALSE(sample.empty());
  // The second sample is the first one followed by a ^Z, one comment line (5 + 64 = 69) and the
  // record.
  ASSERT_EQ(sauced.size(), sample.size() + 1 + 69 + 128);
  EXPECT_EQ(sauced.substr(0, sample.size()), sample);

  fake.files.Add("SAMPLE.ANS", sample);
  fake.files.Add("SAUCED.ANS", sauced);
  // The loop copies each name, because the list's own elements are const and ShowFile needs one it
  // can change.
  for (std::string name : {"SAMPLE", "SAUCED"}) EXPECT_EQ(out.ShowFile(name), 0) << name;
  // Both files come out the same, which shows that ^Z, comment and record were all held back.
  EXPECT_EQ(sent, sample + sample);
  // The art's own colours reach the screen; the remembered pair is untouched.
  EXPECT_EQ(fake.screen.Attr(1, 1), 0x1E);
  EXPECT_EQ(out.LastForeground(), 0);
}

}  // namespace
