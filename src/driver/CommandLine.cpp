/*
 * Settles, before a run reads its files, whether the command line ends it. The first argument is
 * sorted into one of four cases; the answer is an exit code, once the text has gone to the
 * console, or nothing, which lets the run go on. Later arguments are not looked at.
 */
#include "driver/CommandLine.h"

#include "driver/ExitCodes.h"
#include "gate/ProgramName.h"
#include "message/Text.h"

namespace gate {

Asked WhatIsAsked(const std::vector<std::string>& args) {
  // The first character may be read only once the list and the word are known not to be empty. A
  // word without a leading "-" counts as no option, so "gate foo" runs the gate, while a lone "-"
  // is Unknown.
  if (args.empty() || args[0].empty() || args[0][0] != '-') return Asked::Nothing;
  if (args[0] == "--help" || args[0] == "-h") return Asked::Help;
  if (args[0] == "--version" || args[0] == "-V") return Asked::Version;
  return Asked::Unknown;
}

std::optional<int> AnswerGateArguments(const std::vector<std::string>& args, Console& console) {
  static const char* const kUsage[] = {
      "usage: gate",
      "",
      "Gates netmail between the local users of gate.usr and FidoNet: a message a user",
      "writes to ADDRESS goes out to FIDOGATE, one FIDOGATE sends to MYFIDOADDRESS for a",
      "user comes in to that user. Every message of the NETMAIL folder (*.MSG) is judged",
      "once; each one that passes is journalled in gate.log and rewritten in place.",
      "",
      "Its files lie beside the program file: gate.cfg, gate.usr, gate.log. Run gatecheck",
      "first: it shows what the gate would do, and touches nothing.",
      "Never run the gate as root: start it as the user who owns the mail.",
      "",
      "Exit status: 0 all went well; 1 a message could not be gated (said on stderr);",
      "5 gate.cfg lacks a key; 75 another run held the folder too long; 78 the set-up",
      "lets nothing be gated (said on stderr); 2 an unknown option.",
      "",
      "  -h, --help     this text",
      "  -V, --version  the name and version",
  };
  switch (WhatIsAsked(args)) {
    case Asked::Nothing: return std::nullopt;
    case Asked::Help:
      for (const char* line : kUsage) console.WriteLine(line);
      return kExitOk;
    case Asked::Version: console.WriteLine(kProgramName); return kExitOk;
    case Asked::Unknown: break;
  }
  // Only Unknown gets here, and it needs a first argument, so args[0] exists.
  console.ErrorLine("gate: unknown option \"" + Printable(args[0], console.Utf8()) +
                    "\"; usage: gate [--help | --version]");
  return kExitUsage;
}

}  // namespace gate
