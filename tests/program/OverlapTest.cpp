// Two runs of the built program started at once on the same home folder:
// the second waits for the first, so every message is judged and gated
// exactly once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

pid_t Start(const std::string& program, const std::string& err) {
  pid_t child = fork();
  if (child == 0) {
    int out = open("/dev/null", O_WRONLY);
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || fd < 0 || dup2(out, 1) < 0 || dup2(fd, 2) < 0) _exit(120);
    execl(program.c_str(), program.c_str(), (char*)nullptr);
    _exit(121);
  }
  return child;
}

size_t Count(const Bytes& text, const Bytes& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Overlap, TwoRunsAtOnceGateEveryMessageOnce) {
  test::TempDir home;
  test::WriteProgramHome(home, GATE_PROGRAM, "99:100/5 Anna\n");
  const Bytes to_gate = test::BuildMessage(
      {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\r" + Bytes(2000, 't') + "\r"});
  const Bytes from_gate = test::BuildMessage(
      {"John", "Anna", "s", 0, "\x01INTL 2:5020/1000 2:5020/1000\r\x01TOPT 7\rHi\r"});
  const Bytes other = test::BuildMessage({"Eve", "Bob", "s", 0, "\x01INTL 1:1/1 1:1/2\rHi\r"});
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    const Bytes& m = i % 3 == 0 ? to_gate : i % 3 == 1 ? from_gate : other;
    test::WriteFile(home / ("net/" + std::to_string(i) + ".MSG"), m);
  }

  pid_t a = Start(home / "gate", home / "err-a");
  pid_t b = Start(home / "gate", home / "err-b");
  for (pid_t child : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // The one line a run may write: that it waits for the other, which a
  // loaded machine can make it say. Nothing else.
  const std::string waiting = home.Path() + "/: another run of the gate holds this folder; waiting for it\n";
  for (const char* err : {"err-a", "err-b"}) {
    const Bytes said = test::ReadFile(home / err);
    EXPECT_TRUE(said.empty() || said == waiting) << said;
  }
  const Bytes log = test::ReadFile(home / "gate.log");
  EXPECT_EQ(Count(log, " To Gate\r\n"), size_t(count / 3));
  EXPECT_EQ(Count(log, " From Gate\r\n"), size_t(count / 3));
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    const Bytes m = test::ReadFile(home / ("net/" + std::to_string(i) + ".MSG"));
    if (i % 3 == 2) {
      wrong += m != other;
    } else {
      wrong += Count(m, "\x01Via ") != 1 || Count(m, "\x01INTL ") != 1;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(test::Exists(home / "gate.tmp"));
  EXPECT_FALSE(test::Exists(home / "net/gatetmp.tmp"));
}

}  // namespace
}  // namespace gate
