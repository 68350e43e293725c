#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gate/GateContext.h"
#include "gate/Judgement.h"
#include "gate/ScratchFile.h"

namespace gate {

// The messages of the scan, a batch at a time. Each is judged as it comes;
// one that passes has its rebuilt form made in a scratch file of its own.
// When the batch is full, at the end of the scan, and before a line of a
// message outside it, the batch is committed: the rebuilt forms are put on
// the disk, each message still as judged gets its journal entry in one
// append put on the disk once, and then each rebuilt form takes its
// message's name. A batch of one is the protocol of a single message.
//
// When a message's handling ends every file it opened is released and the
// latch is empty; a message that passed but was not gated gets one line on
// standard error saying why and where it now is, in scan order.
class MessageBatch {
 public:
  MessageBatch(GateContext& ctx, size_t limit);
  ~MessageBatch();
  MessageBatch(const MessageBatch&) = delete;
  MessageBatch& operator=(const MessageBatch&) = delete;

  // Takes the message at `path`. True when a failure line was written: an
  // operation on a message failed, or one could not be opened or read for
  // another reason than being read-only, gone or too short. Left for the
  // next run is no failure.
  [[nodiscard]] bool Add(const std::string& path);
  // Commits the messages taken; the same answer.
  [[nodiscard]] bool Commit();
  // Whether `path` is in the batch now: a listing may name it twice.
  [[nodiscard]] bool Holds(const std::string& path) const;


 private:
  struct Entry {
    std::string Path;
    File Message;
    Judgement Judged;
    size_t Slot = 0;  // which scratch name is its (Rewrite.h: ScratchName)
    std::unique_ptr<ScratchFile> Scratch;  // for a message to rewrite
    FileIdentity JudgedId, RebuiltId;  // of the message and its rebuilt form
    Outcome Result;
    bool Live = true;  // still on its way to the journal and its new form
  };
  // Ends an entry's way: its scratch file discarded unless kept, its
  // message released. Each stage of an entry's work runs in an IoScope of
  // its own, which empties the latch into the entry's result.
  void Drop(Entry& entry);
  // Takes a judged entry: its rebuilt form made (Build), the batch
  // committed when full. The same answer as Add.
  bool Take(Entry entry);
  bool Build(Entry& entry);
  bool HasRebuilt() const;
  // The steps of a commit, in order.
  void SettleAll();
  void WriteNote();
  bool AppendEntries();
  bool PutOffLaterHalf(std::vector<Entry>* later);
  void TakeTheNames();
  Outcome FlushFolder();
  bool ClearNote(bool flush);
  bool Report();

  GateContext& ctx_;
  // The scratch names free for the batch's places; where none is, the
  // first, whose failure each message to rebuild then reports.
  std::vector<size_t> slots_;
  size_t limit_;
  std::vector<Entry> entries_;
  bool noted_ = false;  // the run lock's file holds this batch's note
  // An earlier batch's note could not be cleared: until it is, no scratch
  // file is made, since a run stopped then could be taken for that batch.
  bool stale_note_ = false;
};

}  // namespace gate
