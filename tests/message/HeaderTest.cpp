/*
 * Checks the raw layout of a message header, that is, 16-bit words stored low byte first at fixed
 * byte offsets, and the text read out of fixed-size fields.
 */
#include <gtest/gtest.h>

#include "message/MessageHeader.h"

namespace gate {
namespace {

TEST(MessageHeader, WordsAreLowByteFirstAtTheirOffsets) {
  MessageHeader h;
  // 0x1234 must be stored as 0x34, 0x12 at bytes 174 and 175, whatever the byte order of the
  // machine.
  h.SetWord(header::destNet, 0x1234);
  h.SetWord(header::attribute, 0xA001);
  EXPECT_EQ(h.Bytes[174], 0x34);
  EXPECT_EQ(h.Bytes[175], 0x12);
  EXPECT_EQ(h.Bytes[186], 0x01);
  EXPECT_EQ(h.Bytes[187], 0xA0);
  EXPECT_EQ(h.Word(header::attribute), 0xA001);
  EXPECT_EQ(h.Word(header::destNet), 0x1234);
  static_assert(header::destNode == 166 && header::origNode == 168 && header::origNet == 172 &&
                header::fill == 176 && header::attribute == 186 && kHeaderSize == 190);
}

// 36 bytes of 'A' without a NUL give 35 characters. A field that begins with a NUL is empty,
// whatever bytes follow it.
TEST(FieldText, StopsAtFirstNulAndNeverTakesTheLastByte) {
  struct Case {
    std::string field;
    size_t size;
    std::string want;
  } cases[] = {
      {std::string(36, 'A'), 36, std::string(35, 'A')},
      {std::string(72, 'S'), 72, std::string(71, 'S')},
      {std::string("\0Anna", 5) + std::string(31, 'x'), 36, ""},
      {std::string("Anna\0Berg", 9) + std::string(27, '\0'), 36, "Anna"},
      {std::string(35, 'B') + '\0', 36, std::string(35, 'B')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldText(reinterpret_cast<const uint8_t*>(c.field.data()), c.size), c.want);
  }
}

}  // namespace
}  // namespace gate
