// Tools for the whole-run benchmark (tests/bench/run-netmail-bench.sh):
//   netmail_bench generate HOME COUNT [MEAN_SIZE [USERS]]
//        a home folder with gate.cfg, gate.usr (USERS users, 100 unless
//        given) and COUNT messages in HOME/net of MEAN_SIZE bytes on
//        average (about 32 KB unless given), plus HOME/gated.txt naming the
//        gated ones; every message is Local, as a tosser's scan wants it
//   netmail_bench floor HOME [flush]
//        the least work the gate's steps need for that folder, done
//        directly: one copy per gated message, with the gate's two flushes
//        when asked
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
  header[187] = 0x01;  // Local
  std::string body = kludges + "\x01MSGID: 99:100/5 12345678\r\x01PID: editor 1.0\r";
  std::uniform_int_distribution<int> letter('a', 'z');
  while (body.size() < body_size) {
    for (int i = 0; i < 70; ++i) body += static_cast<char>(letter(rng));
    body += '\r';
  }
  return header + body + '\0';
}

int Generate(const std::string& home, int count, size_t mean, int user_count) {
  mkdir(home.c_str(), 0755);
  mkdir((home + "/net").c_str(), 0755);
  Put(home + "/gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL " +
                              home + "/net\n");
  std::string users;
  for (int i = 0; i < user_count; ++i)
    users += std::to_string(1 + i / 60000) + ":" + std::to_string(100 + i / 600 % 100) + "/" +
             std::to_string(i % 600 + 2) + " User " + std::to_string(i) + "\n";
  Put(home + "/gate.usr", users);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> size(200, 2 * mean - 200);
  // The messages name the first hundred users (or all of them, if fewer);
  // their addresses as written above.
  const int named = user_count < 100 ? user_count : 100;
  std::uniform_int_distribution<int> kind(0, 99), user(0, named - 1);
  std::string gated;
  for (int i = 0; i < count; ++i) {
    // Lower case, as a tosser names them and looks for them.
    const std::string name = std::to_string(i + 1) + ".msg";
    const int k = kind(rng), u = user(rng);
    const std::string uname = "User " + std::to_string(u);
    const std::string uaddr = "1:" + std::to_string(100 + u / 600 % 100) + "/" + std::to_string(u % 600 + 2);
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

void Check(bool ok) {
  if (!ok) std::exit(1);
}

// The messages are taken in the folder's own order, as the gate must take
// them, and the rebuilt ones are passed over when the listing meets them
// again.
int Floor(const std::string& home, bool flush) {
  std::ifstream list(home + "/gated.txt");
  std::unordered_set<std::string> gated, rebuilt;
  for (std::string name; std::getline(list, name);) gated.insert(name);
  char buffer[5500];
  const std::string work = home + "/gate.tmp", scratch = home + "/gatetmp.tmp";
  const std::string net = home + "/net";
  DIR* dir = opendir(net.c_str());
  if (dir == nullptr) return 1;
  // Every message is opened, found to be a regular file, and its head read;
  // a gated one is journalled (the journal, too, must be a regular file),
  // moved out, found to be the file judged, copied once into a new file,
  // which goes back under its name: the steps of the gate's one-copy
  // rewrite, with nothing else.
  struct stat st;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name, path = net + "/" + name;
    if (name == "." || name == ".." || rebuilt.count(name)) continue;
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
    Check(fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
    ssize_t head = read(fd, buffer, 4096);
    Check(head > 0);
    if (gated.count(name) == 0) {
      close(fd);
      continue;
    }
    int log = open((home + "/gate.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    struct stat log_st;
    Check(log >= 0 && fstat(log, &log_st) == 0 && S_ISREG(log_st.st_mode));
    static const char entry_text[] =
        "22/12/2026 10:15 User 1 To Gate\r\n             To: Someone Far \r\n"
        "           Subj: Subject\r\n";
    Check(write(log, entry_text, sizeof entry_text - 1) > 0);
    close(log);
    int out = open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    Check(out >= 0);
    Check(rename(path.c_str(), work.c_str()) == 0);
    struct stat moved;
    Check(stat(work.c_str(), &moved) == 0 && moved.st_ino == st.st_ino);
    Check(write(out, buffer, static_cast<size_t>(head)) == head);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) Check(write(out, buffer, static_cast<size_t>(n)) == n);
    if (flush) Check(fdatasync(out) == 0);
    close(out);
    close(fd);
    Check(rename(scratch.c_str(), path.c_str()) == 0);
    if (flush) {
      int folder = open(net.c_str(), O_RDONLY | O_DIRECTORY);
      Check(folder >= 0 && fsync(folder) == 0);
      close(folder);
    }
    unlink(work.c_str());
    rebuilt.insert(name);
  }
  closedir(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && argc <= 6 && std::strcmp(argv[1], "generate") == 0) {
    const size_t mean = argc >= 5 ? static_cast<size_t>(std::atol(argv[4])) : 32 * 1024;
    const int users = argc >= 6 ? std::atoi(argv[5]) : 100;
    if (mean < 400 || users < 1) return 2;
    return Generate(argv[2], std::atoi(argv[3]), mean, users);
  }
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "floor") == 0)
    return Floor(argv[2], argc == 4 && std::strcmp(argv[3], "flush") == 0);
  std::fprintf(stderr, "usage: netmail_bench generate HOME COUNT [MEAN_SIZE [USERS]] | floor HOME [flush]\n");
  return 2;
}
