#pragma once
// Text helpers on the gate's byte strings of at most 255 characters. No
// character set is assumed; only the ASCII letters a to z are ever folded.

#include <cstdint>
#include <string>
#include <string_view>

namespace gate {

constexpr size_t kMaxText = 255;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts a joined string to the 255-character limit.
inline std::string CutText(std::string s) {
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

// The first word of a text, after any blanks before it, and the rest: all
// that follows the word, from the blank that ends it. Both are views into
// `text`.
struct WordSplit {
  std::string_view Word;
  std::string_view Rest;
};
[[nodiscard]] WordSplit SplitWord(std::string_view text);
// `s` without the blanks at either end, as a view into it.
[[nodiscard]] std::string_view TrimView(std::string_view s);
[[nodiscard]] std::string TrimBlanks(std::string_view s);
[[nodiscard]] std::string UpperCase(std::string_view s);
// n in decimal, with a leading 0 below 10, appended to *out.
void AppendTwoDigits(uint16_t n, std::string* out);
// s and a CR, cut together to 255 characters: a line as it goes into a
// message.
[[nodiscard]] std::string LineText(std::string_view s);

// `byte` as \xhh, appended to *out: how a byte that must not stand as
// itself is written, in the journal and to a person alike.
void AppendHexEscape(unsigned char byte, std::string* out);

// `text` as it can safely reach a terminal: C0 controls and DEL as \xHH,
// "\" as "\\". With `utf8` (a UTF-8 locale) printable UTF-8 characters
// stay as they are and C1 characters and invalid sequences are written
// \xHH byte by byte; otherwise 0x80 to 0x9F are written \xHH and other
// bytes stay. Names, paths and fields from outside pass through this on
// their way to a person.
[[nodiscard]] std::string Printable(std::string_view text, bool utf8);
// The same for a path as the system names it, whose "\" stays: it is a
// separator where it stands at all.
[[nodiscard]] std::string PrintablePath(std::string_view path, bool utf8);

}  // namespace gate
