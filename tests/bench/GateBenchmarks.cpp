// Micro-benchmarks, run on demand: build/tests/gate_benchmarks
#include <benchmark/benchmark.h>

#include "driver/Users.h"
#include "message/Kludges.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

// A body whose top block is `lines` PATH lines and its INTL line.
std::string TopBlockBody(int64_t lines) {
  // With lines = 2 the body holds PATH 2:5020/0 and PATH 2:5020/1, then the INTL line, "Hello" and
  // the closing NUL.
  std::string body;
  for (int64_t i = 0; i < lines; ++i) body += "\x01PATH: 2:5020/" + std::to_string(i) + "\r";
  body += "\x01INTL 2:5020/1 99:100/5\rHello\r";
  body += '\0';
  return body;
}

void BM_ScanKludges(benchmark::State& state) {
  const std::string body = TopBlockBody(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(test::ScanKludges(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ScanKludges)->Arg(5)->Arg(2000)->Arg(20000);

void BM_FilterAddressing(benchmark::State& state) {
  const std::string body = TopBlockBody(state.range(0));
  std::string kept;
  // Room is reserved once and clear() in practice keeps it, so the timed passes don't pay for
  // growing the string. The filter is made anew in each pass, since Finish() ends the one body it
  // was fed.
  kept.reserve(body.size());
  for (auto _ : state) {
    kept.clear();
    AddressingFilter filter;
    static_cast<void>(filter.Feed(body, &kept));
    filter.Finish(&kept);
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_FilterAddressing)->Arg(5)->Arg(2000)->Arg(20000);

std::string UserFile(int64_t users) {
  std::string text;
  // The net number wraps at 65536 to stay within 16 bits: user 65536 gets 99:0/5, as user 0 did.
  // The names carry i itself, so they stay distinct even with 100000 users.
  for (int64_t i = 0; i < users; ++i)
    text += "99:" + std::to_string(i % 65536) + "/5 Gate User Number " + std::to_string(i) + "\n";
  return text;
}

void BM_LoadUsers(benchmark::State& state) {
  test::TempDir dir;
  // The file is written before the timed loop, which then loads it into the same list again and
  // again.
  test::WriteFile(dir / "gate.usr", UserFile(state.range(0)));
  NativeFileSystem files;
  IoErrorLatch io(files);
  UserList list;
  for (auto _ : state) {
    LoadUsers(list, io, test::GatePath(dir.Path()) + "\\");
    benchmark::DoNotOptimize(UserCount(list));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadUsers)->Arg(10)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);

// Every user looked up by name once: the work of judging one message per
// user.
void BM_LookupEveryUser(benchmark::State& state) {
  test::TempDir dir;
  test::WriteFile(dir / "gate.usr", UserFile(state.range(0)));
  NativeFileSystem files;
  IoErrorLatch io(files);
  UserList list;
  LoadUsers(list, io, test::GatePath(dir.Path()) + "\\");
  std::vector<std::string> keys;
  // Users are numbered from 1, so the loop runs up to and including UserCount. The keys are made
  // here to keep NameKey out of the timing.
  for (uint32_t n = 1; n <= UserCount(list); ++n) keys.push_back(NameKey(GetUser(list, n).Name));
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(FindUser(list, key));
  }
  // One pass does N lookups, so a linear fit means a constant cost for each lookup.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LookupEveryUser)->Arg(10)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace
}  // namespace gate

BENCHMARK_MAIN();
