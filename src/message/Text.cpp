/*
 * Splits, trims, folds and escapes byte strings. SplitWord and TrimView return views into the
 * caller's text, so that text must outlive them, while the functions that return a string build a
 * new one. Printable and PrintablePath share one loop, Escaped, and differ only in how a backslash
 * comes out.
 */
#include "message/Text.h"

namespace gate {

WordSplit SplitWord(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && IsBlank(text[p])) ++p;
  // Blank or empty text leaves start at its end, so both views come back empty. "  ab cd" gives
  // "ab" and " cd", and the rest can be passed in again for the next word.
  const size_t start = p;
  while (p < text.size() && !IsBlank(text[p])) ++p;
  return WordSplit{text.substr(start, p - start), text.substr(p)};
}

std::string_view TrimView(std::string_view s) {
  size_t first = 0, last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

std::string TrimBlanks(std::string_view s) { return std::string(TrimView(s)); }

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

std::string LineText(std::string_view s) { return CutText(std::string(s) + '\r'); }

void AppendTwoDigits(uint16_t n, std::string* out) {
  // Five digits hold the largest value, 65535. They are produced lowest first and appended in
  // reverse; 7 gives "07", 0 gives "00" and 123 stays "123".
  char digits[5];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n = static_cast<uint16_t>(n / 10);
  } while (n != 0);
  if (count == 1) *out += '0';
  while (count > 0) *out += digits[--count];
}

void AppendHexEscape(unsigned char byte, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 15];
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s` that is no C1
// character and no control of the text's direction, or 0: an override
// from a message would turn round what a person reads after it.
size_t PrintableUtf8(std::string_view s) {
  // The text must not be empty; Escaped calls this only with a byte left.
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t n;
  uint32_t cp;
  // Starting at 0xC2 leaves out the overlong two-byte forms, which the later range checks do not
  // test.
  if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; cp = b0 & 0x07; }
  else return 0;
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp >= 0x80 && cp <= 0x9F) return 0;
  // E2 80 AE decodes to U+202E and is refused here, so Escaped writes \xe2\x80\xae.
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return 0;
  return n;
}

std::string Escaped(std::string_view text, bool utf8, bool keep_backslash) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      out += keep_backslash ? "\\" : "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHexEscape(byte, &out);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (!utf8) {
      if (byte <= 0x9F) AppendHexEscape(byte, &out); else out += static_cast<char>(byte);
    } else if (const size_t n = PrintableUtf8(text.substr(i)); n != 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      // Only this one byte is consumed, so decoding resumes at the next: C3 41 becomes \xc3
      // followed by A.
      AppendHexEscape(byte, &out);
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string Printable(std::string_view text, bool utf8) { return Escaped(text, utf8, false); }

std::string PrintablePath(std::string_view path, bool utf8) { return Escaped(path, utf8, true); }

}  // namespace gate
