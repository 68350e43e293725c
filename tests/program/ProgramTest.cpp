// The built program, run the way a sysop runs it: copied into a home folder
// with its gate.cfg, started with no arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

struct Result {
  int code;
  std::string out;
};

Result RunProgram(const test::TempDir& home, const std::string& args = "",
                  const std::string& prefix = "") {
  Result r{-1, ""};
#ifdef _WIN32
  (void)prefix;
  const std::string program = home / "gate.exe";
  if (!test::Exists(program)) test::WriteFile(program, test::ReadFile(GATE_PROGRAM));
  const std::string out = home.Path() + ".out";  // beside the home folder
  const std::string command = "cd /d \"" + home.Path() + "\" && \"" + program + "\" " + args +
                              " > \"" + out + "\" 2>nul";
  r.code = std::system(command.c_str());
  r.out = test::ReadFile(out);
  std::remove(out.c_str());
#else
  const std::string program = home / "gate";
  if (!test::Exists(program)) {
    test::WriteFile(program, test::ReadFile(GATE_PROGRAM));
    chmod(program.c_str(), 0755);
  }
  std::string command = "cd '" + home.Path() + "' && " + prefix + "'" + program + "' " + args +
                        " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return r;
}

const char* const kClosing = "\r\nTelkaro'S Gate v1.01\r\n";

TEST(Program, CompleteConfigAndEmptyNetmail) {
  test::TempDir home;
  test::MakeDir(home / "net");
  test::WriteFile(home / "gate.cfg",
                  "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL net\n");
  // An empty user list and an empty netmail folder are no failure.
  test::WriteFile(home / "gate.usr", "");
  Result r = RunProgram(home);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kClosing);
  // Arguments that are no options change nothing.
  r = RunProgram(home, "anything /tmp");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kClosing);
  // A missing netmail folder lets nothing be gated: said in the status.
  test::WriteFile(home / "gate.cfg",
                  "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL missing\n");
  r = RunProgram(home);
  EXPECT_EQ(r.code, 78);
  EXPECT_EQ(r.out, kClosing);
}

// Asking for help or the version, or giving an unknown option, touches
// nothing, even beside a message the gate would gate.
TEST(Program, OptionsTouchNothing) {
  test::TempDir home;
  test::MakeDir(home / "net");
  test::WriteFile(home / "gate.cfg",
                  "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL net\n");
  test::WriteFile(home / "gate.usr", "99:100/5 Anna Berg\n");
  const std::string message = home / "net" + test::kSep + "1.MSG";
  const Bytes gateable = test::BuildMessage({"Anna Berg", "John Doe", "s", 0,
                                             "\x01INTL 99:100/1 99:100/5\rHello\r"});
  test::WriteFile(message, gateable);
  struct Case {
    const char* args;
    int code;
    const char* first_line;  // of stdout; nullptr: none
  } cases[] = {
      {"--help", 0, "usage: gate"},          {"-h", 0, "usage: gate"},
      {"--version", 0, "Telkaro'S Gate v1.01"}, {"-V", 0, "Telkaro'S Gate v1.01"},
      {"--frobnicate", 2, nullptr},          {"-x anything", 2, nullptr},
  };
  for (const Case& c : cases) {
    Result r = RunProgram(home, c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    if (c.first_line) {
      EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")), c.first_line) << c.args;
    } else {
      EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_EQ(test::ReadFile(message), gateable) << c.args;
    EXPECT_FALSE(test::Exists(home / "gate.log")) << c.args;
  }
  Result help = RunProgram(home, "--help");
  EXPECT_NE(help.out.find("78"), std::string::npos) << "the exit codes are listed";
}

TEST(Program, IncompleteConfig) {
  test::TempDir home;
  Result r = RunProgram(home);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out,
            "\r\n\"Address\" not found!\r\n\"FidoGate\" not found!\r\n\"MyFidoAddress\" not found!\r\n"
            "\"NetMail\" not found!\r\nError in gate.cfg\r\n");
  test::WriteFile(home / "gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\n");
  test::MakeDir(home / "net");
  r = RunProgram(home);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, "\r\n\"NetMail\" not found!\r\nError in gate.cfg\r\n");
}

TEST(Program, GatesAMessageWithTheClockFrozen) {
#ifdef _WIN32
  GTEST_SKIP() << "faketime is for POSIX";
#endif
  if (test::FrozenClockLibrary().empty()) GTEST_SKIP() << "libfaketime missing";
  test::TempDir home;
  test::MakeDir(home / "net");
  test::WriteFile(home / "gate.cfg",
                  "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL net\n");
  test::WriteFile(home / "gate.usr", "99:100/5 Anna Berg\n");
  test::WriteFile(home / "net" + test::kSep + "12.MSG",
                  test::BuildMessage({"Anna Berg", "John Doe", "Meeting notes", 0,
                                      "\x01INTL 99:100/1 99:100/5\rHello\r"}));
  Result r = RunProgram(home, "", test::FrozenClockPrefix("2024-03-05 09:07:09"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kClosing);
  EXPECT_EQ(test::ReadFile(home / "gate.log"),
            "05/03/2024 09:07 Anna Berg To Gate\r\n             To: John Doe \r\n"
            "           Subj: Meeting notes\r\n");
  Bytes msg = test::ReadFile(home / "net" + test::kSep + "12.MSG");
  EXPECT_EQ(msg.substr(190), "\x01INTL 2:5020/1000 2:5020/1000\r\x01" "FMPT 7\rHello\r"
                             "\x01Via 2:5020/1000.7 20240305.090709 Telkaro'S Gate v1.01\r" +
                             Bytes(1, '\0'));
}

#ifndef _WIN32
// The gate started by a link in a node's folder, its program installed
// elsewhere: the node's folder is the home. A start path that names
// another file (the caller's choice of argv[0]) is not used.
TEST(Program, ALinkToTheProgramMakesItsFolderTheHome) {
  test::TempDir lib;  // where a package puts the program
  const std::string program = lib / "gate";
  test::WriteFile(program, test::ReadFile(GATE_PROGRAM));
  chmod(program.c_str(), 0755);
  const Bytes gateable = test::BuildMessage({"Anna Berg", "John Doe", "s", 0,
                                             "\x01INTL 99:100/1 99:100/5\rHello\r"});
  auto make_node = [&](const test::TempDir& node, const std::string& link_target) {
    test::MakeDir(node / "net");
    test::WriteFile(node / "gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\n"
                                       "MYFIDOADDRESS 2:5020/1000.7\nNETMAIL " + (node / "net") + "\n");
    test::WriteFile(node / "gate.usr", "99:100/5 Anna Berg\n");
    test::WriteFile(node / "net" + test::kSep + "1.MSG", gateable);
    ASSERT_EQ(symlink(link_target.c_str(), (node / "gate").c_str()), 0);
  };
  auto run = [](const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  test::TempDir node;
  make_node(node, program);
  EXPECT_EQ(run("cd / && '" + (node / "gate") + "'"), 0);
  EXPECT_TRUE(test::Exists(node / "gate.log"));
  EXPECT_NE(test::ReadFile(node / "net" + test::kSep + "1.MSG"), gateable) << "not gated";
  EXPECT_FALSE(test::Exists(lib / "gate.log"));
  // Relative to the working folder, as a cron line may start it.
  test::WriteFile(node / "net" + test::kSep + "2.MSG", gateable);
  EXPECT_EQ(run("cd '" + node.Path() + "/net' && ../gate"), 0);
  EXPECT_NE(test::ReadFile(node / "net" + test::kSep + "2.MSG"), gateable) << "not gated";

  // The program started with argv[0] naming a link to another file: its
  // own folder is the home, which holds no gate.cfg.
  test::TempDir other;
  make_node(other, "/bin/sh");
  EXPECT_EQ(run("cd / && bash -c \"exec -a '" + (other / "gate") + "' '" + program + "'\""), 5);
  EXPECT_FALSE(test::Exists(other / "gate.log"));
  EXPECT_EQ(test::ReadFile(other / "net" + test::kSep + "1.MSG"), gateable);
}
#endif

}  // namespace
}  // namespace gate
