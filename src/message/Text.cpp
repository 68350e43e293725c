#include "message/Text.h"

namespace gate {

size_t WordPos = 1;

std::string GetWord(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && IsBlank(s[p])) ++p;
  size_t start = p;
  while (p < s.size() && !IsBlank(s[p])) ++p;
  WordPos = p + 1;
  return std::string(s.substr(start, p - start));
}

std::string RestAfterWord(std::string_view s) {
  return WordPos > s.size() ? std::string() : std::string(s.substr(WordPos - 1));
}

std::string TrimBlanks(std::string_view s) {
  size_t first = 0, last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return std::string(s.substr(first, last - first));
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

std::string TwoDigits(uint16_t n) {
  std::string text = std::to_string(n);
  return text.size() == 1 ? "0" + text : text;
}

}  // namespace gate
