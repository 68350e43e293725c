#include "message/Kludges.h"

#include <cstdint>

#include "message/MessageHeader.h"
#include "message/Text.h"

namespace gate {
namespace {

constexpr char kSoh = '\001';
constexpr char kCr = '\r';
constexpr size_t kScanChunk = 4096;

// The keywords begin with ^A, written "\001" throughout: "\x01FMPT" would
// read as the byte 0x1F followed by "MPT".
const char* const kKeywords[3] = {"\001INTL", "\001FMPT", "\001TOPT"};

void RecordLine(MessageJob& job, int index, const std::string& rest, int64_t start,
                int64_t length) {
  std::string* texts[3] = {&job.IntlText, &job.FmptText, &job.ToptText};
  *texts[index] = rest;
  job.Kludges[index] = KludgeRange{true, start, length};
  std::vector<KludgeRange>& lines = job.AddressingLines;
  if (!lines.empty() && lines.back().Position + lines.back().Length == start) {
    lines.back().Length += length;
  } else {
    lines.push_back(KludgeRange{true, start, length});
  }
}

void ParseInto(const std::string& text, ReadAddress& target) {
  FidoAddress address;
  if (ParseAddress(text, address)) target = address;
}

}  // namespace

bool ScanKludges(MessageJob& job, IoErrorLatch& io, std::string_view head) {
  File& file = job.WorkFile;
  if (head.empty()) io.Seek(file, kHeaderSize);
  job.Kludges = {};
  job.AddressingLines.clear();
  job.IntlText.clear();
  job.FmptText.clear();
  job.ToptText.clear();
  job.KludgeDest.reset();
  job.KludgeOrig.reset();

  char buffer[kScanChunk];
  const char* bytes = head.data();
  size_t held = head.size(), next = 0;
  int64_t buffer_start = kHeaderSize;  // file offset of bytes[0]

  std::string line;      // the first 255 bytes of the current line
  int64_t count = 0;     // every byte of the current line but its CR
  int64_t start = 0;     // file offset of its first byte
  char first = 0;

  while (count == 0 || first == kSoh) {
    if (next == held) {
      buffer_start += static_cast<int64_t>(held);
      bytes = buffer;
      held = io.ReadSome(file, buffer, sizeof buffer);
      next = 0;
      if (held == 0) break;  // end of data, or a latched failure
    }
    const int64_t offset = buffer_start + static_cast<int64_t>(next);
    const char byte = bytes[next++];
    if (byte != kCr) {
      if (count == 0) {
        start = offset;
        first = byte;
      }
      ++count;
      if (line.size() < kMaxText) line += byte;
      continue;
    }
    const std::string word = GetWord(line);
    for (int k = 0; k < 3; ++k) {
      if (word == kKeywords[k]) {
        RecordLine(job, k, RestAfterWord(line), start, count + 1);
        break;
      }
    }
    line.clear();
    count = 0;
    first = 0;
  }

  if (job.IntlText.empty()) return false;

  std::string dest = GetWord(job.IntlText);
  const std::string rest = RestAfterWord(job.IntlText);
  if (!job.ToptText.empty()) dest = CutText(dest + "." + TrimBlanks(job.ToptText));
  ParseInto(dest, job.KludgeDest);

  std::string orig = GetWord(rest);
  if (!job.FmptText.empty()) orig = CutText(orig + "." + TrimBlanks(job.FmptText));
  ParseInto(orig, job.KludgeOrig);
  return true;
}

void BuildKludges(MessageJob& job, const FidoAddress& dest, const FidoAddress& orig) {
  job.NewDest = dest;
  job.NewOrig = orig;
  job.IntlLine = "\001INTL " + ShortText(dest) + " " + ShortText(orig);
  job.ToptLine = dest.Point != 0 ? "\001TOPT " + std::to_string(dest.Point) : std::string();
  job.FmptLine = orig.Point != 0 ? "\001FMPT " + std::to_string(orig.Point) : std::string();
}

}  // namespace gate
