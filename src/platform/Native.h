#pragma once
// The platform services of the system the gate is built for.

#ifdef _WIN32
#include "platform/Win32.h"
namespace gate {
using NativeFileSystem = Win32FileSystem;
using NativeClock = Win32Clock;
using NativeConsole = Win32Console;
// The start path does not choose the home on Windows.
inline std::string NativeProgramPath(const char*) { return Win32ProgramPath(); }
inline std::string NativeWriteBlocker(const std::string& native, bool folder) {
  return Win32WriteBlocker(native, folder);
}
inline std::string NativeAppendBlocker(const std::string& native) {
  return Win32AppendBlocker(native);
}
inline std::string NativeUserGroup() { return std::string(); }
inline std::string NativeUserName() { return std::string(); }
inline std::string NativeRemoveBlocker(const std::string&) { return std::string(); }
inline RunState NativeRunInProgress(const std::string& native) { return Win32RunInProgress(native); }
// The gate's path form of a path as the system writes it.
inline std::string NativeGatePath(const std::string& native) { return native; }
}  // namespace gate
#else
#include "platform/Posix.h"
namespace gate {
using NativeFileSystem = PosixFileSystem;
using NativeClock = PosixClock;
using NativeConsole = PosixConsole;
inline std::string NativeProgramPath(const char* start_path) {
  return PosixProgramPath(start_path);
}
inline std::string NativeWriteBlocker(const std::string& native, bool folder) {
  return PosixWriteBlocker(native, folder);
}
inline std::string NativeAppendBlocker(const std::string& native) {
  return PosixAppendBlocker(native);
}
inline std::string NativeUserGroup() { return PosixUserGroup(); }
inline std::string NativeUserName() { return PosixUserName(); }
inline std::string NativeRemoveBlocker(const std::string& native) {
  return PosixRemoveBlocker(native);
}
inline RunState NativeRunInProgress(const std::string& native) { return PosixRunInProgress(native); }
// The gate's path form of a path as the system writes it.
inline std::string NativeGatePath(const std::string& native) { return PosixGatePath(native); }
}  // namespace gate
#endif
