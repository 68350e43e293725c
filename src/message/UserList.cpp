#include "message/UserList.h"

#include "message/Text.h"

namespace gate {

std::string NameKey(std::string_view name) { return TrimBlanks(UpperCase(name)); }

void InitUserList(UserList& list) {
  list.Users.clear();
  list.FirstByKey.clear();
}

void AddUser(UserList& list, const GateUser& user) {
  list.Users.push_back(user);
  // emplace keeps an existing entry: the earlier line of a name wins.
  list.FirstByKey.emplace(NameKey(user.Name), UserCount(list));
}

const GateUser& GetUser(const UserList& list, uint32_t n) { return list.Users[n - 1]; }

uint32_t UserCount(const UserList& list) { return static_cast<uint32_t>(list.Users.size()); }

uint32_t FindUser(const UserList& list, const std::string& key) {
  auto it = list.FirstByKey.find(key);
  return it == list.FirstByKey.end() ? 0 : it->second;
}

}  // namespace gate
