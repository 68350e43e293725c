// Tools for the whole-run benchmark (tests/bench/run-netmail-bench.sh):
//   netmail_bench generate HOME COUNT [MEAN_SIZE [USERS [GATED_PERCENT]]]
//        a home folder with gate.cfg, gate.usr (USERS users, 100 unless
//        given) and COUNT messages in HOME/net of MEAN_SIZE bytes on
//        average (about 32 KB unless given), GATED_PERCENT of them (70
//        unless given) to be gated, plus HOME/gated.txt naming those;
//        every message is Local, as a tosser's scan wants it
//   netmail_bench readall HOME
//        opens, reads and closes every message, and nothing else
//   netmail_bench floor HOME [flush|syncfs]
//        the least work the gate's guarantees need for that folder, done
//        directly: one copy per gated message, swapped in by name, with the
//        gate's flushes when asked: each file's and the folder's (flush),
//        or one of the whole file system twice a batch (syncfs)
//   netmail_bench big HOME MIB plain|kludges
//        a home folder with one gated message of MIB MiB: plain text, or
//        a top block of alternating bare ^AINTL and other ^A lines
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2, copy_file_range
#endif
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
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

int Generate(const std::string& home, int count, size_t mean, int user_count, int gated_percent) {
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
    // 40 of each 70 gated go out, 30 come in.
    const int out = gated_percent * 40 / 70, in = gated_percent;
    if (k < out) {
      m = Message(uname, "Someone Far", "\x01INTL 99:100/1 " + uaddr + "\r", size(rng), rng);
      gated += name + "\n";
    } else if (k < in) {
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

// One gated message of `mib` MiB: plain text, or a top block of
// alternating bare ^AINTL lines and other ^A lines, the real INTL last.
int Big(const std::string& home, size_t mib, bool kludges) {
  mkdir(home.c_str(), 0755);
  mkdir((home + "/net").c_str(), 0755);
  Put(home + "/gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL " +
                              home + "/net\n");
  Put(home + "/gate.usr", "1:100/2 User 0\n");
  const size_t size = mib << 20;
  std::string top, text;
  if (kludges) {
    while (top.size() < size) top += "\x01INTL\r\x01PID: x\r";
  } else {
    while (text.size() < size) text += std::string(70, 'a') + "\r";
  }
  std::mt19937 rng(1);
  std::string m = Message("User 0", "Someone Far", top + "\x01INTL 99:100/1 1:100/2\r", 0, rng);
  m.insert(m.size() - 1, text);
  Put(home + "/net/1.msg", m);
  Put(home + "/gated.txt", "1.msg\n");
  return 0;
}

void Check(bool ok) {
  if (!ok) std::exit(1);
}

// The messages are taken in the folder's own order, as the gate must take
// them, and the rebuilt ones are passed over when the listing meets them
// again.
//
// The least work the gate's guarantees need, by the protocol the gate
// follows: batches of up to 64 messages, each rebuilt in a scratch file of
// its own beside it (made with the message's bits), the writes started as
// each is made; at the batch's end each flushed and its message checked,
// the batch's entries in one append and one flush, then each exchanged
// with its message, the displaced file checked, the old version removed,
// and the folder flushed. The batch's note of its names and identities
// goes to the lock file before the exchanges, and is cleared after them.
// Without `flush`, the same without the waits; with `syncfs`, the file
// system flushed once before the exchanges and once after, in place of the
// files' and the folder's flushes.
// The bytes are the gate's in kind and number: the head as read, the rest
// copied, and the Via line in place of the terminating NUL; and the
// message's extended attributes are asked for, as they must be kept.
enum class Flushes { None, EachFile, FileSystem };

int Floor(const std::string& home, Flushes flushes) {
  const bool flush = flushes == Flushes::EachFile;
  const bool syncfs_ = flushes == Flushes::FileSystem;
  std::ifstream list(home + "/gated.txt");
  std::unordered_set<std::string> gated, rebuilt;
  for (std::string name; std::getline(list, name);) gated.insert(name);
  // The head read, with room for the Via line after a message read whole.
  constexpr size_t kHead = 4096;
  char buffer[kHead + 64];
  const std::string net = home + "/net";
  const int home_fd = open(home.c_str(), O_RDONLY | O_DIRECTORY);
  const int net_fd = open(net.c_str(), O_RDONLY | O_DIRECTORY);
  const int lock = openat(home_fd, "gate.lck", O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  Check(lock >= 0);
  DIR* dir = fdopendir(dup(net_fd));
  Check(home_fd >= 0 && net_fd >= 0 && dir != nullptr);
  static const char entry_text[] =
      "22/12/2026 10:15 User 1 To Gate\r\n             To: Someone Far \r\n"
      "           Subj: Subject\r\n";
  struct Pending {
    std::string name, scratch;
    int fd, out;
    struct stat st;
  };
  std::vector<Pending> batch;
  auto commit = [&] {
    if (batch.empty()) return;
    std::string entries, note = "gate batch 1\n";
    size_t slot = 0;
    for (Pending& p : batch) {
      struct stat now, out;
      if (flush) Check(fdatasync(p.out) == 0);
      Check(fstat(p.out, &out) == 0);
      close(p.out);
      Check(fstat(p.fd, &now) == 0 && now.st_size == p.st.st_size);
      entries += entry_text;
      note += std::to_string(slot++) + " " + std::to_string(out.st_dev) + " " + std::to_string(out.st_ino) +
              " " + std::to_string(p.st.st_dev) + " " + std::to_string(p.st.st_ino) + " " +
              std::to_string(p.name.size()) + ":" + p.name + "\n";
    }
    Check(pwrite(lock, note.data(), note.size(), 0) == static_cast<ssize_t>(note.size()) &&
          ftruncate(lock, static_cast<off_t>(note.size())) == 0);
    if (flush) Check(fdatasync(lock) == 0);
    const int log = openat(home_fd, "gate.log", O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0640);
    Check(log >= 0 && write(log, entries.data(), entries.size()) == static_cast<ssize_t>(entries.size()));
    if (flush) Check(fdatasync(log) == 0);
    close(log);
    if (syncfs_) Check(syncfs(net_fd) == 0);
    for (Pending& p : batch) {
      struct stat there;
      Check(renameat2(net_fd, p.scratch.c_str(), net_fd, p.name.c_str(), RENAME_EXCHANGE) == 0);
      Check(fstatat(net_fd, p.scratch.c_str(), &there, 0) == 0 && there.st_ino == p.st.st_ino &&
            there.st_mtim.tv_nsec == p.st.st_mtim.tv_nsec);
      Check(unlinkat(net_fd, p.scratch.c_str(), 0) == 0);
      close(p.fd);
      rebuilt.insert(p.name);
    }
    if (flush) Check(fsync(net_fd) == 0);
    Check(ftruncate(lock, 0) == 0);
    if (flush) Check(fdatasync(lock) == 0);
    if (syncfs_) Check(syncfs(net_fd) == 0);
    batch.clear();
  };
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // *.MSG only, as the gate lists them: the scratch files are beside.
    const bool message = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".msg") == 0;
    if (entry->d_type != DT_REG || !message || rebuilt.count(name)) continue;
    Pending p{name, "gatetm" + std::to_string(10 + batch.size()) + ".tmp", -1, -1, {}};
    p.fd = openat(net_fd, name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW);
    Check(p.fd >= 0 && fstat(p.fd, &p.st) == 0 && S_ISREG(p.st.st_mode));
    ssize_t head = pread(p.fd, buffer, kHead, 0);
    Check(head > 0);
    if (gated.count(name) == 0) {
      close(p.fd);
      continue;
    }
    p.out = openat(net_fd, p.scratch.c_str(), O_RDWR | O_CREAT | O_EXCL, p.st.st_mode & 0777);
    Check(p.out >= 0);
    // A rebuilt message keeps its access ACL and extended attributes: at
    // least the question whether it has any.
    Check(flistxattr(p.fd, nullptr, 0) >= 0);
    // The Via line (with its NUL) takes the place of the body's
    // terminating NUL, so the last byte must be known: in the head read,
    // or read on its own after the rest is copied inside the system.
    static const char via[] = "\x01Via 2:5020/1000.7 20261222.101500 Telkaro'S Gate v1.01\r";
    const off_t size = p.st.st_size;
    if (head == size) {
      const size_t body = static_cast<size_t>(head) - (buffer[head - 1] == 0 ? 1 : 0);
      Check(body + sizeof via <= sizeof buffer);
      std::memcpy(buffer + body, via, sizeof via);
      const ssize_t all = static_cast<ssize_t>(body + sizeof via);
      Check(pwrite(p.out, buffer, static_cast<size_t>(all), 0) == all);
    } else {
      Check(pwrite(p.out, buffer, static_cast<size_t>(head), 0) == head);
      off_t in = head, at = head;
      while (in < size - 1) {
        ssize_t n = copy_file_range(p.fd, &in, p.out, &at, static_cast<size_t>(size - 1 - in), 0);
        Check(n > 0);
      }
      char tail[1 + sizeof via];
      Check(pread(p.fd, tail, 1, size - 1) == 1);
      const size_t last = tail[0] == 0 ? 0 : 1;
      std::memcpy(tail + last, via, sizeof via);
      Check(pwrite(p.out, tail, last + sizeof via, at) == static_cast<ssize_t>(last + sizeof via));
    }
    if (flush || syncfs_) Check(sync_file_range(p.out, 0, 0, SYNC_FILE_RANGE_WRITE) == 0);
    batch.push_back(std::move(p));
    if (batch.size() == 64) commit();
  }
  commit();
  closedir(dir);
  if (flush || syncfs_) Check(fsync(home_fd) == 0);
  close(lock);
  close(net_fd);
  close(home_fd);
  return 0;
}

// Runs a command and prints its wall time in seconds, to the microsecond
// (a monotonic clock around it), and its peak memory in KB.
int Time(char** command) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  return 0;
}

}  // namespace

// Opens, reads the head of and closes every message: the least a gate that
// leaves a message alone can do.
int ReadAll(const std::string& home) {
  const std::string net = home + "/net";
  DIR* dir = opendir(net.c_str());
  if (dir == nullptr) return 1;
  char buffer[4096];
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_type != DT_REG) continue;
    int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK);
    Check(fd >= 0 && read(fd, buffer, sizeof buffer) > 0);
    close(fd);
  }
  closedir(dir);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 4 && argc <= 7 && std::strcmp(argv[1], "generate") == 0) {
    const size_t mean = argc >= 5 ? static_cast<size_t>(std::atol(argv[4])) : 32 * 1024;
    const int users = argc >= 6 ? std::atoi(argv[5]) : 100;
    const int gated = argc >= 7 ? std::atoi(argv[6]) : 70;
    if (mean < 400 || users < 1 || gated < 0 || gated > 100) return 2;
    return Generate(argv[2], std::atoi(argv[3]), mean, users, gated);
  }
  if (argc == 3 && std::strcmp(argv[1], "readall") == 0) return ReadAll(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "big") == 0)
    return Big(argv[2], static_cast<size_t>(std::atol(argv[3])), std::strcmp(argv[4], "kludges") == 0);
  if (argc >= 3 && std::strcmp(argv[1], "time") == 0) return Time(argv + 2);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "floor") == 0) {
    const std::string how = argc == 4 ? argv[3] : "";
    return Floor(argv[2], how == "flush" ? Flushes::EachFile : how == "syncfs" ? Flushes::FileSystem : Flushes::None);
  }
  std::fprintf(stderr, "usage: netmail_bench generate HOME COUNT [MEAN_SIZE [USERS [GATED_PERCENT]]] | "
               "floor HOME [flush|syncfs] | readall HOME | big HOME MIB plain|kludges | time COMMAND...\n");
  return 2;
}
