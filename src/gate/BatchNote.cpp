#include "gate/BatchNote.h"

#include <algorithm>
#include <charconv>

#include "gate/FileNames.h"
#include "gate/Rewrite.h"
#include "message/Text.h"

namespace gate {
namespace {

constexpr std::string_view kNoteHead = "gate batch 1\n";

void AppendNumber(uint64_t n, std::string* out) {
  *out += std::to_string(n);
  *out += ' ';
}

// The next number of `text` at *at, and the blank or colon after it.
bool TakeNumber(std::string_view text, size_t* at, uint64_t* n) {
  const char* begin = text.data() + *at;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), *n);
  if (error != std::errc() || end == text.data() + text.size() || (*end != ' ' && *end != ':')) return false;
  *at = static_cast<size_t>(end - text.data()) + 1;
  return true;
}

}  // namespace

// A line a message: slot, the two identities, then the name's length and
// the name itself, which may hold any byte.
std::string NoteText(const std::vector<NotedMessage>& messages) {
  std::string text;
  if (messages.empty()) return text;
  text = kNoteHead;
  for (const NotedMessage& m : messages) {
    AppendNumber(m.Slot, &text);
    for (const FileIdentity& id : {m.Rebuilt, m.Judged}) {
      AppendNumber(id.Volume, &text);
      AppendNumber(id.Index, &text);
    }
    text += std::to_string(m.Name.size());
    text += ':';
    text += m.Name;
    text += '\n';
  }
  return text;
}

bool ReadNote(std::string_view text, std::vector<NotedMessage>* messages) {
  messages->clear();
  if (text.empty()) return true;
  if (text.substr(0, kNoteHead.size()) != kNoteHead) return false;
  size_t at = kNoteHead.size();
  while (at < text.size()) {
    NotedMessage m;
    uint64_t slot = 0, length = 0;
    if (!TakeNumber(text, &at, &slot) || slot >= kBatchLimit) return false;
    m.Slot = static_cast<size_t>(slot);
    for (FileIdentity* id : {&m.Rebuilt, &m.Judged})
      if (!TakeNumber(text, &at, &id->Volume) || !TakeNumber(text, &at, &id->Index)) return false;
    if (!TakeNumber(text, &at, &length) || text[at - 1] != ':' || length > text.size() - at) return false;
    m.Name.assign(text.substr(at, static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
    if (at >= text.size() || text[at] != '\n') return false;
    ++at;
    messages->push_back(std::move(m));
  }
  return true;
}

namespace {

// The scratch names at the start of a run, each settled in turn.
class Leftovers {
 public:
  explicit Leftovers(GateContext& ctx)
      : ctx_(ctx), io_(ctx.Io), utf8_(ctx.Console.Utf8()), lock_(ctx.Config.HomeDir + kLockName) {}

  std::vector<size_t> Settle() {
    ReadTheNote();
    std::vector<size_t> free;
    for (size_t slot = 0; slot < kBatchLimit; ++slot)
      if (SettleOne(slot)) free.push_back(slot);
    if (moved_) io_.FlushDir(ctx_.Config.NetMailDir);
    // Cleared only once all it names is settled: a run stopped before then
    // settles the rest.
    if ((unknown_ || !noted_.empty()) && io_.Held() == 0) io_.WriteRunNote(lock_, "", true);
    if (const int code = io_.TakeIoError(); code != 0)
      Say(Shown(lock_) + ": cannot clear the note of an interrupted batch: " + io_.ErrorText(code));
    return free;
  }

 private:
  void Say(const std::string& line) { ctx_.Console.ErrorLine(line); }
  std::string Shown(const std::string& path) const { return PrintablePath(io_.NativePath(path), utf8_); }

  void ReadTheNote() {
    const std::string text = io_.ReadRunNote(lock_);
    const int code = io_.TakeIoError();
    if (code == 0 && ReadNote(text, &noted_)) return;
    unknown_ = true;
    Say(Shown(lock_) + ": the note of an interrupted batch cannot be read (" +
        (code != 0 ? io_.ErrorText(code) : std::string("it is damaged")) +
        "): what stands under the gate's scratch names cannot be told from another program's "
        "version of a message, and is kept as a new message");
  }

  // Without the note, a file under a scratch name may be the only copy of
  // a message: it becomes one, never removed.
  bool SaveUnknown(const std::string& path) {
    const std::string saved = SaveAsNewMessage(ctx_, path);
    if (saved.empty()) return InTheWay(path, io_.TakeIoError());
    moved_ = true;
    Say(Shown(path) + ": saved as " + Shown(saved) + "; remove it if it is the gate's own copy");
    return true;
  }

  const NotedMessage* NotedAt(size_t slot) const {
    for (const NotedMessage& m : noted_)
      if (m.Slot == slot) return &m;
    return nullptr;
  }

  // Whether the name is free once settled.
  bool SettleOne(size_t slot) {
    const std::string path = ctx_.Config.NetMailDir + ScratchName(slot);
    FileIdentity left;
    if (!io_.IdentityOf(path, &left)) {
      const int code = io_.TakeIoError();
      if (code == kNotFound) return true;
      // A link, FIFO or folder holds no message: removed where it can be.
      return code == kNotRegularFile ? Remove(path) : InTheWay(path, code);
    }
    if (unknown_) return SaveUnknown(path);
    const NotedMessage* noted = NotedAt(slot);
    // No exchange was made: the gate's rebuilt form, or a batch's that
    // never got to its note.
    if (noted == nullptr || left == noted->Rebuilt) return Remove(path);
    const std::string message = ctx_.Config.NetMailDir + noted->Name;
    FileIdentity named;
    const bool gated_there = io_.IdentityOf(message, &named) && named == noted->Rebuilt;
    static_cast<void>(io_.TakeIoError());
    // The old version of a message now under its name as gated.
    if (left == noted->Judged && gated_there) return Remove(path);
    return SaveOtherVersion(path, message, gated_there);
  }

  // Another program's version of `message`, which an exchange moved here:
  // back under its name where that holds the gate's rebuilt form of an
  // older version (the swap back, late), else a new message.
  bool SaveOtherVersion(const std::string& path, const std::string& message, bool gated_there) {
    const std::string what = Shown(path) + ": another program's version of " + Shown(message) +
                             ", which an interrupted run left here; ";
    if (gated_there && io_.Replace(path, message)) {
      moved_ = true;
      Say(what + "put back under its name");
      return true;
    }
    static_cast<void>(io_.TakeIoError());
    const std::string saved = SaveAsNewMessage(ctx_, path);
    if (saved.empty()) {
      const int code = io_.TakeIoError();
      Say(what + "it cannot be saved as a new message (" + io_.ErrorText(code) + "), and stays");
      return false;
    }
    moved_ = true;
    Say(what + "saved as " + Shown(saved));
    return true;
  }

  bool Remove(const std::string& path) {
    if (io_.Delete(path)) return true;
    const int code = io_.TakeIoError();
    return code == kNotFound || InTheWay(path, code);
  }

  bool InTheWay(const std::string& path, int code) {
    Say(Shown(path) + ": in the way of the gate's scratch files and cannot be removed: " +
        io_.ErrorText(code) + "; the run makes its rebuilt messages under the other names");
    return false;
  }

  GateContext& ctx_;
  IoErrorLatch& io_;
  const bool utf8_;
  const std::string lock_;
  std::vector<NotedMessage> noted_;
  bool unknown_ = false;  // a note that cannot be read
  bool moved_ = false;
};

}  // namespace

std::vector<size_t> SettleScratchNames(GateContext& ctx) { return Leftovers(ctx).Settle(); }

}  // namespace gate
