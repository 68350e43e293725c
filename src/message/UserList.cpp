#include "message/UserList.h"

#include "message/Text.h"

namespace gate {
namespace {

uint64_t HashKey(std::string_view key) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string_view KeyOf(const UserList& list, uint32_t n) {
  const uint32_t begin = n == 1 ? 0 : list.KeyEnd[n - 2];
  return std::string_view(list.Keys).substr(begin, list.KeyEnd[n - 1] - begin);
}

// The slot that holds `key`, or the free slot where it would go.
size_t SlotOf(const UserList& list, std::string_view key) {
  const size_t mask = list.Slots.size() - 1;
  size_t i = HashKey(key) & mask;
  while (list.Slots[i] != 0 && KeyOf(list, list.Slots[i]) != key) i = (i + 1) & mask;
  return i;
}

// Puts user n in the table unless an earlier user has its key.
void Index(UserList& list, uint32_t n) {
  const size_t i = SlotOf(list, KeyOf(list, n));
  if (list.Slots[i] == 0) list.Slots[i] = n;
}

}  // namespace

std::string NameKey(std::string_view name) { return TrimBlanks(UpperCase(name)); }

void InitUserList(UserList& list) {
  list.Users.clear();
  list.Keys.clear();
  list.KeyEnd.clear();
  list.Slots.assign(16, 0);
}

void AddUser(UserList& list, const GateUser& user) {
  list.Users.push_back(user);
  list.Keys += NameKey(user.Name);
  list.KeyEnd.push_back(static_cast<uint32_t>(list.Keys.size()));
  const uint32_t count = UserCount(list);
  // At most half full; a bigger table takes the users again in file order,
  // so that the earlier line of a name still wins.
  if (2 * static_cast<size_t>(count) > list.Slots.size()) {
    list.Slots.assign(2 * list.Slots.size(), 0);
    for (uint32_t n = 1; n <= count; ++n) Index(list, n);
  } else {
    Index(list, count);
  }
}

const GateUser& GetUser(const UserList& list, uint32_t n) { return list.Users[n - 1]; }

uint32_t UserCount(const UserList& list) { return static_cast<uint32_t>(list.Users.size()); }

uint32_t FindUser(const UserList& list, const std::string& key) {
  if (list.Slots.empty()) return 0;
  return list.Slots[SlotOf(list, key)];
}

}  // namespace gate
