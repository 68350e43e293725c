/*
 * Checks the text and address helpers by tables of input and expected result. Blanks are space and
 * tab; CR, LF and NUL count as text. Address parsing is tolerant: ParseAddress turns down foreign
 * characters but reads missing or odd parts as 0, while IsExactAddress accepts only texts that
 * mean what they say. Printable and PrintablePath are tested on bytes that a terminal would act
 * on.
 */
#include <gtest/gtest.h>

#include "message/Address.h"
#include "message/Text.h"

namespace gate {
namespace {

TEST(SplitWord, TheRestBeginsWithTheBlankThatEndsTheWord) {
  struct Case {
    // The fields are std::string because one text holds a NUL, which would end a C string. Leading
    // blanks are skipped, but the blank that ends the word stays in Rest, so nothing after the
    // word is lost.
    std::string text, word, rest;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"\tx y", "x", " y"},
      {"ADDRESS\t2:450/100", "ADDRESS", "\t2:450/100"},
      {"  ADDRESS\t 2:5020/1 ; x  ", "ADDRESS", "\t 2:5020/1 ; x  "},
      {std::string(255, 'a'), std::string(255, 'a'), ""},
      {"a\rb\nc", "a\rb\nc", ""},  // CR, LF and NUL are word characters
      {std::string("a\0b c", 5), std::string("a\0b", 3), " c"},
  };
  for (const Case& c : cases) {
    const WordSplit split = SplitWord(c.text);
    EXPECT_EQ(split.Word, c.word) << c.text;
    EXPECT_EQ(split.Rest, c.rest) << c.text;
  }
  // A line of a settings file: trimmed, then split.
  EXPECT_EQ(SplitWord(TrimView("  NETMAIL /x  ")).Rest, " /x");
}

TEST(TextHelpers, TrimUpperAndTwoDigits) {
  auto TwoDigits = [](uint16_t n) {
    std::string text;
    AppendTwoDigits(n, &text);
    return text;
  };
  EXPECT_EQ(TrimBlanks(" \tJohn\t Smith \t"), "John\t Smith");
  EXPECT_EQ(TrimBlanks(" \t \t"), "");
  EXPECT_EQ(TrimBlanks("\rx\n"), "\rx\n");
  // Only a to z change: the characters next to the letter ranges and the bytes above 0x7F stay.
  EXPECT_EQ(UpperCase("az[`]{\xE4\xFF}AZ"), "AZ[`]{\xE4\xFF}AZ");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(9), "09");
  EXPECT_EQ(TwoDigits(10), "10");
  // Two digits are a minimum; longer numbers are written whole.
  EXPECT_EQ(TwoDigits(100), "100");
  EXPECT_EQ(TwoDigits(2024), "2024");
  EXPECT_EQ(TwoDigits(65535), "65535");
}

TEST(ParseAddress, ReadsTellingTexts) {
  struct Case {
    // Numbers keep their low 16 bits, so 65537 reads as 1, but one past 32 bits reads as 0: the 23
    // nines would give 65535 if they merely wrapped. A part that is not a number reads as 0 too,
    // such as the zone 2/450 in 2/450:1.
    std::string text;
    FidoAddress want;
  } cases[] = {
      {"2:450/100", {2, 450, 100, 0}},
      {"2:450/100.7", {2, 450, 100, 7}},
      {"2:450/100.", {2, 450, 100, 0}},
      {"2:450/.7", {2, 450, 0, 7}},
      {"450/100", {0, 0, 0, 0}},
      {"2:450", {2, 450, 0, 0}},
      {"2:450/1.2.3", {2, 450, 1, 0}},
      {"2:450/1:3", {2, 450, 0, 0}},
      {"2:450//1", {2, 450, 0, 0}},
      {"2::450/1", {2, 0, 1, 0}},
      {"2/450:1", {0, 1, 0, 0}},
      {"::", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"65537:1/1", {1, 1, 1, 0}},
      {"65535:1/1", {65535, 1, 1, 0}},
      {"4294967295:1/1", {65535, 1, 1, 0}},
      {"4294967296:1/1", {0, 1, 1, 0}},
      {"99999999999999999999999:1/1", {0, 1, 1, 0}},
      {"00002:00450/00100.00007", {2, 450, 100, 7}},
      {"1:2/" + std::string(250, '0') + "3", {1, 2, 0, 0}},  // 255 chars: no room for the space
      {"1:2/" + std::string(249, '0') + "3", {1, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    // Start values of 9 show up in the result if a field is left unset.
    FidoAddress a{9, 9, 9, 9};
    EXPECT_TRUE(ParseAddress(c.text, a)) << c.text;
    EXPECT_EQ(a, c.want) << c.text;
  }
}

TEST(ParseAddress, RejectsForeignCharactersAndLeavesTargetAlone) {
  for (const std::string& text : std::vector<std::string>{"2:450/100 ", " 2:450/100", "2:450/100.7 x", "2:450/100@fidonet",
                           "2:5020/1,5", "x", "\t", std::string("2:1/1\0", 6), "2:1/1\r"}) {
    // Four different values show a partial write: 2:450/100@fidonet starts well, yet nothing of it
    // may be stored.
    FidoAddress a{9, 8, 7, 6};
    EXPECT_FALSE(ParseAddress(text, a)) << text;
    EXPECT_EQ(a, (FidoAddress{9, 8, 7, 6})) << text;
  }
}

TEST(ShortText, WritesZoneNetNodeWithoutPoint) {
  EXPECT_EQ(ShortText({2, 450, 100, 7}), "2:450/100");
  EXPECT_EQ(ShortText({0, 0, 0, 0}), "0:0/0");
  EXPECT_EQ(ShortText({65535, 65535, 65535, 65535}), "65535:65535/65535");
}

TEST(Matches, AnUnreadableAddressEqualsNone) {
  // An unreadable address must not pass for 0:0/0.0, or broken text would match an address of
  // zeros.
  EXPECT_FALSE(Matches(std::nullopt, FidoAddress{}));
  EXPECT_TRUE(Matches(FidoAddress{1, 2, 3, 4}, FidoAddress{1, 2, 3, 4}));
  EXPECT_FALSE(Matches(FidoAddress{1, 2, 3, 4}, FidoAddress{1, 2, 3, 0}));
}

TEST(Printable, NothingATerminalActsOnGetsThrough) {
  const struct {
    const char* what;
    std::string in;
    // Bytes are shown as \xNN and a backslash is doubled, so a shown escape cannot be mistaken for
    // text that looks like one. In the CP866 row e0 a8 a2 happens to be a valid UTF-8 sequence and
    // stays in the first form; the other form escapes only 8f, which lies between 0x80 and 0x9f.
    std::string utf8, other;  // as shown in a UTF-8 locale, and in any other
  } cases[] = {
      {"plain text", "Anna Berg", "Anna Berg", "Anna Berg"},
      {"C0 controls and DEL", "a\x1b[2J\r\b\a\x7f\x01", "a\\x1b[2J\\x0d\\x08\\x07\\x7f\\x01",
       "a\\x1b[2J\\x0d\\x08\\x07\\x7f\\x01"},
      {"OSC 52 and a title", "\x1b]52;c;eA==\x07\x1b]0;t\x07", "\\x1b]52;c;eA==\\x07\\x1b]0;t\\x07",
       "\\x1b]52;c;eA==\\x07\\x1b]0;t\\x07"},
      {"a backslash itself", "C:\\NET", "C:\\\\NET", "C:\\\\NET"},
      {"printable UTF-8; elsewhere its 0x82 is an 8-bit control",
       "J\xc3\xbcrgen \xe2\x82\xac", "J\xc3\xbcrgen \xe2\x82\xac", "J\xc3\xbcrgen \xe2\\x82\xac"},
      {"C1 as UTF-8, and CSI and OSC as 8-bit bytes", "\xc2\x9b\x9b\x9d",
       "\\xc2\\x9b\\x9b\\x9d", "\xc2\\x9b\\x9b\\x9d"},
      {"broken and overlong sequences", "\xc3(\xe0\x80\xaf\xed\xa0\x80", "\\xc3(\\xe0\\x80\\xaf\\xed\\xa0\\x80",
       "\xc3(\xe0\\x80\xaf\xed\xa0\\x80"},
      // U+202E and U+2066: in another locale 0x80 and 0x81 are C1 bytes.
      {"the controls of the text's direction; their neighbours stay",
       "a\xe2\x80\xae" "b\xe2\x81\xa6" "c\xe2\x80\xa9\xe2\x81\xaa",
       "a\\xe2\\x80\\xae" "b\\xe2\\x81\\xa6" "c\xe2\x80\xa9\xe2\x81\xaa",
       "a\xe2\\x80\xae" "b\xe2\\x81\xa6" "c\xe2\\x80\xa9\xe2\\x81\xaa"},
      {"CP866 text: what reads as UTF-8 there is shown", "\x8f\xe0\xa8\xa2\xa5\xe2",
       "\\x8f\xe0\xa8\xa2\\xa5\\xe2", "\\x8f\xe0\xa8\xa2\xa5\xe2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(c.in, true), c.utf8) << c.what;
    EXPECT_EQ(Printable(c.in, false), c.other) << c.what;
  }
  // In a path the separator stays.
  EXPECT_EQ(PrintablePath("C:\\NET\\\x1b.MSG", false), "C:\\NET\\\\x1b.MSG");
}

TEST(IsExactAddress, OnlyFormsThatReadAsWritten) {
  const struct {
    const char* text;
    // ParseAddress takes 2:5020/1000. with point 0 and 2:5020/99999 as node 34463, but neither
    // reads as written. Leading zeros do not change the value, so they are accepted.
    bool exact;
  } cases[] = {
      {"2:5020/1000", true},     {"2:5020/1000.7", true},  {"02:05020/01000.00", true},
      {"65535:65535/65535.65535", true},
      {"100/7.1", false},        // no zone: reads as 0:0/0.0
      {"5020/1000", false},      {"2:5020:1000", false},   {"2:5020/99999", false},
      {"2:5020/1000.", false},   {"2:5020/", false},       {":5020/1000", false},
      {"2:5020/1000.7.1", false}, {"", false},             {"2:5020/1000@fidonet", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsExactAddress(c.text), c.exact) << c.text;
}

}  // namespace
}  // namespace gate
