#pragma once
// The words of each problem of a set-up that the run finds outside gate.cfg
// and gate.usr: the gate writes them to standard error, gatecheck shows
// them as its PROBLEM lines, from these same functions.

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// A folder in the gate's form (empty for the current one), as a person
// reads it.
[[nodiscard]] std::string FolderText(IoErrorLatch& io, const std::string& dir, bool utf8);
// When `name` (gate.cfg, gate.usr) cannot be read: a line for each file
// beside it whose name differs only in letter case.
[[nodiscard]] std::vector<std::string> OtherCaseLines(FileSystem& files, IoErrorLatch& io,
                                                      const std::string& home,
                                                      const std::string& name, bool utf8);
// The netmail folder cannot be searched, for `code`.
[[nodiscard]] std::string SearchFailedLine(IoErrorLatch& io, const std::string& net_dir, int code,
                                           bool utf8);
// The listing of the netmail folder failed part-way, for `code`.
[[nodiscard]] std::string ListingFailedLine(IoErrorLatch& io, const std::string& net_dir, int code,
                                            bool utf8);
// A run as root in a node whose `folder` another user owns.
[[nodiscard]] std::string ForeignNodeLine(IoErrorLatch& io, const std::string& folder, const Ownership& owner,
                                          const std::string& program, bool utf8);
// The gate's lock or journal at `path`, made by another user.
[[nodiscard]] std::string ForeignFileLine(IoErrorLatch& io, const std::string& path, const Ownership& owner,
                                          bool utf8);
// A journal that others than its owner may write.
[[nodiscard]] std::string OpenJournalLine(IoErrorLatch& io, const std::string& path, const Ownership& owner,
                                          bool utf8);
// The program cannot tell its own file.
[[nodiscard]] std::string NoProgramPathLine();

}  // namespace gate
