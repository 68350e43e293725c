#include "message/MessageHeader.h"

#include <cstring>

namespace gate {

std::string FieldText(const uint8_t* field, size_t size) {
  size_t limit = size - 1;
  const void* nul = std::memchr(field, 0, limit);
  size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : limit;
  return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace gate
