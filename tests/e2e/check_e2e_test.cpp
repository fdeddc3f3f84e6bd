// "kelvarin --check" of the real binary on a temporary node directory: the
// findings with their line numbers, the exit code a run would give, and a
// node left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "testutil/binary_runner.h"
#include "testutil/message_files.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

namespace {

// Every file and directory below `root` with the bytes of each file.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    entries[path] = entry.is_directory() ? "<dir>" : ReadFileBytes(path);
  }
  return entries;
}

}  // namespace

TEST(CheckEndToEnd, ReportsEveryFindingByLineAndTouchesNothing) {
  ScopedTempDir node;
  for (const char* d : {"mail", "out"}) node.MakeDirectory(d);
  MessageHeader header;
  SetField(header.fromUserName, "John Doe");
  SetField(header.toUserName, "Rose Miller");
  header.origNet = 300;
  header.origNode = 1;
  header.destNet = 234;
  header.destNode = 5;
  node.Write("mail/1.MSG",
             StoredMessageBytes(header, std::string("Hi\r\0", 4)));
  node.Write("KELVARIN.CTL",
             "; Kelvarin control file\r\n"   // 1
             "ADDRESS 1:234/5\r\n"           // 2
             "MAIL mail\r\n"                 // 3
             "INBOUND inbound\r\n"           // 4
             "OUTBOUND out\r\n"              // 5
             "\r\n"                          // 6
             "FORWRAD Kill\r\n"              // 7
             "MODE Nod\n"                    // 8: LF alone
             "FORWARD Kil\r"                 // 9: CR alone
             "FILEFWD x\r\n"                 // 10
             "NOTIFY Al\r\n"                 // 11
             "ZONEGATE yes\r\n"              // 12
             "SETBIT xyz\r\n"                // 13
             "STRIPBIT 2\r\n"                // 14
             "PASSWORD 1:234/06 Sesame\r\n"  // 15
             "NAMES\r\n"                     // 16
             "Rose Miller 5.1\r\n"           // 17
             "Pat User hol\r\n"              // 18
             "Rose Miller 5.2\r\n"           // 19
             "END\r\n"                       // 20
             "\x1a"
             "FORWRAD after the end of the file\r\n");
  const std::map<std::string, std::string> before = Snapshot(node.path());

  const std::string p = node.path();
  std::string findings;
  for (const char* line : {
           "7: unknown keyword FORWRAD: the line is ignored",
           "8: MODE Nod is not Node or Net: taken as Net",
           "9: FORWARD Kil is not Kill or Save: taken as Save",
           "10: FILEFWD x is not Kill or Save: taken as Save",
           "11: NOTIFY Al is not All, OurNet or None: taken as None",
           "12: ZONEGATE yes is not On or Off: taken as Off",
           "13: SETBIT xyz is not 16 binary digits: taken as no bits",
           "14: STRIPBIT 2 is not 16 binary digits: taken as no bits",
           "15: PASSWORD 1:234/06: packets look the address up as 1:234/6.0: "
           "no packet uses this line",
           "18: NAMES Pat User: address hol did not parse: taken as 1:234/0.0",
           "19: NAMES Rose Miller also on line 17: a run uses line 17 (ROSE "
           "MILLER @ 1:234/5.1)",
       })
    findings += p + "/KELVARIN.CTL:" + line + "\n";
  const std::string files =
      "LOG KELVARIN.LOG -> " + p + "/kelvarin.log (not there yet)\n" +
      "PWFILE KELVARIN.CTL -> " + p + "/KELVARIN.CTL (exists)\n";

  BinaryResult result = RunBinary({.directory = p, .arguments = {"--check"}});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, findings + "MAIL mail -> " + p + "/mail (exists)\n" +
                            "INBOUND inbound -> " + p + "/inbound (missing)\n" +
                            "OUTBOUND out -> " + p + "/out (exists)\n" + files +
                            "Err #3 - Inbound directory doesn't exist.\n"
                            "12 findings; a run would stop with exit code 3\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Snapshot(p), before);

  // With the directory there a run would start, and pack the message: the
  // check still packs nothing.
  node.MakeDirectory("inbound");
  const std::map<std::string, std::string> ready = Snapshot(p);
  result = RunBinary({.directory = p, .arguments = {"--check"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, findings + "MAIL mail -> " + p + "/mail (exists)\n" +
                            "INBOUND inbound -> " + p + "/inbound (exists)\n" +
                            "OUTBOUND out -> " + p + "/out (exists)\n" + files +
                            "11 findings; a run would start\n");
  EXPECT_EQ(Snapshot(p), ready);
  EXPECT_EQ(result.out.find("Sesame"), std::string::npos);
  // A run does.
  EXPECT_EQ(RunBinary({.directory = p}).exitCode, 4);
}

}  // namespace kelvarin
