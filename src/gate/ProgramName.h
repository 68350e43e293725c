#pragma once
// The gate's name and version, as the Via line and the console give them.
// The version is the project's own (CMake's project(VERSION)), the one
// place it is set.

#ifndef GATE_VERSION
#error "GATE_VERSION is set by the build (CMake's project version)"
#endif

namespace gate {

constexpr const char* kProgramName = "Telkaro'S Gate v" GATE_VERSION;

}  // namespace gate
