/*
 * Feeds small message bodies to the scan that finds the INTL, FMPT and TOPT lines, to the filter
 * that drops those lines, and tests BuildKludges, which writes new ones. The scan cases go through
 * the local Scan helper, which compares one whole pass with passes in pieces, so a table row also
 * tests the cuts between Feed calls. Positions count from the start of the message, whose header
 * takes 190 bytes, so the first body byte is at 190.
 */
#include "message/Kludges.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;
using test::ScanKludges;

// The scan of a body, which must come out the same whatever pieces it is
// fed in.
KludgeScan Scan(const Bytes& body) {
  const KludgeScan whole = ScanKludges(body);
  // A piece of 1 puts a cut between all neighbouring bytes; 4096 takes a short body in one Feed.
  // An empty body gets no Feed at all, so Finish must also work on a fresh scanner.
  for (size_t piece : {1, 2, 7, 4096}) {
    KludgeScanner scanner;
    for (size_t at = 0; at < body.size(); at += piece)
      if (!scanner.Feed(std::string_view(body).substr(at, piece))) break;
    // Finish is called whether Feed asked to stop or the body ran out; both ends must give the
    // whole scan's result.
    const KludgeScan pieces = scanner.Finish();
    EXPECT_EQ(pieces.HasIntl, whole.HasIntl) << piece;
    EXPECT_EQ(pieces.IntlText + "|" + pieces.FmptText + "|" + pieces.ToptText,
              whole.IntlText + "|" + whole.FmptText + "|" + whole.ToptText)
        << piece;
    EXPECT_EQ(pieces.Dest, whole.Dest) << piece;
    EXPECT_EQ(pieces.Orig, whole.Orig) << piece;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(pieces.Lines[k].Position, whole.Lines[k].Position) << piece;
      EXPECT_EQ(pieces.Lines[k].Length, whole.Lines[k].Length) << piece;
    }
  }
  return whole;
}

TEST(ScanKludges, WorkedExample) {
  // The literal is broken before FMPT because a hex escape takes all hex digits that follow, and F
  // is one. The INTL after the text line must not replace the first.
  const KludgeScan j = Scan(
      "\x01INTL 2:450/100 2:450/7\r"
      "\r"
      "\x01" "FMPT 3\r"
      "\x01MSGID: 2:450/7 12345678\r"
      "Hello, how are you\r"
      "\x01INTL 9:9/9 9:9/9\r" + Bytes(1, '\0'));
  ASSERT_TRUE(j.HasIntl);
  EXPECT_TRUE(j.Lines[kIntl].Found);
  EXPECT_EQ(j.Lines[kIntl].Position, 190);
  EXPECT_EQ(j.Lines[kIntl].Length, 24);
  EXPECT_EQ(j.IntlText, " 2:450/100 2:450/7");
  EXPECT_TRUE(j.Lines[kFmpt].Found);
  // The INTL line takes 24 bytes with its ^A and CR, and the empty line one more: 190 + 24 + 1 =
  // 215.
  EXPECT_EQ(j.Lines[kFmpt].Position, 215);
  EXPECT_EQ(j.Lines[kFmpt].Length, 8);
  EXPECT_EQ(j.FmptText, " 3");
  EXPECT_FALSE(j.Lines[kTopt].Found);
  EXPECT_EQ(j.Dest, (FidoAddress{2, 450, 100, 0}));
  EXPECT_EQ(j.Orig, (FidoAddress{2, 450, 7, 3}));
}

TEST(ScanKludges, Outcomes) {
  const ReadAddress none;
  struct Case {
    const char* defect;
    Bytes body;
    bool result;
    // A value of none means no readable address, while FidoAddress{} is a 0:0/0.0 that was read,
    // as from a blanks-only INTL. The points come out as if TOPT's text were put behind the
    // address: 3.5 in INTL with TOPT 7 gives 1:2/3.5.7, which reads with point 0, not 5 or 7.
    ReadAddress dest, orig;
  } cases[] = {
      {"empty body", "", false, none, none},
      {"body of a single NUL", Bytes(1, '\0'), false, none, none},
      {"CR LF first: the LF ends the scan", "\r\n\x01INTL 1:1/1 1:1/2\r", false, none, none},
      {"CR LF lines: only the first is seen", "\x01INTL 1:1/1 1:1/2\r\n\x01TOPT 4\r\n", true,
       FidoAddress{1, 1, 1, 0}, FidoAddress{1, 1, 2, 0}},
      {"lower-case keyword", "\x01intl 1:1/1 1:1/2\r", false, none, none},
      {"keyword with a colon", "\x01INTL: 1:1/1 1:1/2\r", false, none, none},
      {"blank before the ^A ends the scan", " \x01INTL 1:1/1 1:1/2\r", false, none, none},
      {"INTL after ordinary text", "Hi\r\x01INTL 1:1/1 1:1/2\r", false, none, none},
      {"INTL without rest", "\x01INTL\r", false, none, none},
      {"INTL not closed before the NUL", Bytes("\x01INTL 1:1/1 1:1/2") + '\0', false, none, none},
      {"blanks-only INTL", "\x01INTL   \r", true, FidoAddress{}, FidoAddress{}},
      {"one address only", "\x01INTL 1:2/3\r", true, FidoAddress{1, 2, 3, 0}, FidoAddress{}},
      {"one address, FMPT: \".5\" reads 0:0/0.0", "\x01INTL 1:2/3\r\x01" "FMPT 5\r", true,
       FidoAddress{1, 2, 3, 0}, FidoAddress{}},
      {"blanks-only TOPT", "\x01INTL 1:2/3 1:2/4\r\x01TOPT  \r", true, FidoAddress{1, 2, 3, 0},
       FidoAddress{1, 2, 4, 0}},
      {"TOPT of two words", "\x01INTL 1:2/3 1:2/4\r\x01TOPT 3 x\r", true, none,
       FidoAddress{1, 2, 4, 0}},
      {"domain after the address", "\x01INTL 1:2/3@fidonet 1:2/4@fidonet\r", true, none, none},
      {"point in INTL, no TOPT", "\x01INTL 1:2/3.5 1:2/4\r", true, FidoAddress{1, 2, 3, 5},
       FidoAddress{1, 2, 4, 0}},
      {"point in INTL and TOPT", "\x01INTL 1:2/3.5 1:2/4\r\x01TOPT 7\r", true,
       FidoAddress{1, 2, 3, 0}, FidoAddress{1, 2, 4, 0}},
      {"TOPT first, other kludges between",
       "\x01TOPT 1\r\x01PID: x\r\x01INTL 1:2/3 1:2/4\r\x01" "FMPT 2\rtext\r", true,
       FidoAddress{1, 2, 3, 1}, FidoAddress{1, 2, 4, 2}},
      {"duplicate INTL: the last counts", "\x01INTL 1:1/1 1:1/1\r\x01INTL 2:2/2 2:2/2\r", true,
       FidoAddress{2, 2, 2, 0}, FidoAddress{2, 2, 2, 0}},
      {"LF inside a kludge line is a byte of it", "\x01INTL 1:1/1 1:1/2\n\r", true,
       FidoAddress{1, 1, 1, 0}, none},
  };
  for (const Case& c : cases) {
    const KludgeScan j = Scan(c.body);
    EXPECT_EQ(j.HasIntl, c.result) << c.defect;
    EXPECT_EQ(j.Dest, c.dest) << c.defect;
    EXPECT_EQ(j.Orig, c.orig) << c.defect;
  }
}

TEST(ScanKludges, RangesCoverWholeLines) {
  // A line of 300 bytes keeps 255 as text but its range covers all of it;
  // a second ^A inside the line does not move the range.
  Bytes longline = "\x01TOPT 4" + Bytes(293, ' ') + "\r";
  const KludgeScan j = Scan("\x01INTL 1:1/1 1:1/1\r\x01PID: a\r\x01INTL 2:2/2 \x01 2:2/2\r" + longline +
                   "\x01" "FMPT 1\rtext\r");
  ASSERT_TRUE(j.HasIntl);
  // The 18 bytes of the first INTL line and the 8 of PID come before the second INTL, which is the
  // one that counts.
  EXPECT_EQ(j.Lines[kIntl].Position, 190 + 18 + 8);
  EXPECT_EQ(j.Lines[kIntl].Length, 20);
  EXPECT_EQ(j.Lines[kTopt].Length, 301);
  EXPECT_EQ(j.ToptText.size(), 250u);  // 255 kept, less the keyword
  EXPECT_EQ(j.Dest, (FidoAddress{2, 2, 2, 4}));
}

TEST(AddressingFilter, DropsTheLinesTheScanFindsAndNothingElse) {
  const struct {
    const char* what;
    // A bare INTL with its CR is dropped here although the scan reports no INTL for it, while
    // INTLX and INT stay. The keyword must be followed by a space, a tab or the CR.
    Bytes body, want;
  } cases[] = {
      {"every duplicate goes, other lines keep their order",
       "\x01INTL 1:1/1 1:1/1\r\x01PID: a\r\x01INTL 2:2/2 \x01 2:2/2\r\x01TOPT 4" + Bytes(293, ' ') +
           "\r\x01" "FMPT 1\rtext\r\x01INTL 5:5/5 5:5/5\r",
       "\x01PID: a\rtext\r\x01INTL 5:5/5 5:5/5\r"},
      {"an empty line stays in the block", "\x01INTL a\r\r\x01TOPT 1\rHi\r", "\rHi\r"},
      {"the bare keyword is a line of its own", "\x01INTL\r\x01INTLX\r\x01INTL\tx\rHi",
       "\x01INTLX\rHi"},
      {"a keyword no CR closes is text", "\x01PID: x\r\x01" "FMPT 9\nx", "\x01PID: x\r\x01" "FMPT 9\nx"},
      {"short lines", "\x01\r\x01I\r\x01INT\r\x01INTL\r", "\x01\r\x01I\r\x01INT\r"},
      {"a blank before the ^A ends the block", " \x01INTL a\r", " \x01INTL a\r"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    // ^A and a four-letter keyword make 5 bytes, and the sixth decides whether the line goes, so
    // 5, 6 and 7 put cuts right around that byte.
    for (size_t piece : {1, 2, 5, 6, 7, 4096}) {
      EXPECT_EQ(test::FilteredInPieces(c.body, piece), c.want) << c.what << ", " << piece << " at a time";
    }
  }
}

TEST(ScanKludges, ReadsPastManyBufferFulls) {
  Bytes body;
  // The 2000 lines make 36890 bytes, so with pieces of 4096 the INTL line starts in the tenth, and
  // its position, 37080, must be counted on across Feed calls.
  for (int i = 0; i < 2000; ++i) body += "\x01PATH: 2:5020/" + std::to_string(i) + "\r";
  const size_t intl_at = 190 + body.size();
  body += "\x01INTL 3:3/3 4:4/4\rHi\r";
  const KludgeScan j = Scan(body);
  ASSERT_TRUE(j.HasIntl);
  EXPECT_EQ(j.Lines[kIntl].Position, static_cast<int64_t>(intl_at));
  EXPECT_EQ(j.Orig, (FidoAddress{4, 4, 4, 0}));
}

TEST(BuildKludges, WritesPointsOnlyWhenNotZero) {
  // The first address is the destination: it leads the INTL line and gives TOPT its point; the
  // second gives FMPT. A zero point leaves an empty string, and the lines come without a CR.
  NewKludges j = BuildKludges({2, 460, 1, 0}, {2, 460, 1, 12});
  EXPECT_EQ(j.IntlLine, "\x01INTL 2:460/1 2:460/1");
  EXPECT_EQ(j.ToptLine, "");
  EXPECT_EQ(j.FmptLine, "\x01" "FMPT 12");
  j = BuildKludges({1, 2, 3, 65535}, {0, 0, 0, 0});
  EXPECT_EQ(j.IntlLine, "\x01INTL 1:2/3 0:0/0");
  EXPECT_EQ(j.ToptLine, "\x01TOPT 65535");
  EXPECT_EQ(j.FmptLine, "");
}

}  // namespace
}  // namespace gate
