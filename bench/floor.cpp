// The floor bench/run compares Kelvarin with: the file work no router of
// stored netmail can avoid, with plain POSIX calls and nothing else.
// Usage: kelvarin_floor MAIL_DIRECTORY PACKET
//
// It lists the mail directory once for its N.msg files and takes them in
// number order. For each message not yet sent or received it
//   open(O_RDWR)  read  write(packet)  pwrite(header, Sent set)  close
// five calls: the whole file in one read (a short read of a regular file
// is its end), the packed message appended to the packet in one write
// before the header says Sent, so that a stop in between loses no mail.
// The packet is a type-2 packet; its header carries the addresses of the
// first message and goes out with that message's write. No log, no
// routing, no settings: whatever a router does beyond this is its own cost.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace kelvarin {
namespace {

// Stored message header: 36 + 36 + 72 + 20 bytes of strings, then words.
constexpr std::size_t kHeaderSize = 190;
constexpr std::size_t kFromAt = 0;
constexpr std::size_t kToAt = 36;
constexpr std::size_t kSubjectAt = 72;
constexpr std::size_t kDateAt = 144;
constexpr std::size_t kDestNodeAt = 166;
constexpr std::size_t kOrigNodeAt = 168;
constexpr std::size_t kCostAt = 170;
constexpr std::size_t kOrigNetAt = 172;
constexpr std::size_t kDestNetAt = 174;
constexpr std::size_t kDestZoneAt = 176;
constexpr std::size_t kOrigZoneAt = 178;
constexpr std::size_t kAttributeAt = 186;

constexpr std::uint16_t kSentBit = 0x0008;
constexpr std::uint16_t kReceivedBit = 0x0004;

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "kelvarin_floor: %s %s: %s\n", what, path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

std::uint16_t Word(const char* at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) |
                                    static_cast<unsigned char>(at[1]) << 8);
}

void PutWord(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// A header string field up to its NUL (all of it without one), then a NUL.
void PutString(std::string& out, const char* field, std::size_t size) {
  out.append(field, strnlen(field, size));
  out += '\0';
}

// The 58-byte type-2 packet header from the first message's addresses.
void PutPacketHeader(std::string& out, const char* header) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  PutWord(out, Word(header + kOrigNodeAt));
  PutWord(out, Word(header + kDestNodeAt));
  for (int value : {local.tm_year + 1900, local.tm_mon, local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec, 0, 2})
    PutWord(out, static_cast<std::uint16_t>(value));
  PutWord(out, Word(header + kOrigNetAt));
  PutWord(out, Word(header + kDestNetAt));
  out.append(2, '\0');   // product code, revision
  out.append(8, '\0');   // password
  PutWord(out, Word(header + kOrigZoneAt));
  PutWord(out, Word(header + kDestZoneAt));
  PutWord(out, 0);       // auxNet
  PutWord(out, 0x0100);  // capability word, byte-swapped
  out.append(2, '\0');   // product code high, revision minor
  PutWord(out, 0x0001);  // capability word: type 2+
  PutWord(out, Word(header + kOrigZoneAt));
  PutWord(out, Word(header + kDestZoneAt));
  out.append(8, '\0');   // points, product data
}

// The numbers of the N.msg files (N without leading zeros), ascending.
std::vector<unsigned long> MessageNumbers(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) Fail("cannot list", directory);
  std::vector<unsigned long> numbers;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    std::size_t digits = std::strspn(name, "0123456789");
    if (digits == 0 || name[0] == '0' || std::strcmp(name + digits, ".msg"))
      continue;
    numbers.push_back(std::strtoul(name, nullptr, 10));
  }
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace
}  // namespace kelvarin

int main(int argc, char** argv) {
  using namespace kelvarin;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MAIL_DIRECTORY PACKET\n", argv[0]);
    return 2;
  }
  std::string directory = argv[1];
  std::string packetPath = argv[2];
  int packet = -1;
  std::vector<char> file(64 * 1024);
  std::string packed;
  std::string path;
  unsigned long count = 0;

  for (unsigned long number : MessageNumbers(directory)) {
    path = directory + "/" + std::to_string(number) + ".msg";
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) Fail("cannot open", path);
    std::size_t size = 0;
    for (;;) {
      ssize_t got = read(fd, file.data() + size, file.size() - size);
      if (got < 0) Fail("cannot read", path);
      size += static_cast<std::size_t>(got);
      if (size < file.size()) break;
      file.resize(file.size() * 2);
    }
    char* header = file.data();
    std::uint16_t attribute = Word(header + kAttributeAt);
    if (size < kHeaderSize || (attribute & (kSentBit | kReceivedBit))) {
      close(fd);
      continue;
    }

    packed.clear();
    if (packet < 0) {
      packet = open(packetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (packet < 0) Fail("cannot create", packetPath);
      PutPacketHeader(packed, header);
    }
    PutWord(packed, 2);
    for (std::size_t at : {kOrigNodeAt, kDestNodeAt, kOrigNetAt, kDestNetAt,
                           kAttributeAt, kCostAt})
      PutWord(packed, Word(header + at));
    PutString(packed, header + kDateAt, 20);
    PutString(packed, header + kToAt, 36);
    PutString(packed, header + kFromAt, 36);
    PutString(packed, header + kSubjectAt, 72);
    PutString(packed, header + kHeaderSize, size - kHeaderSize);
    if (write(packet, packed.data(), packed.size()) !=
        static_cast<ssize_t>(packed.size()))
      Fail("cannot write", packetPath);

    attribute |= kSentBit;
    header[kAttributeAt] = static_cast<char>(attribute & 0xFF);
    header[kAttributeAt + 1] = static_cast<char>(attribute >> 8);
    if (pwrite(fd, header, kHeaderSize, 0) != static_cast<ssize_t>(kHeaderSize))
      Fail("cannot write", path);
    if (close(fd) != 0) Fail("cannot close", path);
    ++count;
  }

  if (packet >= 0) {
    if (write(packet, "\0\0", 2) != 2) Fail("cannot write", packetPath);
    if (close(packet) != 0) Fail("cannot close", packetPath);
  }
  std::printf("%lu messages packed\n", count);
  return 0;
}
