// One whole run over one message, with the users and the message from the
// fuzz input, on the in-memory file system. What must always hold: the run
// ends normally, the message never goes missing, and a rewritten message is
// the old one with its addressing lines replaced, every other body byte
// kept, and exactly the length the rewrite's rule gives.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/RunGate.h"
#include "message/Kludges.h"
#include "support/MemoryFileSystem.h"
#include "support/TestSupport.h"

namespace {

using gate::test::Bytes;

const char* const kConfigs[] = {
    "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\n",
    "ADDRESS 99:100/1.3\nFIDOGATE 2:5020/1000.2\nMYFIDOADDRESS 2:5020/1000.7\n",
    "ADDRESS 1:1/1\nFIDOGATE 1:1/1\nMYFIDOADDRESS 2:2/2\n",  // a rebuilt message passes again
    "ADDRESS 0:0/0\nFIDOGATE 0:0/0\nMYFIDOADDRESS 0:0/0.0\n",  // every address 0:0/0.0
};

void Require(bool condition) {
  if (!condition) std::abort();
}

// The body of `message` without the INTL, FMPT and TOPT lines of its top
// block, found here line by line, apart from the gate's own filter.
Bytes WithoutAddressing(const Bytes& message) {
  Bytes kept;
  size_t at = 190;
  while (at < message.size()) {
    const size_t cr = message.find('\r', at);
    if (cr == Bytes::npos) break;                       // no CR closes it: body text
    if (cr > at && message[at] != '\x01') break;        // the top block has ended
    const Bytes line = message.substr(at, cr - at);
    const Bytes word = line.substr(0, std::min<size_t>(line.find_first_of(" \t"), 255));
    if (word != "\x01INTL" && word != "\x01" "FMPT" && word != "\x01TOPT") kept += line + '\r';
    at = cr + 1;
  }
  return kept + message.substr(std::min(at, message.size()));
}

// The Via line for each address text the configuration can name.
const char* const kViaTexts[][2] = {
    {"99:100/1", "2:5020/1000.7"}, {"99:100/1.3", "2:5020/1000.7"}, {"1:1/1", "2:2/2"},
    {"0:0/0", "0:0/0.0"}};

void CheckRewritten(const Bytes& before, const Bytes& after, unsigned config) {
  Require(after.size() > 190);
  // The zone and point words follow the new addresses where a zone word is
  // in use; otherwise they are kept as they are.
  const bool zone_words = gate::test::WordAt(before, 176) != 0 || gate::test::WordAt(before, 178) != 0;
  for (size_t i = 0; i < 190; ++i) {
    if ((i >= 166 && i < 170) || (i >= 172 && i < 176) || (i >= 186 && i < 188)) continue;
    if (zone_words && i >= 176 && i < 184) continue;
    Require(after[i] == before[i]);
  }
  // Kill/Sent, In-Transit and Local set, Sent cleared.
  const uint16_t attr = (gate::test::WordAt(before, 186) | 0x01A0) & ~0x0008;
  Require(gate::test::WordAt(after, 186) == attr);

  // The old body without its addressing lines, less a final NUL.
  Bytes kept = WithoutAddressing(before);
  if (!kept.empty() && kept.back() == '\0') kept.pop_back();

  // It ends with the kept body, the Via line (the clock is fixed) and a NUL.
  Bytes lines;
  bool found = false;
  for (const char* address : kViaTexts[config]) {
    const Bytes tail = kept + "\x01Via " + address + " 20240305.090703 Telkaro'S Gate v1.01\r" +
                       Bytes(1, '\0');
    if (after.size() >= 190 + tail.size() &&
        after.compare(after.size() - tail.size(), tail.size(), tail) == 0) {
      lines = after.substr(190, after.size() - 190 - tail.size());
      found = true;
      break;
    }
  }
  Require(found);

  // Before it: the new INTL line, then the FMPT and TOPT lines if any.
  size_t at = 0;
  for (const char* keyword : {"\x01INTL ", "\001FMPT ", "\x01TOPT "}) {
    if (lines.compare(at, 6, keyword) != 0) {
      Require(at > 0);
      continue;
    }
    const size_t cr = lines.find('\r', at);
    Require(cr != std::string::npos);
    at = cr + 1;
  }
  Require(at == lines.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Bytes input(reinterpret_cast<const char*>(data), size);
  const unsigned choice = static_cast<uint8_t>(input[0]);
  size_t users_size = (static_cast<uint8_t>(input[1]) | (static_cast<uint8_t>(input[2]) << 8));
  users_size = std::min(users_size, size - 3);
  const Bytes users = input.substr(3, users_size);
  const Bytes message = input.substr(3 + users_size);
  const bool leftover_tmp = choice & 4;

  gate::test::MemoryFileSystem files;
  files.AddDir("C:\\GATE");
  files.AddDir("C:\\NET");
  files.AddFile("C:\\GATE\\gate.cfg", std::string(kConfigs[choice % 4]) + "NETMAIL C:\\NET\n");
  files.AddFile("C:\\GATE\\gate.usr", users);
  files.AddFile("C:\\NET\\1.MSG", message);
  if (leftover_tmp) files.AddFile("C:\\GATE\\gate.tmp", "left over");
  gate::test::FixedClock clock(gate::test::At(2024, 3, 5, 9, 7, 3));
  gate::test::RecordingConsole console;
  gate::Platform platform{files, clock, console, "C:\\GATE\\gate.exe"};

  Require(gate::RunGate(platform) == 0);
  Require(console.Out == "\r\nTelkaro'S Gate v1.01\r\n");
  Require(files.OpenHandles() == 0);
  Require(files.Has("C:\\NET\\1.MSG"));
  Require(!files.Has("C:\\NET\\gatetmp.tmp"));
  Require(files.Names("C:\\NET\\").size() == 1);
  // A working copy of an earlier version blocks nothing and is never touched.
  Require(files.Has("C:\\GATE\\gate.tmp") == leftover_tmp);
  if (leftover_tmp) Require(files.Contents("C:\\GATE\\gate.tmp") == "left over");
  const Bytes after = files.Contents("C:\\NET\\1.MSG");
  if (after != message) {
    Require(!files.Contents("C:\\GATE\\gate.log").empty());
    CheckRewritten(message, after, choice % 4);
  }
  // No byte a terminal acts on reaches stderr raw, whatever the files hold.
  for (unsigned char c : console.Err) Require(c >= 0x20 ? c != 0x7F : c == '\n');
  // A failure is reported only for a message that passed; the other lines
  // are about the set-up.
  for (size_t at = 0; at < console.Err.size();) {
    const size_t end = console.Err.find('\n', at);
    Require(end != std::string::npos);
    const Bytes line = console.Err.substr(at, end - at);
    if (line.rfind("C:\\NET\\1.MSG: ", 0) == 0) {
      Require(!files.Contents("C:\\GATE\\gate.log").empty());
    } else if (line.rfind("C:\\GATE\\gate.tmp: left by an earlier version", 0) == 0) {
      Require(leftover_tmp);
    } else {
      Require(line.rfind("C:\\GATE\\gate.usr:", 0) == 0 ||
              line.rfind("C:\\GATE\\gate.cfg:", 0) == 0);
    }
    at = end + 1;
  }
  return 0;
}
