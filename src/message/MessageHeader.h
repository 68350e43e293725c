#pragma once
// The FTS-0001 stored-message header: 190 bytes, 16-bit words low byte first.

#include <cstddef>
#include <cstdint>
#include <string>

namespace gate {

constexpr size_t kHeaderSize = 190;

// Field offsets and sizes, named as in FTS-0001.
namespace header {
constexpr size_t fromUserName = 0;    // 36 bytes
constexpr size_t toUserName = 36;     // 36 bytes
constexpr size_t subject = 72;        // 72 bytes
constexpr size_t dateTime = 144;      // 20 bytes
constexpr size_t timesRead = 164;
constexpr size_t destNode = 166;
constexpr size_t origNode = 168;
constexpr size_t cost = 170;
constexpr size_t origNet = 172;
constexpr size_t destNet = 174;
constexpr size_t fill = 176;          // 8 bytes, in FTS-0001 rev. 16 the four words below
constexpr size_t destZone = 176;
constexpr size_t origZone = 178;
constexpr size_t destPoint = 180;
constexpr size_t origPoint = 182;
constexpr size_t replyTo = 184;
constexpr size_t attribute = 186;
constexpr size_t nextReply = 188;

constexpr size_t kNameSize = 36;
constexpr size_t kSubjectSize = 72;
}  // namespace header

// Attribute bits.
namespace attr {
constexpr uint16_t Private = 0x0001;
constexpr uint16_t Crash = 0x0002;
constexpr uint16_t Recd = 0x0004;
constexpr uint16_t Sent = 0x0008;
constexpr uint16_t FileAttached = 0x0010;
constexpr uint16_t InTransit = 0x0020;
constexpr uint16_t Orphan = 0x0040;
constexpr uint16_t KillSent = 0x0080;
constexpr uint16_t Local = 0x0100;
constexpr uint16_t HoldForPickup = 0x0200;
constexpr uint16_t FileRequest = 0x0800;
constexpr uint16_t ReturnReceiptRequest = 0x1000;
constexpr uint16_t IsReturnReceipt = 0x2000;
constexpr uint16_t AuditRequest = 0x4000;
constexpr uint16_t FileUpdateReq = 0x8000;
// The name of one bit for a person (msgdump's words), or nullptr for the
// bit 0x0400, which has none.
[[nodiscard]] const char* Name(uint16_t bit);
}  // namespace attr

// The header as raw bytes; fields are read and written at their offsets so
// that the layout never depends on the host.
struct MessageHeader {
  uint8_t Bytes[kHeaderSize] = {};

  uint16_t Word(size_t offset) const {
    return static_cast<uint16_t>(Bytes[offset] | (Bytes[offset + 1] << 8));
  }
  void SetWord(size_t offset, uint16_t value) {
    Bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    Bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
};

// Whether the header's zone and point words are in use: a tosser that
// fills them gives a zone other than 0 to one of them at least.
inline bool HasZoneWords(const MessageHeader& header) {
  return header.Word(header::destZone) != 0 || header.Word(header::origZone) != 0;
}

// The text of a NUL-terminated field of `size` bytes: the bytes before the
// first NUL, looking no further than size - 1 bytes, so the field's last
// byte never belongs to the text.
std::string FieldText(const uint8_t* field, size_t size);

}  // namespace gate
