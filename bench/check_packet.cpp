// Reads packet files with the strict reader of the tests and prints how many
// messages they hold in all. Exits 1, naming the file and the fault, when a
// packet is not valid or cannot be read.
// Usage: kelvarin_packet_check PACKET...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "testutil/message_files.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PACKET...\n", argv[0]);
    return 2;
  }
  std::size_t messages = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)),
                      std::istreambuf_iterator<char>());
    kelvarin::Packet packet = kelvarin::ParsePacket(bytes);
    if (!packet.error.empty()) {
      std::fprintf(stderr, "%s: invalid packet: %s\n", argv[i],
                   packet.error.c_str());
      return 1;
    }
    messages += packet.messages.size();
  }
  std::printf("%zu\n", messages);
  return 0;
}
