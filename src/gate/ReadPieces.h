#pragma once
// A long top block is read on in pieces of one size, by the judging and by
// the rebuild alike.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/IoErrorLatch.h"

namespace gate {

constexpr size_t kReadPiece = 65536;

// Reads `file` on from its position up to `end`, a piece at a time, and
// hands each piece to `take` until it answers false; the file's end and a
// latched failure stop the reading too.
template <typename Take>
void ReadInPieces(IoErrorLatch& io, File& file, int64_t end, Take take) {
  char piece[kReadPiece];
  while (file.Position < end) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof piece, end - file.Position));
    const size_t got = io.ReadSome(file, piece, want);
    if (got == 0 || !take(std::string_view(piece, got))) return;
  }
}

}  // namespace gate
