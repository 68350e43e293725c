/*
 * Builds the text for set-up problems and writes nothing itself: each function returns its line or
 * lines, and the caller chooses where they go. The two failures of the netmail folder name it
 * through FolderText, so it reads alike in both.
 */
#include "driver/SetUpLines.h"

#include "message/Text.h"
#include "platform/Pattern.h"

namespace gate {

// An empty folder is shown as ".", so that the message still names a place.
std::string FolderText(IoErrorLatch& io, const std::string& dir, bool utf8) {
  return PrintablePath(io.NativePath(dir.empty() ? std::string(".") : dir), utf8);
}

std::vector<std::string> OtherCaseLines(FileSystem& files, IoErrorLatch& io,
                                        const std::string& home, const std::string& name,
                                        bool utf8) {
  // Names are matched exactly here; the search folds letter case.
  std::vector<std::string> lines;
  std::unique_ptr<DirectorySearch> search = files.Search(home + name);
  std::string found;
  // Any code but 0 ends the loop, so a search that fails yields the lines gathered so far, perhaps
  // none, and no error of its own.
  while (search->Next(&found) == 0) {
    // The exact name can turn up too, when the file exists but could not be read; it needs no
    // renaming.
    if (found == name) continue;
    lines.push_back(PrintablePath(io.NativePath(home + found), utf8) + ": the gate reads " + name +
                    ", in small letters; rename it");
  }
  return lines;
}

std::string SearchFailedLine(IoErrorLatch& io, const std::string& net_dir, int code, bool utf8) {
  return FolderText(io, net_dir, utf8) + ": cannot search the netmail folder: " + io.ErrorText(code) +
         (IsRelativePath(net_dir) ? " (a relative NETMAIL counts from the folder the gate is "
                                    "started in)"
                                  : "");
}

std::string ListingFailedLine(IoErrorLatch& io, const std::string& net_dir, int code, bool utf8) {
  return FolderText(io, net_dir, utf8) + ": listing the netmail folder failed: " +
         io.ErrorText(code) + "; the messages not listed yet are left for the next run";
}

std::string NoProgramPathLine() {
  return "the gate cannot tell where its own program file is, and reads gate.cfg only beside "
         "it: start it by a path the system can resolve";
}

}  // namespace gate
