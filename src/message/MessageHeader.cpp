/*
 * Turns raw header data into text: a fixed-size field becomes a string, and a single attribute bit
 * becomes a constant word.
 */
#include "message/MessageHeader.h"

#include <cstring>

namespace gate {

std::string FieldText(const uint8_t* field, size_t size) {
  size_t limit = size - 1;
  // A 36-byte field with no NUL in its first 35 bytes yields those 35; `size` must be at least 1.
  const void* nul = std::memchr(field, 0, limit);
  size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : limit;
  return std::string(reinterpret_cast<const char*>(field), length);
}

namespace attr {

const char* Name(uint16_t bit) {
  switch (bit) {
    case Private: return "Private";
    case Crash: return "Crash";
    case Recd: return "Received";
    case Sent: return "Sent";
    case FileAttached: return "FileAttached";
    case InTransit: return "InTransit";
    case Orphan: return "Orphan";
    case KillSent: return "KillSent";
    case Local: return "Local";
    case HoldForPickup: return "Hold";
    case FileRequest: return "FileRequest";
    case ReturnReceiptRequest: return "ReturnReceiptRequest";
    case IsReturnReceipt: return "IsReturnReceipt";
    case AuditRequest: return "AuditRequest";
    case FileUpdateReq: return "FileUpdateRequest";
  }
  // Also reached by 0 and by a mask of several bits, since a case matches one bit exactly.
  return nullptr;
}

}  // namespace attr

}  // namespace gate
