// gate.usr from the fuzz input: every user kept has an address line's name,
// trimmed and at most 36 characters, and the first of equal names is found.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/Users.h"
#include "message/Text.h"
#include "support/MemoryFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gate::test::MemoryFileSystem files;
  files.AddDir("C:\\GATE");
  files.AddFile("C:\\GATE\\gate.usr", std::string(reinterpret_cast<const char*>(data), size));
  gate::IoErrorLatch io(files);
  gate::UserList list;
  gate::LoadUsers(list, io, "C:\\GATE\\");
  for (uint32_t n = 1; n <= gate::UserCount(list); ++n) {
    const std::string& name = gate::GetUser(list, n).Name;
    if (name.size() > gate::kMaxUserName) std::abort();
    if (!name.empty() && gate::IsBlank(name[0])) std::abort();
    const uint32_t first = gate::FindUser(list, gate::NameKey(name));
    if (first == 0 || first > n) std::abort();
    if (gate::NameKey(gate::GetUser(list, first).Name) != gate::NameKey(name)) std::abort();
  }
  return 0;
}
