#pragma once
// The four-part FidoNet address and its text forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gate {

struct FidoAddress {
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;

  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// Reads zone:net/node[.point]. True, with all four fields of `address` set,
// when every character is one of ".", "/", ":" or a digit; false, with
// `address` untouched, otherwise. Missing or unreadable fields read 0.
[[nodiscard]] bool ParseAddress(std::string_view text, FidoAddress& address);

// The short written form zone:net/node; the point is never part of it.
[[nodiscard]] std::string ShortText(const FidoAddress& address);
// All four parts: zone:net/node.point.
[[nodiscard]] std::string FullText(const FidoAddress& address);

// Whether `text` reads as it is written: zone:net/node or
// zone:net/node.point in digits only (leading zeros are fine), no number
// above 65535. ParseAddress takes other forms too, but they lose parts:
// "100/7.1" reads as 0:0/0.0, "2:5020/99999" as 2:5020/34463.
[[nodiscard]] bool IsExactAddress(std::string_view text);

// An address read from a message, which may have been unreadable. An
// unreadable one is equal to no address at all.
using ReadAddress = std::optional<FidoAddress>;
inline bool Matches(const ReadAddress& read, const FidoAddress& address) {
  return read.has_value() && *read == address;
}

}  // namespace gate
