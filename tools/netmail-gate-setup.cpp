// netmail-gate-setup: makes a node's gate home on the layout of Debian's
// binkd package (the user ftn, its spool /var/spool/ftn). The home,
// /var/lib/netmail-gate unless another is named, lies in folders only root
// may change, and is the node's user's alone: links to the installed
// programs (which make the folder the programs' home), gate.cfg and
// gate.usr from the templates where none exist, and the journal and the
// run lock made the user's before anyone else can make them. A home of the
// previous layout (/var/spool/ftn/gate) is moved. Root never acts by a
// path that another user could change: every folder is opened from the one
// above it, never through a link, and every file made, read, moved or
// given away through a descriptor. Running it again changes nothing that
// is there. Then it runs gatecheck as the node's user.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PosixNode.h"

namespace gate {
namespace {

using node::Entry;
using node::Folder;
using node::Kind;

constexpr const char* kDefaultHome = "/var/lib/netmail-gate";
constexpr const char* kSpool = "/var/spool/ftn";
constexpr const char* kOldHome = "/var/spool/ftn/gate";
const char* const kPrograms[] = {"gate", "gatecheck", "msgdump"};

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: netmail-gate-setup [--user USER] [--root DIR] [HOME]\n"
               "Makes the gate's home HOME (default %s) for the user USER (default ftn,\n"
               "made by the binkd package): a folder of that user's alone, in folders only\n"
               "root may change, with links to the installed programs, gate.cfg and\n"
               "gate.usr where none exist, the journal and the run lock; moves a home of\n"
               "the previous layout (%s); makes the node's folders in the spool\n"
               "%s; then runs gatecheck as USER. --root DIR makes it all under DIR\n"
               "instead of /. Run it as root.\n",
               kDefaultHome, kOldHome, kSpool);
}

void Say(const std::string& line) { std::printf("netmail-gate-setup: %s\n", line.c_str()); }

[[noreturn]] void Die(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "netmail-gate-setup: %s\n", line.c_str());
  std::exit(1);
}

std::string Mode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < path.size();) {
    const size_t end = path.find('/', at);
    const std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return parts;
}

struct Setup {
  std::string User;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Root;  // "" for /
  std::string Home;  // absolute, without the root
  std::string Lib, Share;  // this install's programs and templates
  Folder RootFolder;

  std::string Shown(const std::string& path) const { return Root + path; }

  // The folders of `path` below the root, from the root down, each opened
  // from the one above it; a missing one is made, root's, 0755. Each must
  // be root's and writable by no one else, so that nobody but root can
  // move, replace or fill what lies below.
  Folder RootsOnly(const std::string& path) {
    Folder at;
    if (const int err = node::OpenRoot(Root.empty() ? "/" : Root, &at)) Die(Root + "/: " + std::strerror(err));
    std::string walked;
    for (const std::string& part : Components(path)) {
      walked += "/" + part;
      Entry entry;
      if (const int err = node::Look(at, part, &entry)) Die(Shown(walked) + ": " + std::strerror(err));
      if (entry.What == Kind::Missing) {
        if (const int err = node::MakeFolder(at, part, 0755)) Die(Shown(walked) + ": " + std::strerror(err));
        Say("made " + Shown(walked));
      } else if (entry.What != Kind::Folder) {
        Die(Shown(walked) + " is no folder" + (entry.What == Kind::Link ? " but a symbolic link" : "") +
            ": the gate's home must lie in folders only root may change");
      }
      Folder next;
      if (const int err = node::OpenIn(at, part, &next)) Die(Shown(walked) + ": " + std::strerror(err));
      // Asked of the folder opened, which is the one the walk goes on in.
      if (node::Describe(next, &entry) == 0 && (entry.Owner != 0 || (entry.Mode & 022) != 0)) {
        Die(Shown(walked) + " belongs to " + node::UserName(entry.Owner) + ", mode " + Mode(entry.Mode) +
            ": the gate's home must lie in folders only root may change (root's, writable by no one "
            "else): chown root:root " + Shown(walked) + " && chmod go-w " + Shown(walked) +
            ", or name another home");
      }
      at = std::move(next);
    }
    return at;
  }

  // The home itself, `name` in `parent`: made where missing (root's until
  // it is complete), else the node's user's or root's, writable by no one
  // else; *made says which.
  Folder OpenHome(const Folder& parent, const std::string& name, bool* made) {
    Entry entry;
    if (const int err = node::Look(parent, name, &entry)) Die(Shown(Home) + ": " + std::strerror(err));
    *made = entry.What == Kind::Missing;
    if (*made) {
      if (const int err = node::MakeFolder(parent, name, 0700)) Die(Shown(Home) + ": " + std::strerror(err));
    } else if (entry.What != Kind::Folder) {
      Die(Shown(Home) + " is " + (entry.What == Kind::Link ? "a symbolic link" : "no folder") +
          ": the home must be a folder of its own");
    }
    Folder home;
    if (const int err = node::OpenIn(parent, name, &home)) Die(Shown(Home) + ": " + std::strerror(err));
    // The folder opened is the one checked: root's (just made) or the
    // node user's, writable by no one else.
    if (const int err = node::Describe(home, &entry)) Die(Shown(Home) + ": " + std::strerror(err));
    if ((entry.Owner != 0 && entry.Owner != Uid) || (entry.Mode & 022) != 0) {
      Die(Shown(Home) + " belongs to " + node::UserName(entry.Owner) + ", mode " + Mode(entry.Mode) +
          ": the home must be " + User + "'s and writable by no one else: chown " + User + ":" +
          node::UserName(Uid) + " " + Shown(Home) + " && chmod 0750 " + Shown(Home));
    }
    return home;
  }

  // Nothing in the home belongs to a third user: such a file would be kept
  // for good, and run or read as the node's.
  void OnlyOursIn(const Folder& home) {
    static_cast<void>(node::ForEachName(home, [&](const std::string& name) {
      Entry entry;
      if (node::Look(home, name, &entry) == 0 && entry.Owner != 0 && entry.Owner != Uid) {
        Die(Shown(Home + "/" + name) + " belongs to " + node::UserName(entry.Owner) + ", neither root nor " +
            User + ": remove it (rm " + Shown(Home + "/" + name) + ") and run this again");
      }
      return true;
    }));
  }

  void LinkPrograms(const Folder& home) {
    for (const char* program : kPrograms) {
      const std::string target = Lib + "/" + program, shown = Shown(Home + "/" + program);
      Entry entry;
      if (const int err = node::Look(home, program, &entry)) Die(shown + ": " + std::strerror(err));
      if (entry.What == Kind::Link && entry.LinkTarget == target) continue;
      if (entry.What == Kind::File) {
        Say("kept " + shown + ": it is no link (a copied program gets no upgrade: remove it and run this again)");
        continue;
      }
      if (entry.What != Kind::Missing && entry.What != Kind::Link) Die(shown + " is neither a link nor a program");
      if (entry.What == Kind::Link) static_cast<void>(node::Remove(home, program));
      if (const int err = node::MakeLink(home, program, target, Uid, Gid)) Die(shown + ": " + std::strerror(err));
      Say("linked " + shown + " -> " + target);
    }
  }

  // A settings file where none stands: `text`, the user's, 0640.
  void MakeWhereMissing(const Folder& home, const std::string& name, const std::string& text, unsigned mode,
                        const char* how) {
    Entry entry;
    const std::string shown = Shown(Home + "/" + name);
    if (const int err = node::Look(home, name, &entry)) Die(shown + ": " + std::strerror(err));
    if (entry.What == Kind::Missing) {
      if (const int err = node::MakeFile(home, name, text, Uid, Gid, mode)) Die(shown + ": " + std::strerror(err));
      Say("made " + shown + how);
      return;
    }
    if (entry.What != Kind::File) Die(shown + " is no regular file: remove it and run this again");
    // A journal or lock of root's (a run as root once) would stop every
    // run as the user: given back.
    if ((name == "gate.log" || name == "gate.lck") && entry.Owner != Uid) {
      if (const int err = node::GiveFile(home, name, Uid, Gid, mode)) Die(shown + ": " + std::strerror(err));
      Say("gave " + shown + " to " + User);
    }
  }

  std::string Template(const std::string& name) {
    Folder share;
    std::string text;
    if (node::OpenRoot(Share, &share) != 0 || node::ReadAll(share, name, &text) != 0)
      Die("no template " + Share + "/" + name);
    // Its netmail folder is the spool's own.
    const std::string netmail = "NETMAIL        " + Root + kSpool + "/netmail";
    std::string out;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      out += line.rfind("NETMAIL ", 0) == 0 ? netmail : line;
      if (end < text.size()) out += '\n';
      at = end + 1;
    }
    return out;
  }

  // A home of the previous layout, root's in the spool: its settings and
  // journal move here, and nothing runnable stays there.
  void MoveOldHome(const Folder& home) {
    Folder spool, old;
    Folder above = RootsOnly("/var/spool");
    if (node::OpenIn(above, "ftn", &spool) != 0 || node::OpenIn(spool, "gate", &old) != 0) return;
    if (Shown(kOldHome) == Shown(Home)) return;
    for (const char* name : {"gate.cfg", "gate.usr", "gate.log"}) {
      Entry there, here;
      if (node::Look(old, name, &there) != 0 || there.What != Kind::File) continue;
      const std::string from = Shown(std::string(kOldHome) + "/" + name), to = Shown(Home + "/" + name);
      if (there.Owner != 0 && there.Owner != Uid) {
        Say("left " + from + ": it belongs to " + node::UserName(there.Owner) + ", neither root nor " + User);
        continue;
      }
      if (node::Look(home, name, &here) == 0 && here.What != Kind::Missing) {
        Say("kept " + to + "; " + from + " stays where it is");
        continue;
      }
      // What is read must be what was asked about: one name, root's or
      // the user's.
      std::string data;
      Entry read;
      if (const int err = node::ReadAll(old, name, &data, &read)) Die(from + ": " + std::strerror(err));
      if (read.Names != 1 || (read.Owner != 0 && read.Owner != Uid)) {
        Say("left " + from + ": it is not the file it was a moment ago, or has another name too");
        continue;
      }
      if (const int err = node::MakeFile(home, name, data, Uid, Gid, 0640)) Die(to + ": " + std::strerror(err));
      static_cast<void>(node::Remove(old, name));
      Say("moved " + from + " to " + to);
    }
    for (const char* name : {"gate", "gatecheck", "msgdump", "netmail-cycle"}) {
      Entry there;
      if (node::Look(old, name, &there) != 0 || (there.What != Kind::Link && there.What != Kind::File)) continue;
      if (node::Remove(old, name) == 0) Say("removed " + Shown(std::string(kOldHome) + "/" + name));
    }
  }

  // The node's folders in the user's spool, each made where missing and
  // then given to the user through its own descriptor.
  void SpoolFolders() {
    Folder above = RootsOnly("/var/spool");
    Folder spool = MadeForUser(above, "ftn", Shown(kSpool));
    Folder inb = MadeForUser(spool, "inb", Shown(std::string(kSpool) + "/inb"));
    static_cast<void>(MadeForUser(inb, "unsecure", Shown(std::string(kSpool) + "/inb/unsecure")));
    for (const char* name : {"outb", "tmp", "packets", "netmail", "bad"})
      static_cast<void>(MadeForUser(spool, name, Shown(std::string(kSpool) + "/" + name)));
  }

  Folder MadeForUser(const Folder& at, const std::string& name, const std::string& shown) {
    Entry entry;
    if (const int err = node::Look(at, name, &entry)) Die(shown + ": " + std::strerror(err));
    const bool made = entry.What == Kind::Missing;
    if (made) {
      if (const int err = node::MakeFolder(at, name, 0700)) Die(shown + ": " + std::strerror(err));
    }
    Folder folder;
    if (const int err = node::OpenIn(at, name, &folder)) Die(shown + ": " + std::strerror(err));
    if (made) {
      if (const int err = node::GiveFolder(folder, Uid, Gid, 0755)) Die(shown + ": " + std::strerror(err));
      Say("made " + shown);
    }
    return folder;
  }
};

int RunAsUser(const std::string& user, const std::string& program) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (chdir("/") != 0) _exit(127);
    execlp("runuser", "runuser", "-u", user.c_str(), "--", program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Dirname(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
}

}  // namespace
}  // namespace gate

namespace gate {
namespace {

// The arguments into `s`; 0 to go on, else the exit code.
int ParseArguments(int argc, char** argv, Setup* s) {
  s->User = "ftn";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return -1;
    }
    if ((arg == "--user" || arg == "--root") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--user") s->User = value;
      while (arg == "--root" && value.size() > 1 && value.back() == '/') value.pop_back();
      if (arg == "--root") s->Root = value == "/" ? "" : value;
      continue;
    }
    if (arg.empty() || arg[0] == '-' || !s->Home.empty()) {
      Usage(stderr);
      return 2;
    }
    s->Home = arg;
  }
  if (s->Home.empty()) s->Home = kDefaultHome;
  while (s->Home.size() > 1 && s->Home.back() == '/') s->Home.pop_back();
  for (const std::string* path : {&s->Home, &s->Root}) {
    if (path->empty() || (*path)[0] == '/') continue;
    std::fprintf(stderr, "netmail-gate-setup: %s must be a full path: %s\n", path == &s->Home ? "HOME" : "--root",
                 path->c_str());
    return 2;
  }
  return 0;
}

// This install's programs and templates, beside this program's own place
// (sbin beside lib and share), so that an unpacked package works; the
// node's user.
void FindInstallAndUser(Setup* s) {
  const std::string prefix = Dirname(Dirname(node::SelfPath()));
  s->Lib = prefix + "/lib/netmail-gate";
  s->Share = prefix + "/share/netmail-gate";
  if (access((s->Lib + "/gate").c_str(), X_OK) != 0) Die("no programs in " + s->Lib);
  if (geteuid() != 0) Die("run it as root: it gives the home its owner");
  if (!node::LookUpUser(s->User, &s->Uid, &s->Gid))
    Die("there is no user " + s->User + ": install binkd (its package makes the user ftn), or name another with --user");
  if (s->Uid == 0) Die("the node's user must not be root");
}

void MakeHome(Setup& s) {
  s.SpoolFolders();
  const Folder parent = s.RootsOnly(Dirname(s.Home));
  bool made = false;
  const Folder home = s.OpenHome(parent, s.Home.substr(s.Home.rfind('/') + 1), &made);
  s.OnlyOursIn(home);
  s.LinkPrograms(home);
  s.MoveOldHome(home);
  s.MakeWhereMissing(home, "gate.cfg", s.Template("gate.cfg"), 0640, " from the template");
  s.MakeWhereMissing(home, "gate.usr", s.Template("gate.usr"), 0640, " from the template");
  // The user's before anyone else could make them.
  s.MakeWhereMissing(home, "gate.log", "", 0640, "");
  s.MakeWhereMissing(home, "gate.lck", "", 0600, "");
  // Given to the user only now that it is whole.
  if (const int err = node::GiveFolder(home, s.Uid, s.Gid, 0750)) Die(s.Shown(s.Home) + ": " + std::strerror(err));
  static_cast<void>(node::Flush(home));
  static_cast<void>(node::Flush(parent));
  if (made) Say("made " + s.Shown(s.Home));
}

}  // namespace
}  // namespace gate

int main(int argc, char** argv) {
  gate::Setup s;
  if (const int code = gate::ParseArguments(argc, argv, &s); code != 0) return code < 0 ? 0 : code;
  gate::FindInstallAndUser(&s);
  gate::MakeHome(s);
  gate::Say("gatecheck, as " + s.User + ":");
  std::fflush(stdout);
  const std::string home = s.Shown(s.Home);
  const int status = gate::RunAsUser(s.User, home + "/gatecheck");
  std::printf(
      "netmail-gate-setup: the home is %s. Next:\n"
      "  - edit %s/gate.cfg (the gate's addresses) and %s/gate.usr (the users);\n"
      "  - install crashmail's prefs and binkd's settings for the node (README.Debian);\n"
      "  - run gatecheck again: runuser -u %s -- %s/gatecheck\n"
      "  - start the cycle: systemctl enable --now netmail-gate.timer (without systemd,\n"
      "    /etc/cron.d/netmail-gate runs it)\n",
      home.c_str(), home.c_str(), home.c_str(), s.User.c_str(), home.c_str());
  if (status != 0) gate::Say("gatecheck found problems (exit " + std::to_string(status) + "): see above");
  return 0;
}
