// Prints stored messages in readable form: the header fields the gate reads
// and writes, then the body with control bytes shown as ^A, CR as "\r" and
// lines broken after each CR.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "message/MessageHeader.h"

namespace {

std::string Visible(const std::string& body) {
  std::string out = "    ";
  for (unsigned char c : body) {
    if (c == '\r') {
      out += "\\r\n    ";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + '@');
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Dump(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("%s (%zu bytes)\n", path, data.size());
  if (data.size() < gate::kHeaderSize) {
    std::printf("  shorter than a message header\n");
    return;
  }
  gate::MessageHeader h;
  std::copy(data.begin(), data.begin() + gate::kHeaderSize, h.Bytes);
  namespace f = gate::header;
  std::printf("  from    %s\n", gate::FieldText(h.Bytes + f::fromUserName, 36).c_str());
  std::printf("  to      %s\n", gate::FieldText(h.Bytes + f::toUserName, 36).c_str());
  std::printf("  subject %s\n", gate::FieldText(h.Bytes + f::subject, 72).c_str());
  std::printf("  orig    net %u node %u\n", h.Word(f::origNet), h.Word(f::origNode));
  std::printf("  dest    net %u node %u\n", h.Word(f::destNet), h.Word(f::destNode));
  std::printf("  attribute 0x%04X\n", h.Word(f::attribute));
  std::printf("  body\n%s\n", Visible(data.substr(gate::kHeaderSize)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: msgdump FILE.MSG...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) Dump(argv[i]);
  return 0;
}
