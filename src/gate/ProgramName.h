#pragma once
// The gate's name and version, as the Via line and the console give them.

namespace gate {

constexpr const char* kProgramName = "Telkaro'S Gate v1.01";

}  // namespace gate
