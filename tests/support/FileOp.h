#pragma once
// The file-system calls by kind, for counting and fault injection.

namespace gate::test {

enum class FileOp {
  Open,
  Create,
  Read,
  Write,
  CopyRange,
  Size,
  Flush,
  Close,
  SameFile,
  Changed,
  Delete,
  Exchange,
  Replace,
  Rename,
  Truncate,
  FlushDir,
  CopyAttributes,
  Identity,
  WriteNote,
  ReadNote,
  SyncFs,
};

inline const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Open: return "open";
    case FileOp::Create: return "create";
    case FileOp::Read: return "read";
    case FileOp::Write: return "write";
    case FileOp::CopyRange: return "copy-range";
    case FileOp::Size: return "size";
    case FileOp::Flush: return "flush";
    case FileOp::Close: return "close";
    case FileOp::SameFile: return "same-file";
    case FileOp::Changed: return "changed";
    case FileOp::Exchange: return "exchange";
    case FileOp::Replace: return "replace";
    case FileOp::Rename: return "rename";
    case FileOp::Truncate: return "truncate";
    case FileOp::Delete: return "delete";
    case FileOp::FlushDir: return "flush-dir";
    case FileOp::CopyAttributes: return "copy-attributes";
    case FileOp::Identity: return "identity";
    case FileOp::WriteNote: return "write-note";
    case FileOp::ReadNote: return "read-note";
    case FileOp::SyncFs: return "sync-fs";
  }
  return "?";
}

}  // namespace gate::test
