// Throughput of a whole run: generates a node directory with N stored
// messages and runs Kelvarin over it in-process, reporting messages per
// second. Usage: kelvarin_bench [N ...] (default 1000 10000).
//
// The messages go to 50 nodes and points of our net 2:250, with file names
// in mixed case (12.MSG, 13.msg, 14.Msg); some pass through, some are local,
// some carry KillSent, and FORWARD Kill deletes what passed through.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/stored_message.h"
#include "platform/host/posix_fs.h"
#include "run/run.h"

namespace fs = std::filesystem;

namespace kelvarin {
namespace {

// A console that throws the screen away.
class NullConsole : public Console {
 public:
  void Write(std::string_view) override {}
  void EndLine() override {}
  void ToColumnOne() override {}
  void SetColours(int, int) override {}
  void RestoreColours() override {}
  void Flush() override {}
  void SetCharacterMode(bool) override {}
  void WriteErrorLine(std::string_view) override {}
};

// Clears the whole field, then copies at most N - 1 characters, so the last byte is always NUL: a
// 40-character name in a 36-byte field keeps 35 characters.
template <std::size_t N>
void SetField(std::array<char, N>& field, const std::string& text) {
  field.fill('\0');
  text.copy(field.data(), N - 1);
}

// Every field comes from i by remainders. For example, i = 15 is local (from 2:250/10 as Node
// Sysop), goes to node 1 + 15 % 50 = 16 but is addressed to our node 10 since 15 % 3 == 0, carries
// TOPT 1 + 15 % 9 = 7, and has no KillSent because 15 % 4 != 0.
void WriteMessageFile(const fs::path& path, int i) {
  MessageHeader h;
  bool local = i % 5 == 0;
  int node = 1 + i % 50;
  SetField(h.fromUserName,
           local ? "Node Sysop" : "Sender " + std::to_string(i));
  SetField(h.toUserName,
           i % 7 == 0 ? "Rose Miller" : "User " + std::to_string(node));
  SetField(h.subject, "Message " + std::to_string(i));
  SetField(h.DateTime, "08 Dec 26  12:00:00");
  h.origNet = 250;
  h.origNode = local ? 10 : 100 + node;
  h.destNet = 250;
  h.destNode = i % 3 == 0 ? 10 : node;
  h.Attribute =
      static_cast<std::uint16_t>(kPrivate | (i % 4 == 0 ? kKillSent : 0));
  std::string text = "\x01MSGID: 2:250/" + std::to_string(h.origNode) + " " +
                     std::to_string(10000 + i) + "\r";
  // Only messages addressed to our node 10 (i % 3 == 0) carry a TOPT line, naming a point from 1
  // to 9.
  if (i % 3 == 0) text += "\x01TOPT " + std::to_string(1 + i % 9) + "\r";
  for (int line = 0; line < 20; ++line)
    text += "A line of text of a typical netmail message, number " +
            std::to_string(line) + ".\r";
  // The text ends with a single NUL byte after its CR-ended lines.
  text += std::string(1, '\0');
  // The encoded header is written first and the text right after it.
  std::array<std::uint8_t, kMessageHeaderSize> bytes = EncodeHeader(h);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  out << text;
}

// Builds a fresh node directory named by the count, writes the control file and messages, then
// times one in-process run over it; the return value is the seconds taken.
double RunOnce(int count) {
  fs::path node =
      fs::temp_directory_path() / ("kelvarin-bench-" + std::to_string(count));
  // Clears what an earlier run with the same count left behind, so only this run's messages are in
  // the directory.
  fs::remove_all(node);
  for (const char* d : {"mail", "in", "out"}) fs::create_directories(node / d);
  std::ofstream(node / "KELVARIN.CTL")
      << "ADDRESS 2:250/10\nMAIL mail\nINBOUND in\nOUTBOUND out\n"
         "FORWARD Kill\nNOTIFY None\nPASSWORD 250/1 HUBPASS\n"
         "NAMES\nRose Miller .1\nEND\n";
  // The suffix cycles with i % 3: 12.MSG, 13.msg, 14.Msg.
  const char* suffixes[] = {".MSG", ".msg", ".Msg"};
  for (int i = 1; i <= count; ++i)
    WriteMessageFile(node / "mail" / (std::to_string(i) + suffixes[i % 3]), i);

  fs::path previous = fs::current_path();
  // The control file and its relative MAIL, INBOUND and OUTBOUND paths are read from the current
  // directory, which is restored after the run.
  fs::current_path(node);
  PosixFileSystem host;
  DosFileSystem files(host, DriveMap());
  NullConsole console;
  SystemClock clock;
  SystemProcess process;
  Platform platform{files, console, clock, process};
  // Only RunKelvarin is timed, not writing the files.
  auto start = std::chrono::steady_clock::now();
  int code = RunKelvarin(RunOptions{}, platform);
  auto stop = std::chrono::steady_clock::now();
  fs::current_path(previous);
  // Setting KELVARIN_BENCH_KEEP to any value keeps the directory.
  if (std::getenv("KELVARIN_BENCH_KEEP") == nullptr) fs::remove_all(node);

  double seconds = std::chrono::duration<double>(stop - start).count();
  std::printf("%6d messages: %8.3f s, %9.0f messages/s (exit code %d)\n", count,
              seconds, count / seconds, code);
  return seconds;
}

}  // namespace
}  // namespace kelvarin

int main(int argc, char** argv) {
  std::vector<int> counts;
  // atoi turns a non-numeric argument into 0, which runs over an empty mail directory.
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 10000};
  for (int count : counts) kelvarin::RunOnce(count);
  return 0;
}
