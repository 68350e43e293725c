#pragma once
// The few arguments the programs answer: a request for help or for the
// version, which touches no file. The gate itself takes no others.

#include <optional>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace gate {

enum class Asked {
  Nothing,  // no option: the program does its work
  Help,     // --help or -h
  Version,  // --version or -V
  Unknown,  // another argument beginning with "-"
};

// What the first argument asks for.
[[nodiscard]] Asked WhatIsAsked(const std::vector<std::string>& args);

// For the gate: the exit code when its arguments end the run before it
// starts (help, version, an unknown option), having said what they ask;
// nothing when the run is to go on.
[[nodiscard]] std::optional<int> AnswerGateArguments(const std::vector<std::string>& args,
                                                     Console& console);

}  // namespace gate
