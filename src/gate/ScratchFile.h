#pragma once
// The file a rebuilt message is made in. As with LLVM's TempFile, one
// owner makes it, and it is either kept (it has taken the message's name,
// or holds what must not go) or discarded. Unlike TempFile, whose end
// asserts that one of the two was done, its end discards what was
// neither: every early return of a failed rewrite relies on that, and a
// scratch file left would only be removed by the next run.

#include <string>

#include "platform/IoErrorLatch.h"

namespace gate {

class ScratchFile {
 public:
  ScratchFile(IoErrorLatch& io, std::string path) : io_(io), path_(std::move(path)) {}
  ~ScratchFile() { Discard(); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes it anew: whatever stands under the name (a leftover, a read-only
  // file, a planted link) goes, and the file is never written through a
  // link. `like` is the file it is to replace. Whether it was made; a
  // failure is left in the latch.
  bool Make(const File* like = nullptr) {
    io_.CreateAnew(file_, path_, like);
    made_ = file_.Handle != kNoHandle;
    return made_;
  }
  File& Data() { return file_; }
  const std::string& Path() const { return path_; }
  // What stands under the name is no longer this file's to remove.
  void Keep() {
    io_.Release(file_);
    made_ = false;
  }
  // Closes it, whatever the latch holds, and removes the name.
  void Discard() {
    io_.Release(file_);
    if (made_) io_.Discard(path_);
    made_ = false;
  }

 private:
  IoErrorLatch& io_;
  std::string path_;
  File file_;
  bool made_ = false;
};

}  // namespace gate
