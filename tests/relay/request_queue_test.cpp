#include "relay/request_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/message_files.h"
#include "testutil/string_console.h"

namespace kelvarin {

using namespace std::string_literals;

// The order is plain byte order, not address order: "1:2/3.10" precedes "1:2/3.9" because '1' <
// '9', and the duplicate Z.ZIP line comes out twice.
TEST(LineQueue, HandsOutLinesInByteOrder) {
  LineQueue queue;
  for (const char* line : {"1:2/3.9 B.ZIP", "1:2/3.10 Z.ZIP", "1:2/3.9 A.ZIP",
                           "1:2/3.10 Z.ZIP", "1:1/1.0 X"}) {
    Add(line, queue);
  }
  std::vector<std::string> out;
  while (!IsEmpty(queue)) out.push_back(TakeLowest(queue));
  EXPECT_EQ(out, (std::vector<std::string>{"1:1/1.0 X", "1:2/3.10 Z.ZIP",
                                           "1:2/3.10 Z.ZIP", "1:2/3.9 A.ZIP",
                                           "1:2/3.9 B.ZIP"}));
}

// A node directory /node, current, with mail/ and in/.
FakeHostFileSystem NodeHost() {
  FakeHostFileSystem host;
  host.AddDirectory("/node/mail");
  host.AddDirectory("/node/in");
  host.SetCurrentDirectory("/node");
  return host;
}

class RequestQueueTest : public ::testing::Test {
 protected:
  // This fixed time is the stamp on queued lines and the DateTime of relayed messages checked
  // below.
  RequestQueueTest() : clock_(LocalTime{2026, 1, 5, 14, 7, 33}) {
    // DOS paths with a trailing backslash, which resolve under the host's /node/mail and /node/in
    // directories.
    settings_.MAIL = "C:\\node\\mail\\";
    settings_.INBOUND = "C:\\node\\in\\";
  }

  void Relay() {
    RelayRequestQueue(numbers_, settings_, kOurAddress, message_, journal_,
                      platform_);
  }

  // The subject of the newest message in the MAIL directory.
  std::string NewestSubject() const {
    // highestNumber is the last number handed out, so this reads the message the latest relay
    // wrote.
    std::string path =
        "/node/mail/" + std::to_string(numbers_.highestNumber) + ".msg";
    return FieldText(StoredHeaderOf(host_.Contents(path)).subject);
  }

  const NetAddress kOurAddress{1, 2, 3, 0};
  // Members are built in declaration order, and each later one takes references to earlier ones
  // (files_ to host_, platform_ to files_), so this order must be kept.
  FakeHostFileSystem host_ = NodeHost();
  DosFileSystem files_{host_, DriveMap()};
  StringConsole console_;
  FixedClock clock_;
  FakeProcess process_;
  Platform platform_{files_, console_, clock_, process_};
  FileJournal journal_{files_, "C:\\node\\KELVARIN.JNL"};
  ControlConfig settings_;
  MessageNumberSet numbers_;
  StoredMessage message_;
};

TEST_F(RequestQueueTest, QueuesEachRequestedNameWithTheRequester) {
  StoredMessage request;
  // Runs of spaces only separate words, and a word starting with '!' is a password and is not
  // queued. That leaves A.ZIP and B.ZIP, each stamped with the requester and the clock's time.
  SetField(request.header.subject, " A.ZIP !secret  B.ZIP ");
  QueueFileRequests(request, NetAddress{1, 2, 3, 4}, platform_);
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"),
            "1:2/3.4 A.ZIP 05 Jan 14:07:33 \r\n"
            "1:2/3.4 B.ZIP 05 Jan 14:07:33 \r\n");
  // Passwords alone add nothing.
  std::string before = host_.Contents("/node/kelvarin.que");
  SetField(request.header.subject, "!only");
  QueueFileRequests(request, NetAddress{1, 2, 3, 4}, platform_);
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"), before);
}

TEST_F(RequestQueueTest, WordsHoldingControlCharactersAreNotQueued) {
  StoredMessage request;
  // Only spaces split words: CR LF joins A.ZIP and the address into one word, and tab keeps C and
  // D together. Every word holding a control character or DEL is dropped, which leaves
  // NODEDIFF.A42.
  SetField(request.header.subject,
           "A.ZIP\r\n2:250/10.9 NODEDIFF.A42 B\x1A.ZIP C\tD \x7F");
  QueueFileRequests(request, NetAddress{1, 2, 3, 4}, platform_);
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"),
            "1:2/3.4 NODEDIFF.A42 05 Jan 14:07:33 \r\n");
}

// The queue is read to its end, past a Ctrl-Z; a line holding a control
// character is not written back.
TEST_F(RequestQueueTest, QueueIsReadPastCtrlZ) {
  // The D line ending in a bare LF and the unterminated E line are kept and written back ending in
  // CR LF. The B line, the lone Ctrl-Z line and the C line holding a NUL are dropped.
  host_.AddFile("/node/kelvarin.que",
                "1:2/3.4 A.ZIP 05 Jan 10:00:00 \r\n"
                "1:2/3.4 B\x1A.ZIP 05 Jan 10:00:00 \r\n"
                "\x1A\r\n"
                "1:2/3.4 C.ZIP\0/etc/passwd 05 Jan 10:00:00 \r\n"
                "1:2/3.4 D.ZIP 05 Jan 10:00:00 \n"
                "1:2/3.4 E.ZIP 05 Jan 10:00:00 "s);
  // Files matching the dropped B and C names are present, so the empty number set shows that
  // dropped lines are not relayed either.
  host_.AddFile("/node/in/b\x1a.zip", "file");
  host_.AddFile("/node/in/c.zip", "file");
  Relay();
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"),
            "1:2/3.4 A.ZIP 05 Jan 10:00:00 \r\n"
            "1:2/3.4 D.ZIP 05 Jan 10:00:00 \r\n"
            "1:2/3.4 E.ZIP 05 Jan 10:00:00 \r\n");
  EXPECT_TRUE(IsEmpty(numbers_));
}

TEST_F(RequestQueueTest, RelaysArrivedFilesAndKeepsTheRestWaiting) {
  // The wildcard line is not met by a.zip and keeps waiting. The blank line is kept and sorts
  // first.
  host_.AddFile("/node/kelvarin.que",
                "1:2/3.9 B.ZIP 05 Jan 10:00:00 \r\n"
                "1:2/3.4 A.ZIP 05 Jan 10:00:00 \r\n"
                "1:2/3.4 *.* 05 Jan 10:00:00 \r\n"
                "\r\n");
  host_.AddFile("/node/in/a.zip", "file");
  // 7.msg on disk and 6 already in the set: the new message skips 7, takes 8, and the set ends up
  // holding 6 and 8.
  host_.AddFile("/node/mail/7.msg", "");
  Add(6, numbers_);
  Relay();

  // Sorted, without the arrived line; the scratch file is gone.
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"),
            "\r\n"
            "1:2/3.4 *.* 05 Jan 10:00:00 \r\n"
            "1:2/3.9 B.ZIP 05 Jan 10:00:00 \r\n");
  EXPECT_FALSE(host_.Exists("/node/queue.tmp"));

  // 7.msg exists already, so the new message is 8.
  EXPECT_EQ(numbers_.highestNumber, 8);
  ASSERT_TRUE(host_.Exists("/node/mail/8.msg"));
  std::string file = host_.Contents("/node/mail/8.msg");
  MessageHeader header = StoredHeaderOf(file);
  EXPECT_EQ(FieldText(header.fromUserName), "Kelvarin on 1:2/3.0");
  EXPECT_EQ(FieldText(header.toUserName), "File Requestor");
  EXPECT_EQ(FieldText(header.subject), "C:\\node\\in\\A.ZIP");
  EXPECT_EQ(FieldText(header.DateTime), "05 Jan 26  14:07:33");
  EXPECT_EQ(header.Attribute, kPrivate | kFileAttached | kKillSent);
  // 25 bytes: the body text followed by its terminating NUL.
  EXPECT_EQ(file.substr(kMessageHeaderSize),
            std::string("\x01TOPT 4\rYour file(s)....\0", 25));
  EXPECT_EQ(TakeLowest(numbers_), 6);
  EXPECT_EQ(TakeLowest(numbers_), 8);
}

TEST_F(RequestQueueTest, SubjectNamesTheFileFoundInInbound) {
  // A queued word is looked up in INBOUND by its 8.3 name alone; the subject
  // names that file, never the path the point asked for.
  struct Case {
    const char* word;
    const char* inboundFile;
    const char* subject;
  };
  const Case cases[] = {
      {"C:\\FILES\\LONGFILENAME.ZIP", "/node/in/longfile.zip",
       "C:\\node\\in\\LONGFILE.ZIP"},
      {"/pub/NODELIST.ZIP", "/node/in/nodelist.zip",
       "C:\\node\\in\\NODELIST.ZIP"},
      {"..\\KELVARIN.CTL", "/node/in/kelvarin.ctl",
       "C:\\node\\in\\KELVARIN.CTL"},
      {"NODEDIFF.A42", "/node/in/nodediff.a42", "C:\\node\\in\\NODEDIFF.A42"},
  };
  // With kelvarin.ctl beside the queue as well, the "..\" case still matches only
  // /node/in/kelvarin.ctl.
  host_.AddFile("/node/kelvarin.ctl", "control");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    host_.AddFile(c.inboundFile, "file");
    host_.AddFile("/node/kelvarin.que",
                  std::string("1:2/3.4 ") + c.word + " 05 Jan 10:00:00 \r\n");
    Relay();
    // The relayed line is removed, so each case leaves an empty queue.
    EXPECT_EQ(host_.Contents("/node/kelvarin.que"), "");
    std::string subject = NewestSubject();
    EXPECT_EQ(subject, c.subject);
    EXPECT_EQ(files_.HostPath(subject).value_or("(none)"), c.inboundFile);
  }
}

// Names outside INBOUND, and names the relayed subject would split into
// other names ("A(1).ZIP" would send "1"), are never sent.
TEST_F(RequestQueueTest, FileOutsideInboundOrSplitBySeparatorsKeepsWaiting) {
  host_.AddFile("/node/kelvarin.ctl", "control");
  // a.zip lies only in a subdirectory of INBOUND, not in INBOUND itself.
  host_.AddFile("/node/in/sub/a.zip", "file");
  // Both a(1).zip and a file named 1 exist, so A(1).ZIP waits because of its name and not for a
  // missing file.
  host_.AddFile("/node/in/a(1).zip", "file");
  host_.AddFile("/node/in/1", "file");
  const std::string queue =
      "1:2/3.4 ..\\KELVARIN.CTL 05 Jan 10:00:00 \r\n"
      "1:2/3.4 A(1).ZIP 05 Jan 10:00:00 \r\n"
      "1:2/3.4 C:\\node\\in\\sub\\A.ZIP 05 Jan 10:00:00 \r\n";
  host_.AddFile("/node/kelvarin.que", queue);
  Relay();
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"), queue);
  EXPECT_TRUE(IsEmpty(numbers_));
}

// With one number free, the first arrived file takes it and the second keeps
// waiting rather than taking the same number (its message is not written
// yet when the numbers are handed out) or searching for ever.
TEST_F(RequestQueueTest, ArrivedFileWaitsWhileEveryNumberIsTaken) {
  // Every number from 0 to 65535 except 5 is already on disk, and 65535 is also in the set.
  for (unsigned n = 0; n <= 65535; ++n) {
    if (n != 5) host_.AddFile("/node/mail/" + std::to_string(n) + ".msg", "");
  }
  Add(65535, numbers_);
  host_.AddFile("/node/in/a.zip", "file");
  host_.AddFile("/node/in/b.zip", "file");
  host_.AddFile("/node/kelvarin.que",
                "1:2/3.4 B.ZIP 05 Jan 10:00:00 \r\n"
                "1:2/3.4 A.ZIP 05 Jan 10:00:00 \r\n");
  // A.ZIP, first in byte order, takes 5. B.ZIP then finds no free number and stays queued.
  Relay();
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"),
            "1:2/3.4 B.ZIP 05 Jan 10:00:00 \r\n");
  EXPECT_EQ(
      FieldText(StoredHeaderOf(host_.Contents("/node/mail/5.msg")).subject),
      "C:\\node\\in\\A.ZIP");
  EXPECT_EQ(TakeLowest(numbers_), 5);
  EXPECT_EQ(TakeLowest(numbers_), 65535);
  EXPECT_TRUE(IsEmpty(numbers_));
}

TEST_F(RequestQueueTest, LongLinesStayWhole) {
  // Neither file is in INBOUND. The unchanged queue shows that lines of over 400 bytes are neither
  // cut nor trimmed, trailing spaces included.
  const std::string queue = "1:2/3.4 B.ZIP " + std::string(400, ' ') + "\r\n" +
                            "1:2/3.4 C:\\" + std::string(400, 'D') +
                            "\\A.ZIP 05 Jan 10:00:00 \r\n";
  host_.AddFile("/node/kelvarin.que", queue);
  Relay();
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"), queue);
}

TEST_F(RequestQueueTest, EmptyQueueStaysEmpty) {
  // An empty queue file is kept rather than deleted.
  host_.AddFile("/node/kelvarin.que", "");
  Relay();
  EXPECT_TRUE(host_.Exists("/node/kelvarin.que"));
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"), "");
  EXPECT_TRUE(IsEmpty(numbers_));
}

// INBOUND too long for the field, or holding a character that separates the
// words of a subject: the name alone, which the attach list looks up in
// INBOUND anyway.
TEST_F(RequestQueueTest, InboundPathThatCannotStandInTheSubjectIsLeftOut) {
  for (std::string directory :
       {std::string(70, 'd'), std::string("sp ace"), std::string("a,b")}) {
    SCOPED_TRACE(directory);
    // Each case gets its own host, files, journal and number set, so its message is 1.msg; only
    // settings_ is shared and reassigned below.
    FakeHostFileSystem host = NodeHost();
    DosFileSystem files(host, DriveMap());
    Platform platform{files, console_, clock_, process_};
    FileJournal journal{files, "C:\\node\\KELVARIN.JNL"};
    MessageNumberSet numbers;
    settings_.INBOUND = "C:\\" + directory + "\\";
    host.AddFile("/" + directory + "/nodelist.zip", "file");
    host.AddFile("/node/kelvarin.que",
                 "1:2/3.4 C:\\FILES\\NODELIST.ZIP 05 Jan 10:00:00 \r\n");
    RelayRequestQueue(numbers, settings_, kOurAddress, message_, journal,
                      platform);
    EXPECT_EQ(
        FieldText(StoredHeaderOf(host.Contents("/node/mail/1.msg")).subject),
        "NODELIST.ZIP");
  }
}

}  // namespace kelvarin
