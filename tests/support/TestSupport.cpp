#include "support/TestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gate::test {

TempDir::TempDir(const std::string& base) {
  std::string root = base;
  if (root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    root = tmp && *tmp ? tmp : "/tmp";
  }
  std::string templ = root + "/gate-test-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + root);
  path_ = buffer.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0755);
    if (DIR* dir = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
      for (const std::string& name : names) RemoveTree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) { mkdir(path.c_str(), 0755); }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string GatePath(const std::string& native) {
  std::string out = native;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

Bytes BuildMessage(const MessageSpec& spec) {
  Bytes header(190, '\0');
  auto put = [&](size_t offset, size_t size, const std::string& text) {
    header.replace(offset, std::min(size, text.size()), text.substr(0, size));
  };
  put(0, 36, spec.From);
  put(36, 36, spec.To);
  put(72, 72, spec.Subject);
  put(144, 20, "05 Mar 24  09:07:00");
  header[186] = static_cast<char>(spec.Attribute & 0xFF);
  header[187] = static_cast<char>(spec.Attribute >> 8);
  Bytes message = header + spec.Body;
  if (spec.Terminate) message += '\0';
  return message;
}

Bytes Header(const Bytes& message) { return message.substr(0, 190); }

uint16_t WordAt(const Bytes& data, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(data[offset]) |
                               (static_cast<uint8_t>(data[offset + 1]) << 8));
}

LocalDateTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                 uint16_t second) {
  LocalDateTime t;
  t.Year = year;
  t.Month = month;
  t.Day = day;
  t.Hour = hour;
  t.Minute = minute;
  t.Second = second;
  return t;
}

GateHome::GateHome() : Net(Dir / "net") { MakeDir(Net); }

void GateHome::WriteConfig(const std::string& address, const std::string& fidogate,
                           const std::string& myfido) {
  WriteFile(Home("gate.cfg"), "ADDRESS " + address + "\nFIDOGATE " + fidogate +
                                  "\nMYFIDOADDRESS " + myfido + "\nNETMAIL " + Net + "\n");
}

void GateHome::WriteUsers(const std::string& text) { WriteFile(Home("gate.usr"), text); }

void GateHome::WriteMessage(const std::string& name, const Bytes& data) {
  WriteFile(Net + "/" + name, data);
}

Bytes GateHome::Message(const std::string& name) const { return ReadFile(Net + "/" + name); }

Bytes GateHome::Log() const { return ReadFile(Home("gate.log")); }

int GateHome::Run() {
  Platform platform{Faults, Clock, Console, GatePath(Home("gate"))};
  return RunGate(platform);
}

}  // namespace gate::test
