/*
 * Matches names against wildcard masks and takes paths apart purely as text; a directory search
 * splits its pattern here, then tests each entry name against the mask.
 */
#include "platform/Pattern.h"

namespace gate {
namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Iterative glob with one backtrack point: linear in practice, never
  // exponential on hostile names.
  size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and the rest is retried: "AAB" against "*AB" fails
      // at n=1, p=2 and resumes at n=1, p=1.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void SplitPattern(std::string_view pattern, std::string_view* dir, std::string_view* mask) {
  size_t cut = pattern.rfind('\\');
  size_t split = cut == std::string_view::npos ? 0 : cut + 1;
  *dir = pattern.substr(0, split);
  *mask = pattern.substr(split);
}

bool IsRelativePath(std::string_view path) {
  if (path.empty()) return true;
  if (path[0] == '\\' || path[0] == '/') return false;
  // Any first character before the colon counts as a drive, so "C:A.MSG" is not relative even
  // without a separator.
  return !(path.size() > 1 && path[1] == ':');
}

}  // namespace gate
