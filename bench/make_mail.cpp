// Writes the stored messages bench/run times the routers on: N netmail
// messages 2.msg ... (N+1).msg from our node 2:250/10 to the node 2:250/1,
// each Private and Local, not Sent, with a MSGID line and about 20 lines of
// text. Usage: kelvarin_bench_mail DIRECTORY N
//
// The names are lower case and Local is set because that is what crashmail
// exports from a *.msg netmail area; Kelvarin takes them in any case. There
// is no 1.msg: crashmail never exports the first message of a *.msg area,
// which holds its highwater mark.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "msgbase/message_format.h"

namespace kelvarin {
namespace {

constexpr std::uint16_t kPrivateBit = 0x0001;
constexpr std::uint16_t kLocalBit = 0x0100;

constexpr std::uint16_t kZone = 2;
constexpr std::uint16_t kNet = 250;
constexpr std::uint16_t kOurNode = 10;
constexpr std::uint16_t kHubNode = 1;

// A fixed header field: the text, then NULs up to `size`.
void PutField(std::string& out, std::string_view text, std::size_t size) {
  std::string field(text.substr(0, size - 1));
  field.resize(size, '\0');
  out += field;
}

void PutWord(std::string& out, std::uint16_t value) {
  std::uint8_t bytes[2];
  PutFixed16(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 2);
}

std::string MessageBytes(int number) {
  std::string file;
  PutField(file, "Node Sysop", 36);
  PutField(file, "Hub Sysop", 36);
  PutField(file, "Weekly report " + std::to_string(number), 72);
  PutField(file, "08 Dec 26  12:00:00", 20);
  // timesRead, destNode, origNode, cost, origNet, destNet, destZone,
  // origZone, destPoint, origPoint, replyTo, Attribute, nextReply.
  for (std::uint16_t word :
       {std::uint16_t{0}, kHubNode, kOurNode, std::uint16_t{0}, kNet, kNet,
        kZone, kZone, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0},
        static_cast<std::uint16_t>(kPrivateBit | kLocalBit),
        std::uint16_t{0}}) {
    PutWord(file, word);
  }
  char msgid[64];
  std::snprintf(msgid, sizeof msgid, "\x01MSGID: 2:250/10 %08x\r",
                0x5a000000u + static_cast<unsigned>(number));
  file += msgid;
  file += "Hello Hub,\r\r";
  for (int line = 1; line <= 17; ++line) {
    file += "Line " + std::to_string(line) +
            " of the weekly report: the node moved its mail in time and "
            "nothing was lost.\r";
  }
  file += "\rRegards, Node Sysop\r--- \r";
  file += '\0';
  return file;
}

}  // namespace
}  // namespace kelvarin

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) < 1) {
    std::fprintf(stderr, "usage: %s DIRECTORY N\n", argv[0]);
    return 2;
  }
  std::string directory = argv[1];
  int count = std::atoi(argv[2]);
  for (int number = 2; number <= count + 1; ++number) {
    std::string path = directory + "/" + std::to_string(number) + ".msg";
    std::ofstream out(path, std::ios::binary);
    out << kelvarin::MessageBytes(number);
    if (!out) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
