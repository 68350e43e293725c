#pragma once
// The services outside the file system: clock, console and the program's own
// path. None of them is a file operation; the latch never affects them.

#include <cstdint>
#include <string>
#include <string_view>

namespace gate {

struct LocalDateTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Date and time of day in one reading, so the two always belong together.
  virtual LocalDateTime Now() = 0;
  // Milliseconds on a clock that only runs forward, whatever is done to the
  // wall clock: for timing waits.
  virtual int64_t SteadyMs() = 0;
  virtual void SleepMs(int ms) = 0;
};

class Console {
 public:
  virtual ~Console() = default;
  // One line to standard output, ended by CR LF, in one write.
  virtual void WriteLine(std::string_view text) = 0;
  // One line to standard error, ended by LF.
  virtual void ErrorLine(std::string_view text) = 0;
  // Whether the console's locale is UTF-8, for text from outside that is
  // shown to a person.
  virtual bool Utf8() const = 0;
};

}  // namespace gate
