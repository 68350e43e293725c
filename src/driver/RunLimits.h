#pragma once
// How long a run waits for another run that holds its home folder, and the
// exit code of a run that gave up waiting.

#include <cstdint>

namespace gate {

constexpr int64_t kLockNoteMs = 10 * 1000;         // then it says that it waits
constexpr int64_t kLockGiveUpMs = 5 * 60 * 1000;   // then it ends, touching nothing
constexpr int kLockPollMs = 100;                   // between two tries
// EX_TEMPFAIL: try again later. A timer's next run does.
constexpr int kExitTryLater = 75;

}  // namespace gate
