#include "message/Kludges.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "message/Text.h"

namespace gate {
namespace {

constexpr char kSoh = '\001';
constexpr char kCr = '\r';

// The keywords begin with ^A, written "\001" throughout: "\x01FMPT" would
// read as the byte 0x1F followed by "MPT".
const char* const kKeywords[3] = {"\001INTL", "\001FMPT", "\001TOPT"};

// Which of INTL, FMPT and TOPT a line is (its first word the keyword), or
// -1: known from its first six bytes, or from five and the line's end.
int KeywordOf(const char* bytes, size_t n) {
  if (n < 5 || (n > 5 && !IsBlank(bytes[5]))) return -1;
  for (int k = 0; k < 3; ++k)
    if (std::memcmp(bytes, kKeywords[k], 5) == 0) return k;
  return -1;
}

ReadAddress Parsed(const std::string& text) {
  FidoAddress address;
  if (ParseAddress(text, address)) return address;
  return std::nullopt;
}

}  // namespace

KludgeScanner::KludgeScanner(int64_t offset) : at_(offset) {}

bool KludgeScanner::Feed(std::string_view bytes) {
  size_t next = 0;
  while (next < bytes.size() && !ended_) {
    if (count_ == 0) {
      // The block ends with the first line that is not a control line; an
      // empty line is part of it.
      if (bytes[next] == kCr) {
        ++next;
        continue;
      }
      if (bytes[next] != kSoh) {
        ended_ = true;
        break;
      }
      start_ = at_ + static_cast<int64_t>(next);
    }
    const void* cr = std::memchr(bytes.data() + next, kCr, bytes.size() - next);
    const size_t end = cr == nullptr ? bytes.size()
                                     : static_cast<size_t>(static_cast<const char*>(cr) - bytes.data());
    const size_t n = end - next;
    const size_t room = std::min(n, kMaxText - kept_);
    std::memcpy(line_ + kept_, bytes.data() + next, room);
    kept_ += room;
    count_ += static_cast<int64_t>(n);
    next = end;
    if (cr == nullptr) continue;  // a line that no CR closes yet
    ++next;
    // The keyword is the line's first word; its rest is the text.
    if (const int k = KeywordOf(line_, std::min<size_t>(kept_, 6)); k >= 0) {
      std::string* texts[3] = {&scan_.IntlText, &scan_.FmptText, &scan_.ToptText};
      *texts[k] = std::string(line_ + 5, kept_ - 5);
      scan_.Lines[k] = KludgeRange{true, start_, count_ + 1};
    }
    count_ = 0;
    kept_ = 0;
  }
  at_ += static_cast<int64_t>(next);
  return !ended_;
}

KludgeScan KludgeScanner::Finish() {
  KludgeScan scan = scan_;
  // A line that no CR closes is text of the body, and counts for nothing.
  scan.HasIntl = !scan.IntlText.empty();
  if (!scan.HasIntl) return scan;
  const WordSplit intl = SplitWord(scan.IntlText);
  std::string dest(intl.Word);
  if (!scan.ToptText.empty()) dest = CutText(dest + "." + TrimBlanks(scan.ToptText));
  scan.Dest = Parsed(dest);
  std::string orig(SplitWord(intl.Rest).Word);
  if (!scan.FmptText.empty()) orig = CutText(orig + "." + TrimBlanks(scan.FmptText));
  scan.Orig = Parsed(orig);
  return scan;
}

KludgeScan ScanKludges(std::string_view body) {
  KludgeScanner scanner;
  static_cast<void>(scanner.Feed(body));
  return scanner.Finish();
}

NewKludges BuildKludges(const FidoAddress& dest, const FidoAddress& orig) {
  NewKludges lines;
  lines.Dest = dest;
  lines.Orig = orig;
  lines.IntlLine = "\001INTL " + ShortText(dest) + " " + ShortText(orig);
  lines.ToptLine = dest.Point != 0 ? "\001TOPT " + std::to_string(dest.Point) : std::string();
  lines.FmptLine = orig.Point != 0 ? "\001FMPT " + std::to_string(orig.Point) : std::string();
  return lines;
}

namespace {

bool IsAddressingLine(const char* bytes, size_t n) { return KeywordOf(bytes, n) >= 0; }

}  // namespace

size_t AddressingFilter::Feed(std::string_view bytes, std::string* kept) {
  size_t i = 0;
  while (i < bytes.size() && !ended_) {
    const char byte = bytes[i];
    switch (state_) {
      case State::LineStart:
        line_start_ = taken_ + static_cast<int64_t>(i);
        if (byte == kCr) {  // an empty line stays, and the block goes on
          *kept += kCr;
          ++i;
        } else if (byte != kSoh) {
          ended_ = true;
          kept_from_ = line_start_;
          taken_ += static_cast<int64_t>(i);
          return i;
        } else {
          held_[0] = byte;
          held_count_ = 1;
          state_ = State::Deciding;
          ++i;
        }
        break;
      case State::Deciding:
        ++i;
        if (byte == kCr) {
          if (!IsAddressingLine(held_, held_count_)) {
            kept->append(held_, held_count_);
            *kept += kCr;
          }
          state_ = State::LineStart;
          break;
        }
        held_[held_count_++] = byte;
        if (held_count_ == sizeof held_) {
          if (IsAddressingLine(held_, held_count_)) {
            state_ = State::Dropping;
          } else {
            kept->append(held_, held_count_);
            state_ = State::Keeping;
          }
        }
        break;
      case State::Keeping:
      case State::Dropping: {
        const char* cr = static_cast<const char*>(std::memchr(bytes.data() + i, kCr, bytes.size() - i));
        const size_t end = cr == nullptr ? bytes.size() : static_cast<size_t>(cr - bytes.data()) + 1;
        if (state_ == State::Keeping) kept->append(bytes.data() + i, end - i);
        if (cr != nullptr) state_ = State::LineStart;
        i = end;
        break;
      }
    }
  }
  taken_ += static_cast<int64_t>(i);
  return i;
}

void AddressingFilter::Finish(std::string* kept) {
  if (ended_) return;
  ended_ = true;
  kept_from_ = taken_;
  // A line that no CR closes is text of the body, whatever it begins with.
  if (state_ == State::Deciding) kept->append(held_, held_count_);
  if (state_ == State::Dropping) kept_from_ = line_start_;
}

}  // namespace gate
