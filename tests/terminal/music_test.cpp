/*
 * Checks how a string in the note language becomes a list of pitch and duration pairs, and how
 * those pairs reach a speaker. A table feeds MusicTones one string per row and compares the whole
 * list, silences included, which appear as pitch 0. PlayMusic is then run against a fake speaker
 * that records the tones it is given.
 */
#include "terminal/music.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

namespace terminal {
namespace {

// At the default T120 a quarter note lasts 500 ms, 7/8 of it sounded.
const std::vector<MusicTone> QuarterA4 = {{880, 438}, {0, 62}};

// Notes are numbered from 1 at the lowest C, twelve to an octave, so N46 is the tenth note of
// octave 3 (3 * 12 + 10), the same 440 Hz as O3A.
TEST(MusicTones, ReadsTheNoteLanguage) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<MusicTone> tones;
  } cases[] = {
      {"default note", "A", QuarterA4},
      {"lower case", "a", QuarterA4},
      {"blanks and unknown letters are skipped", " Z a ;", QuarterA4},
      {"octave 3 holds A 440", "O3A", {{440, 438}, {0, 62}}},
      {"middle C starts octave 3", "MLO3C", {{262, 500}}},
      {"the lowest and highest C", "MLO0CO6B", {{33, 500}, {3951, 500}}},
      {"sharp with # and +", "MLO3C#C+", {{277, 500}, {277, 500}}},
      {"flat", "MLO3B-", {{466, 500}}},
      {"own length", "MLA8", {{880, 250}}},
      {"default length", "MLL2AA16", {{880, 1000}, {880, 125}}},
      {"a dot adds half", "MLA4.", {{880, 750}}},
      {"two dots", "MLA4..", {{880, 1125}}},
      {"tempo", "MLT60A", {{880, 1000}}},
      {"staccato", "MSA", {{880, 375}, {0, 125}}},
      {"legato then normal", "MLAMNA", {{880, 500}, {880, 438}, {0, 62}}},
      {"foreground and background change nothing", "MFMBA", QuarterA4},
      {"up and down an octave", "ML>A<<A", {{1760, 500}, {440, 500}}},
      {"octave steps stop at 0 and 6", "MLO6>AO0<A", {{3520, 500}, {55, 500}}},
      {"pause", "P4", {{0, 500}}},
      {"pause takes the default length and dots", "L8P.", {{0, 375}}},
      {"note number", "MLN46", {{440, 500}}},
      {"note number 0 is a rest", "N0", {{0, 500}}},
      {"note number past 84 is skipped", "N85A", QuarterA4},
      {"out-of-range settings are kept out", "O7L65T31T256L0A", QuarterA4},
      {"a length out of range takes the default", "MLA65", {{880, 500}}},
      {"a huge number saturates", "T99999999999999999999A", QuarterA4},
      {"empty", "", {}},
      {"a lone M reads on", "MA", QuarterA4},
  };
  for (const Case& c : cases) EXPECT_EQ(MusicTones(c.text), c.tones) << c.name;
}

TEST(MusicTones, TempoBoundsAreInclusive) {
  // A quarter note lasts 60000 / 32 = 1875 ms.
  EXPECT_EQ(MusicTones("MLT32A"), (std::vector<MusicTone>{{880, 1875}}));
  // 60000 / 255 is 235.3, given as 235 ms.
  EXPECT_EQ(MusicTones("MLT255A"), (std::vector<MusicTone>{{880, 235}}));
}

TEST(PlayMusic, SendsEachToneToTheSpeaker) {
  platform::FakeSpeaker speaker;
  // ML sounds the full length, so two notes make two tones with no silence between them.
  PlayMusic("MLO3CE", speaker);
  EXPECT_EQ(speaker.tones, (std::vector<std::pair<int, int>>{{262, 500}, {330, 500}}));
  EXPECT_EQ(speaker.bells, 0);
}

}  // namespace
}  // namespace terminal
