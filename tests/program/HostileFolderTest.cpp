// The built program on a netmail folder full of hostile files beside good
// messages: the good ones are gated exactly as if alone, the rest are left
// byte for byte, nothing outside the two folders is written, and memory
// stays far below the size of the files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kConfig =
    "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL net\n";
constexpr const char* kUsers = "99:100/5 Anna Berg\n99:100/7.1 Carl\n";

struct RunResult {
  int code = -1;
  long peak_kb = 0;
};

// Runs the gate in `home` with the clock frozen; returns its exit code and,
// where /usr/bin/time is installed, its peak resident memory. The gate is
// started by that small program: a child forked from this test would count
// the test's own pages.
RunResult RunGateIn(const std::string& home) {
  const std::string program = home + "/gate";
  if (!test::Exists(program)) {
    test::WriteFile(program, test::ReadFile(GATE_PROGRAM));
    chmod(program.c_str(), 0755);
  }
  const std::string report = home + "/../peak-" + std::to_string(getpid());
  const bool timed = access("/usr/bin/time", X_OK) == 0;
  pid_t child = fork();
  if (child == 0) {
    if (chdir(home.c_str()) != 0) _exit(120);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(122);
    test::FreezeClockForExec("2024-03-05 09:07:09");
    if (timed) {
      execl("/usr/bin/time", "time", "-f", "%M", "-o", report.c_str(), program.c_str(),
            (char*)nullptr);
    } else {
      execl(program.c_str(), program.c_str(), (char*)nullptr);
    }
    _exit(121);
  }
  RunResult run;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  if (timed) {
    run.peak_kb = std::atol(test::ReadFile(report).c_str());
    unlink(report.c_str());
  }
  return run;
}

Bytes Good(const std::string& from, const std::string& to, const Bytes& kludges) {
  return test::BuildMessage({from, to, "Subject", 0, kludges + "\x01MSGID: x\rBody text\r"});
}

TEST(HostileFolder, GoodMessagesAreGatedAndTheRestLeftAlone) {
  if (test::FrozenClockLibrary().empty()) GTEST_SKIP() << "libfaketime missing";
  const size_t big = 32u << 20;
  const std::map<std::string, Bytes> good = {
      {"1.MSG", Good("Anna Berg", "John", "\x01INTL 99:100/1 99:100/5\r")},
      {"Good.Msg", Good("John", "Carl", "\x01INTL 2:5020/1000 2:5020/1000\r\x01TOPT 7\r")},
      {"zz.msg", Good("Carl", "John", "\x01INTL 99:100/1 99:100/7\r\x01" "FMPT 1\r")},
  };
  Bytes names_without_nul = test::BuildMessage({"", "", "", 0, "\x01INTL 99:100/1 99:100/5\r"});
  for (size_t i = 0; i < 144; ++i) names_without_nul[i] = 'A';
  const Bytes passing = Good("Anna Berg", "John", "\x01INTL 99:100/1 99:100/5\r");
  const std::map<std::string, Bytes> hostile = {
      {"e0.MSG", ""},
      {"e187.MSG", passing.substr(0, 187)},
      {"e188.MSG", passing.substr(0, 188)},
      {"e189.MSG", passing.substr(0, 189)},
      {"e190.MSG", passing.substr(0, 190)},
      {"ff.MSG", Bytes(190, '\xFF') + "\x01INTL 99:100/1 99:100/5\r"},
      {"nocr.MSG", test::BuildMessage({"Anna Berg", "J", "s", 0, "\x01" + Bytes(big, 'b')})},
      {"longkludge.MSG",
       test::BuildMessage({"Anna Berg", "J", "s", 0, "\x01INTL " + Bytes(big, '1') + "\rx\r"})},
      {"nonul.MSG", names_without_nul},
      {"readonly.MSG", passing},
  };

  // Each good message alone, as the reference.
  std::map<std::string, Bytes> alone;
  for (const auto& [name, data] : good) {
    test::TempDir home;
    test::MakeDir(home / "net");
    test::WriteFile(home / "gate.cfg", kConfig);
    test::WriteFile(home / "gate.usr", kUsers);
    test::WriteFile(home / ("net/" + name), data);
    ASSERT_EQ(RunGateIn(home.Path()).code, 0);
    alone[name] = test::ReadFile(home / ("net/" + name));
    ASSERT_NE(alone[name], data) << name << " is not gated even alone";
  }

  test::TempDir home, outside;
  test::MakeDir(home / "net");
  test::WriteFile(home / "gate.cfg", kConfig);
  test::WriteFile(home / "gate.usr", kUsers);
  for (const auto& [name, data] : good) test::WriteFile(home / ("net/" + name), data);
  for (const auto& [name, data] : hostile) test::WriteFile(home / ("net/" + name), data);
  chmod((home / "net/readonly.MSG").c_str(), 0444);
  test::MakeDir(home / "net/OLD.MSG");
  const Bytes target = Good("Nobody", "Else", "\x01INTL 1:1/1 1:1/2\r");
  test::WriteFile(outside / "target.MSG", target);
  ASSERT_EQ(symlink((outside / "target.MSG").c_str(), (home / "net/link.MSG").c_str()), 0);
  struct stat outside_before;
  stat(outside.Path().c_str(), &outside_before);

  // The dry run first: it must say exactly the good messages would go.
  std::string verdicts;
  {
    // From the home folder, as the gate runs: NETMAIL is relative here.
    FILE* pipe = popen(("cd " + home.Path() + " && " + GATECHECK_PROGRAM + " .").c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) verdicts.append(buffer, n);
    pclose(pipe);
  }
  auto says = [&](const std::string& line) { return verdicts.find("  " + line) != std::string::npos; };
  for (const auto& [name, data] : good)
    EXPECT_TRUE(says(name + ": To Gate") || says(name + ": From Gate")) << name << " in\n" << verdicts;
  for (const auto& [name, data] : hostile)
    EXPECT_TRUE(says(name + ": left alone: ")) << name << " in\n" << verdicts;
  for (const std::string name : {"OLD.MSG", "link.MSG"})
    EXPECT_TRUE(says(name + ": left alone: ")) << name << " in\n" << verdicts;

  const RunResult run = RunGateIn(home.Path());
  EXPECT_EQ(run.code, 0);
  for (const auto& [name, data] : good)
    EXPECT_EQ(test::ReadFile(home / ("net/" + name)), alone[name]) << name;
  for (const auto& [name, data] : hostile)
    EXPECT_EQ(test::ReadFile(home / ("net/" + name)), data) << name;
  struct stat st;
  EXPECT_EQ(lstat((home / "net/link.MSG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFile(outside / "target.MSG"), target);
  EXPECT_EQ(test::ListDir(outside.Path()), std::vector<std::string>{"target.MSG"});
  EXPECT_TRUE(S_ISDIR((stat((home / "net/OLD.MSG").c_str(), &st), st.st_mode)));
  EXPECT_EQ(test::ListDir(home.Path()),
            (std::vector<std::string>{"gate", "gate.cfg", "gate.lck", "gate.log", "gate.usr", "net"}));
  RecordProperty("peak_kb", static_cast<int>(run.peak_kb));
  if (!kSanitized && run.peak_kb > 0) {
    EXPECT_LT(run.peak_kb, 8 * 1024) << "peak resident memory in KB, files of 32 MB";
  }
}

}  // namespace
}  // namespace gate
