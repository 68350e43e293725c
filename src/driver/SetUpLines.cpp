/*
 * Builds the lines that tell of set-up problems and hands them back as strings; writing them out
 * is left to the caller. Paths pass through NativePath and then PrintablePath, and error codes
 * through the latch's ErrorText. Only OtherCaseLines searches a folder; the other functions word
 * what the caller has already found.
 */
#include "driver/SetUpLines.h"

#include <cstdio>

#include "message/Text.h"
#include "platform/Pattern.h"

namespace gate {

std::string FolderText(IoErrorLatch& io, const std::string& dir, bool utf8) {
  // An empty folder is shown as ".", since the line would otherwise begin with a bare colon.
  return PrintablePath(io.NativePath(dir.empty() ? std::string(".") : dir), utf8);
}

std::vector<std::string> OtherCaseLines(FileSystem& files, IoErrorLatch& io,
                                        const std::string& home, const std::string& name,
                                        bool utf8) {
  // Names are matched exactly here; the search folds letter case.
  std::vector<std::string> lines;
  // The name itself is the pattern, so a search for gate.cfg can also find GATE.CFG; the exact
  // spelling is passed over below.
  std::unique_ptr<DirectorySearch> search = files.Search(home + name);
  std::string found;
  // Any nonzero code ends the loop, a failure as well as the listing's end, so a search that
  // breaks off yields just the lines gathered so far.
  while (search->Next(&found) == 0) {
    if (found == name) continue;
    lines.push_back(PrintablePath(io.NativePath(home + found), utf8) + ": the gate reads " + name +
                    ", in small letters; rename it");
  }
  return lines;
}

std::string ForeignNodeLine(IoErrorLatch& io, const std::string& folder, const Ownership& owner,
                            const std::string& program, bool utf8) {
  const std::string name = Printable(owner.OwnerName, utf8);
  return FolderText(io, folder, utf8) + ": belongs to " + name +
         ", and this run is root's: root never runs the gate in another user's node, which that user "
         "could turn against it; nothing touched: run it as " + name + ": runuser -u " + name + " -- " +
         PrintablePath(io.NativePath(program), utf8);
}

std::string ForeignFileLine(IoErrorLatch& io, const std::string& path, const Ownership& owner, bool utf8) {
  return PrintablePath(io.NativePath(path), utf8) + ": belongs to " + Printable(owner.OwnerName, utf8) +
         ", neither this user nor the home folder's owner, so the gate does not use it; no message "
         "touched: remove it and let the gate make its own";
}

std::string OpenJournalLine(IoErrorLatch& io, const std::string& path, const Ownership& owner, bool utf8) {
  char mode[8];
  // Octal, as chmod takes it: mode bits 436 give "0664". The size bound cuts anything longer than
  // seven characters.
  std::snprintf(mode, sizeof mode, "%04o", owner.Mode);
  const std::string shown = PrintablePath(io.NativePath(path), utf8);
  return shown + ": others than its owner may write it (mode " + mode +
         ") and so rewrite its entries; used all the same: chmod go-w " + shown;
}

std::string SearchFailedLine(IoErrorLatch& io, const std::string& net_dir, int code, bool utf8) {
  return FolderText(io, net_dir, utf8) + ": cannot search the netmail folder: " + io.ErrorText(code) +
         (IsRelativePath(net_dir) ? " (a relative NETMAIL counts from the folder the gate is "
                                    "started in)"
                                  : "");
}

std::string ListingFailedLine(IoErrorLatch& io, const std::string& net_dir, int code, bool utf8) {
  // Messages listed before the failure may already have been gated, so the line speaks only of the
  // rest.
  return FolderText(io, net_dir, utf8) + ": listing the netmail folder failed: " +
         io.ErrorText(code) + "; the messages not listed yet are left for the next run";
}

std::string NoProgramPathLine() {
  return "the gate cannot tell where its own program file is, and reads gate.cfg only beside "
         "it: start it by a path the system can resolve";
}

}  // namespace gate
