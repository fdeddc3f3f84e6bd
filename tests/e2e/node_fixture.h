// A temporary node directory for end-to-end tests of the per-message pass:
// stored messages in, the real binary run at a fixed time, packets, lists
// and the log read back. Every run sees the clock at Tuesday 8 December
// 2026, 12:34:56 local time. Whatever packets a node holds when it goes are
// tossed by crashmail, a real tosser, and must come through whole.
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testutil/binary_runner.h"
#include "testutil/crashmail.h"
#include "testutil/message_files.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

inline constexpr const char* kNow = "2026-12-08 12:34:56";
// How each log line of a run at kNow begins.
inline constexpr std::string_view kLogStamp = "08 Dec 12:34:56 Kelvarin ";

using Lines = std::vector<std::string>;

// Sets the last-write (and access) time of the file at `path` to the given
// UTC date and time.
inline void SetFileTimeUtc(const std::string& path, int year, int month,
                           int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  utimbuf times{};
  times.actime = times.modtime = timegm(&t);
  ::utime(path.c_str(), &times);
}

// The text with the NUL that ends a stored text.
inline std::string WithNul(std::string_view text) {
  return std::string(text) + '\0';
}

// The Via line of our node 1:234/5 at kNow with TZ=UTC, CR included.
inline const std::string kVia =
    "\x01Via Kelvarin v1.50 1:234/5.0, Tue 08 Dec 12:34:56 \r";

// A stored message: John Doe at 1:300/1 writes to Pat User at our node
// 1:234/5 unless a test says otherwise. Zones and points go in the text.
struct Message {
  std::string from = "John Doe";
  std::string to = "Pat User";
  std::string subject = "Hello";
  std::string dateTime = "01 Dec 26  09:10:20";
  std::uint16_t origNet = 300;
  std::uint16_t origNode = 1;
  std::uint16_t destNet = 234;
  std::uint16_t destNode = 5;
  std::uint16_t attribute = 0;
  std::string text = WithNul("Hi Pat\r");

  MessageHeader Header() const {
    MessageHeader h;
    SetField(h.fromUserName, from);
    SetField(h.toUserName, to);
    SetField(h.subject, subject);
    SetField(h.DateTime, dateTime);
    h.origNet = origNet;
    h.origNode = origNode;
    h.destNet = destNet;
    h.destNode = destNode;
    h.Attribute = attribute;
    return h;
  }
  std::string Bytes() const { return StoredMessageBytes(Header(), text); }
};

// A message written locally on our node 1:234/5.
inline Message Local(Message m) {
  m.from = "Sysop";
  m.origNet = 234;
  m.origNode = 5;
  return m;
}

// A message to another node of our net, 1:234/<node>.
inline Message ToNode(std::uint16_t node, Message m = {}) {
  m.to = "Ann Other";
  m.destNode = node;
  return m;
}

// A file request from our point 1:234/5.7 (Rose Miller) to 1:234/<node>.
inline Message PointRequest(const std::string& subject,
                            std::uint16_t node = 7) {
  Message request = ToNode(node);
  request.from = "Rose Miller";
  request.origNet = 234;
  request.origNode = 5;
  request.subject = subject;
  request.attribute = kFileRequest;
  request.text = WithNul(
      "\x01"
      "FMPT 7\r");
  return request;
}

// The part of the screen after the banner and the settings report.
inline std::string AfterReport(const std::string& out) {
  std::size_t at = out.find("File Forward: ");
  if (at == std::string::npos) return "(no report) " + out;
  at = out.find("\n\n", at);
  return out.substr(at + 2);
}

// A node directory: KELVARIN.CTL, mail/, in/ and out/.
class Node {
 public:
  Node() {
    for (const char* d : {"mail", "in", "out"}) dir_.MakeDirectory(d);
  }
  // Every test leaves only packets a real tosser takes: checked here, the
  // one place every node of a test passes, fixture or loop variable alike.
  ~Node() { ExpectCrashmailTossesPackets(path()); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& path() const { return dir_.path(); }
  const ScopedTempDir& dir() const { return dir_; }

  // Our node 1:234/5; MAIL as an absolute host path, INBOUND in its DOS
  // form on drive C: in capitals, OUTBOUND relative; then `settings` (lines
  // ending in "\n"; a later ADDRESS line wins).
  void WriteControl(const std::string& settings = "") const {
    std::string dosPath = "C:" + path();
    for (char& ch : dosPath) {
      if (ch == '/') ch = '\\';
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    dir_.Write("KELVARIN.CTL", "ADDRESS 1:234/5\r\nMAIL " + path() +
                                   "/mail\r\nINBOUND " + dosPath +
                                   "\\IN\r\nOUTBOUND out\r\n" + settings);
  }

  // Writes mail/<number>.MSG, last written on 1 December 2026 at 14:10:20
  // UTC.
  void AddMessage(unsigned number, const Message& m) const {
    AddMessageFile(std::to_string(number) + ".MSG", m);
  }
  void AddMessageFile(const std::string& name, const Message& m) const {
    std::string relative = "mail/" + name;
    dir_.Write(relative, m.Bytes());
    SetFileTimeUtc(path() + "/" + relative, 2026, 12, 1, 14, 10, 20);
  }

  // Runs the binary at kNow with the given TZ, and a limit on the size of
  // the files it writes when one is given.
  BinaryResult Run(const std::string& tz = "UTC",
                   std::optional<long> fileSizeLimit = {}) const {
    return RunBinary({.directory = path(),
                      .environment = {{"TZ", tz}},
                      .fakeTime = kNow,
                      .fileSizeLimit = fileSizeLimit});
  }

  std::string Read(const std::string& relative) const {
    return dir_.Read(relative);
  }
  bool Exists(const std::string& relative) const {
    return dir_.Exists(relative);
  }
  Packet ReadPacket(const std::string& relative) const {
    return ParsePacket(dir_.Read(relative));
  }
  MessageHeader StoredHeader(unsigned number) const {
    return StoredHeaderOf(Read("mail/" + std::to_string(number) + ".MSG"));
  }

  // The lines of a CR LF text file.
  Lines TextLines(const std::string& relative) const {
    std::string text = dir_.Read(relative);
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start) + " (no CR LF)");
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  // The log lines without their date and "Kelvarin ".
  Lines LogLines() const {
    Lines lines = TextLines("kelvarin.log");
    for (std::string& line : lines) {
      if (line.starts_with(kLogStamp)) line.erase(0, kLogStamp.size());
    }
    return lines;
  }

 private:
  ScopedTempDir dir_;
};

// The text with each "@" standing for the node directory's path.
inline std::string AtNode(std::string text, const Node& node) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;)
    text.replace(at, 1, node.path());
  return text;
}

class PassEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  }

  Node node_;
};

}  // namespace kelvarin
