#pragma once
// The gate users, in the order of their lines in gate.usr. Duplicates are
// kept; the first user that matches a name is the one the gate takes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message/Address.h"

namespace gate {

constexpr size_t kMaxUserName = 36;

struct GateUser {
  std::string Name;  // trimmed, then cut to 36 characters; case as written
  FidoAddress Address;
};

// The key under which names are compared: ASCII letters upper-cased, then
// blanks trimmed at both ends.
[[nodiscard]] std::string NameKey(std::string_view name);

// The users in file order. An open-addressing table over the name keys
// finds the first user with a key without walking the list; the keys stand
// end to end in one string, so a user costs a few dozen bytes.
struct UserList {
  std::vector<GateUser> Users;
  std::string Keys;               // every user's name key, in file order
  std::vector<uint32_t> KeyEnd;   // where each user's key ends in Keys
  std::vector<uint32_t> Slots;    // user number (from 1) of a key, 0 if free
};

void InitUserList(UserList& list);
void AddUser(UserList& list, const GateUser& user);
// The n-th user, counted from 1 in file order; 1 <= n <= UserCount(list).
[[nodiscard]] const GateUser& GetUser(const UserList& list, uint32_t n);
[[nodiscard]] uint32_t UserCount(const UserList& list);
// The number (from 1) of the first user whose name key is `key`, or 0.
[[nodiscard]] uint32_t FindUser(const UserList& list, const std::string& key);

}  // namespace gate
