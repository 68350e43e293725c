#pragma once
// What a run's exit status tells the program that started it.

namespace gate {

constexpr int kExitOk = 0;        // every message that passed was gated or left for the next run
constexpr int kExitFailures = 1;  // at least one message got a failure line
constexpr int kExitUsage = 2;     // an unknown option; nothing touched
constexpr int kExitConfig = 5;    // gate.cfg lacks a key
constexpr int kExitTryLater = 75; // EX_TEMPFAIL: another run held the home folder too long
constexpr int kExitNoPermission = 77;  // EX_NOPERM: root in another user's node; nothing touched
constexpr int kExitSetUp = 78;    // EX_CONFIG: the set-up lets nothing be gated

}  // namespace gate
