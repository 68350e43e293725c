// Tools for the whole-run benchmark (tests/bench/run-netmail-bench.sh):
//   netmail_bench generate HOME COUNT   a home folder with gate.cfg, gate.usr
//                                       and COUNT messages in HOME/net, plus
//                                       HOME/gated.txt naming the gated ones
//   netmail_bench floor HOME            the least work the gate's steps need
//                                       for that folder, done directly
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

void Put(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string Message(const std::string& from, const std::string& to, const std::string& kludges,
                    size_t body_size, std::mt19937& rng) {
  std::string header(190, '\0');
  header.replace(0, from.size(), from);
  header.replace(36, to.size(), to);
  header.replace(72, 7, "Subject");
  header.replace(144, 19, "22 Dec 26  10:15:00");
  std::string body = kludges + "\x01MSGID: 99:100/5 12345678\r\x01PID: editor 1.0\r";
  std::uniform_int_distribution<int> letter('a', 'z');
  while (body.size() < body_size) {
    for (int i = 0; i < 70; ++i) body += static_cast<char>(letter(rng));
    body += '\r';
  }
  return header + body + '\0';
}

int Generate(const std::string& home, int count) {
  mkdir(home.c_str(), 0755);
  mkdir((home + "/net").c_str(), 0755);
  Put(home + "/gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL " +
                              home + "/net\n");
  std::string users;
  for (int i = 0; i < 100; ++i) users += "99:100/" + std::to_string(i + 2) + " User " + std::to_string(i) + "\n";
  Put(home + "/gate.usr", users);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> size(200, 64 * 1024 - 400);
  std::uniform_int_distribution<int> kind(0, 99), user(0, 99);
  std::string gated;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::to_string(i + 1) + ".MSG";
    const int k = kind(rng), u = user(rng);
    const std::string uname = "User " + std::to_string(u), uaddr = "99:100/" + std::to_string(u + 2);
    std::string m;
    if (k < 40) {
      m = Message(uname, "Someone Far", "\x01INTL 99:100/1 " + uaddr + "\r", size(rng), rng);
      gated += name + "\n";
    } else if (k < 70) {
      m = Message("Someone Far", uname, "\x01INTL 2:5020/1000 2:5020/1000\r\x01TOPT 7\r", size(rng), rng);
      gated += name + "\n";
    } else {
      m = Message("Someone", "Else", "\x01INTL 2:5020/9 2:5020/8\r", size(rng), rng);
    }
    Put(home + "/net/" + name, m);
  }
  Put(home + "/gated.txt", gated);
  return 0;
}

void Copy(int from, int to, char* buffer) {
  ssize_t n;
  while ((n = read(from, buffer, 5500)) > 0)
    if (write(to, buffer, static_cast<size_t>(n)) != n) std::exit(1);
}

// The messages are taken in the folder's own order, as the gate must take
// them, and the rebuilt ones are passed over when the listing meets them
// again.
int Floor(const std::string& home) {
  std::ifstream list(home + "/gated.txt");
  std::unordered_set<std::string> gated, rebuilt;
  for (std::string name; std::getline(list, name);) gated.insert(name);
  char buffer[5500];
  const std::string work = home + "/gate.tmp", scratch = home + "/gatetmp.tmp";
  DIR* dir = opendir((home + "/net").c_str());
  if (dir == nullptr) return 1;
  // Every message is opened and its head read; the gated ones are
  // journalled, moved, copied once for the cut and once for the rebuild,
  // and moved back.
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name, path = home + "/net/" + name;
    if (name == "." || name == ".." || rebuilt.count(name)) continue;
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 1;
    if (read(fd, buffer, 4096) <= 0) std::exit(1);
    close(fd);
    if (gated.count(name) == 0) continue;
    int log = open((home + "/gate.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    static const char entry_text[] =
        "22/12/2026 10:15 User 1 To Gate\r\n             To: Someone Far \r\n"
        "           Subj: Subject\r\n";
    if (write(log, entry_text, sizeof entry_text - 1) < 0) std::exit(1);
    close(log);
    if (rename(path.c_str(), work.c_str()) != 0) std::exit(1);
    for (int pass = 0; pass < 2; ++pass) {
      int in = open(work.c_str(), O_RDONLY);
      int out = open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      Copy(in, out, buffer);
      close(in);
      close(out);
      if (pass == 0 && rename(scratch.c_str(), work.c_str()) != 0) std::exit(1);
    }
    if (rename(scratch.c_str(), path.c_str()) != 0) std::exit(1);
    unlink(work.c_str());
    rebuilt.insert(name);
  }
  closedir(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "generate") == 0) return Generate(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "floor") == 0) return Floor(argv[2]);
  std::fprintf(stderr, "usage: netmail_bench generate HOME COUNT | floor HOME\n");
  return 2;
}
