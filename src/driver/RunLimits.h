#pragma once
// How long a run waits for another run that holds its home folder.

#include <cstdint>

namespace gate {

constexpr int64_t kLockNoteMs = 10 * 1000;         // then it says that it waits
constexpr int64_t kLockGiveUpMs = 5 * 60 * 1000;   // then it ends, touching nothing
constexpr int kLockPollMs = 100;                   // between two tries

}  // namespace gate
