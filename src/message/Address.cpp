#include "message/Address.h"

#include "message/Text.h"

namespace gate {
namespace {

// A field of digits reads as its value modulo 65536; anything else, and a
// value above 4294967295, reads 0.
uint16_t FieldValue(std::string_view field) {
  uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return 0;  // stays above the limit from here on
  }
  return static_cast<uint16_t>(value & 0xFFFF);
}

}  // namespace

bool ParseAddress(std::string_view text, FidoAddress& address) {
  for (char c : text)
    if (c < '.' || c > ':') return false;

  std::string t(text);
  if (t.size() < kMaxText) t += ' ';
  // Positions count from 0 here; a position is examined only while it lies
  // before the last character, which only closes the last field.
  const size_t last = t.size();
  auto scan = [&](size_t p, auto stop) {
    while (p + 1 < last && !stop(t[p])) ++p;
    return p;
  };
  auto field = [&](size_t begin, size_t end) {
    return begin >= end ? std::string_view() : std::string_view(t).substr(begin, end - begin);
  };

  size_t p = scan(0, [](char c) { return c == ':'; });
  std::string_view zone = field(0, p);
  size_t b = p + 1;
  p = scan(b, [](char c) { return c == '/'; });
  std::string_view net = field(b, p);
  b = p + 1;
  p = scan(b, [](char c) { return c == '.' || c == ' '; });
  std::string_view node = field(b, p);
  b = p + 1;
  std::string_view point;
  if (b + 1 < last) {
    p = scan(b, [](char c) { return c == ' '; });
    point = field(b, p);
  }

  address.Zone = FieldValue(zone);
  address.Net = FieldValue(net);
  address.Node = FieldValue(node);
  address.Point = FieldValue(point);
  return true;
}

std::string FullText(const FidoAddress& a) {
  return ShortText(a) + "." + std::to_string(a.Point);
}

bool IsExactAddress(std::string_view text) {
  // Three fields, or four after a ".", each of one digit at least.
  const char separators[] = {':', '/', '.'};
  size_t field = 0;
  uint32_t value = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (value > 0xFFFF) return false;
      digits = true;
      continue;
    }
    if (field == 3 || c != separators[field] || !digits) return false;
    ++field;
    value = 0;
    digits = false;
  }
  return digits && (field == 2 || field == 3);
}

std::string ShortText(const FidoAddress& a) {
  return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
}

}  // namespace gate
