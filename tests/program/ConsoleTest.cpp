// The built program with a console that fails: closed, a pipe whose reader
// has gone, a full disk. None of it changes what happens to the messages
// or the exit code.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

enum class Stdout { Closed, GonePipe, FullDisk, Normal };

struct Outcome {
  int code = -1;
  Bytes first, second, log;
};

// Runs the gate, with "--help" on its command line, which it ignores, on a
// home with two messages to gate.
Outcome RunWith(Stdout out, bool close_stderr) {
  test::TempDir home;
  test::WriteProgramHome(home, GATE_PROGRAM, "99:100/5 Anna\n");
  const Bytes good = test::BuildMessage({"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"});
  test::WriteFile(home / "net/1.MSG", good);
  test::WriteFile(home / "net/2.MSG", good);
  int pipe_fds[2] = {-1, -1};
  if (out == Stdout::GonePipe) {
    EXPECT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);  // the reader has gone
  }
  pid_t child = fork();
  if (child == 0) {
    switch (out) {
      case Stdout::Closed: close(1); break;
      case Stdout::GonePipe: dup2(pipe_fds[1], 1); break;
      case Stdout::FullDisk: {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0) _exit(122);
        dup2(full, 1);
        break;
      }
      case Stdout::Normal: {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        break;
      }
    }
    if (close_stderr) close(2);
    // The clock stands still, so that every run writes the same Via line.
    const std::string program = home / "gate";
    test::FreezeClockForExec("2024-03-05 09:07:09");
    execl(program.c_str(), program.c_str(), "anything", (char*)nullptr);
    _exit(121);
  }
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  Outcome o;
  int status = 0;
  waitpid(child, &status, 0);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  o.first = test::ReadFile(home / "net/1.MSG");
  o.second = test::ReadFile(home / "net/2.MSG");
  o.log = test::ReadFile(home / "gate.log");
  return o;
}

TEST(Console, FailuresOfTheConsoleChangeNothing) {
  if (test::FrozenClockLibrary().empty()) GTEST_SKIP() << "libfaketime missing";
  const Outcome normal = RunWith(Stdout::Normal, false);
  ASSERT_EQ(normal.code, 0);
  ASSERT_NE(normal.log, "");
  const struct {
    const char* what;
    Stdout out;
    bool close_stderr;
  } cases[] = {
      {"stdout closed", Stdout::Closed, false},
      {"stdout and stderr closed", Stdout::Closed, true},
      {"stdout a pipe without a reader", Stdout::GonePipe, false},
      {"stdout on a full disk", Stdout::FullDisk, false},
  };
  for (const auto& c : cases) {
    const Outcome o = RunWith(c.out, c.close_stderr);
    EXPECT_EQ(o.code, 0) << c.what;
    // The messages are rebuilt exactly as with a working console: no
    // console line went into a file that took a closed console's number.
    EXPECT_EQ(o.first, normal.first) << c.what;
    EXPECT_EQ(o.second, normal.second) << c.what;
    EXPECT_EQ(o.log, normal.log) << c.what;
  }
}

}  // namespace
}  // namespace gate
