#pragma once
// The platform services of the system the gate is built for.

#ifdef _WIN32
#include "platform/Win32.h"
namespace gate {
using NativeFileSystem = Win32FileSystem;
using NativeClock = Win32Clock;
using NativeConsole = Win32Console;
inline std::string NativeProgramPath() { return Win32ProgramPath(); }
}  // namespace gate
#else
#include "platform/Posix.h"
namespace gate {
using NativeFileSystem = PosixFileSystem;
using NativeClock = PosixClock;
using NativeConsole = PosixConsole;
inline std::string NativeProgramPath() { return PosixProgramPath(); }
}  // namespace gate
#endif
