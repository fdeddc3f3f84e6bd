#include "platform/journal/file_journal.h"

#include <gtest/gtest.h>

#include "platform/journal/journal_recovery.h"
#include "support/crc32.h"
#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"

namespace kelvarin {

namespace {

JournalRecord Record(JournalRecordType type, std::string path) {
  JournalRecord record;
  record.type = type;
  record.path = std::move(path);
  return record;
}

}  // namespace

TEST(JournalFormat, RecordsComeBackUpToTheFirstCutOrDamagedOne) {
  JournalRecord change = Record(JournalRecordType::kChange, "/o/a.out");
  change.offset = 58;
  change.bytes = std::string(2, '\0');
  JournalRecord write = Record(JournalRecordType::kWrite, "/m/1.msg");
  write.size = 300;
  write.checkLength = 190;
  write.crc = 0xDEADBEEF;
  write.bytes = "header";
  JournalRecord commit;
  std::string journal = "KELVJNL2" + EncodeJournalRecord(change) +
                        EncodeJournalRecord(write) +
                        EncodeJournalRecord(commit);

  std::vector<JournalRecord> read = DecodeJournal(journal).records;
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].path, "/o/a.out");
  EXPECT_EQ(read[0].offset, 58u);
  EXPECT_EQ(read[0].bytes, std::string(2, '\0'));
  EXPECT_EQ(read[1].crc, 0xDEADBEEFu);
  EXPECT_EQ(read[1].bytes, "header");
  EXPECT_EQ(read[2].type, JournalRecordType::kCommit);

  // A stop while the commit was written, NULs a power cut left, a damaged
  // byte, another file: what follows the last sound record does not count.
  std::size_t commitSize = EncodeJournalRecord(commit).size();
  std::string cut = journal.substr(0, journal.size() - commitSize - 25);
  EXPECT_EQ(DecodeJournal(cut).records.size(), 1u);
  EXPECT_EQ(DecodeJournal(cut + std::string(500, '\0')).records.size(), 1u);
  std::string damaged = journal;
  damaged[damaged.size() - 1] ^= 1;
  EXPECT_EQ(DecodeJournal(damaged).records.size(), 2u);
  EXPECT_FALSE(DecodeJournal(damaged).damaged);
  EXPECT_TRUE(DecodeJournal("KELVJNL0" + journal.substr(8)).damaged);
}

TEST(JournalFormat, ChangedBytesSpanFirstToLastDifference) {
  const std::string header(190, 'h');
  auto changed = [&](std::initializer_list<std::size_t> at) {
    std::string now = header;
    for (std::size_t i : at) now[i] = 'X';
    auto [offset, bytes] = ChangedBytes(header, now);
    return std::to_string(offset) + ":" + std::string(bytes);
  };
  EXPECT_EQ(changed({}), "0:");
  EXPECT_EQ(changed({186, 187}), "186:XX");
  EXPECT_EQ(changed({7, 9}), "7:XhX");
  EXPECT_EQ(changed({0, 189}), "0:X" + std::string(188, 'h') + "X");
  EXPECT_EQ(changed({8}), "8:X");
}

class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest() {
    host_.AddDirectory("/node/out");
    host_.AddDirectory("/node/mail");
    host_.SetCurrentDirectory("/node");
  }

  // Writes the journal of a stopped run: `committed` records, a commit,
  // then `pending` ones.
  void StoppedRun(const std::vector<JournalRecord>& committed,
                  const std::vector<JournalRecord>& pending = {}) {
    std::string journal = "KELVJNL2";
    for (const JournalRecord& r : committed) journal += EncodeJournalRecord(r);
    if (!committed.empty()) journal += EncodeJournalRecord(JournalRecord{});
    for (const JournalRecord& r : pending) journal += EncodeJournalRecord(r);
    host_.AddFile("/node/kelvarin.jnl", journal);
  }

  RecoveryReport Recover() {
    DosFileSystem files(host_, DriveMap());
    return RecoverJournal("KELVARIN.JNL", files, process_, {"."});
  }

  FakeHostFileSystem host_;
  FakeProcess process_;
};

TEST_F(RecoveryTest, CommittedMarksAreCompletedOnlyOnTheFilesTheyWereFor) {
  const std::string loaded = "OLDHEADER";
  for (const char* name : {"1", "2", "3", "4", "5"}) {
    host_.AddFile(std::string("/node/mail/") + name + ".msg", loaded + "text");
  }
  host_.AddFile("/node/mail/3.msg", "NEWHEADERtext");  // done before the stop
  host_.AddFile("/node/mail/4.msg", "another message");
  host_.AddFile("/node/queue.tmp", "waiting\r\n");
  auto write = [&](const char* name) {
    JournalRecord r = Record(JournalRecordType::kWrite,
                             std::string("/node/mail/") + name + ".msg");
    r.size = loaded.size() + 4;
    r.checkLength = loaded.size();
    r.crc = Crc32(loaded);
    r.bytes = "NEWHEADER";
    return r;
  };
  std::vector<JournalRecord> committed;
  for (const char* name : {"1", "3", "4"}) committed.push_back(write(name));
  JournalRecord remove = Record(JournalRecordType::kRemove, "/node/mail/2.msg");
  remove.size = loaded.size() + 4;
  remove.checkLength = loaded.size();
  remove.crc = Crc32(loaded);
  committed.push_back(remove);
  JournalRecord rename = Record(JournalRecordType::kRename, "/node/queue.tmp");
  rename.target = "/node/kelvarin.que";
  committed.push_back(rename);
  // Marked after the last commit: never happens.
  StoppedRun(committed, {write("5")});

  RecoveryReport report = Recover();
  EXPECT_TRUE(report.found);
  EXPECT_EQ(report.completed, 3);  // 1 written, 2 removed, queue renamed
  EXPECT_EQ(report.takenBack, 0);
  EXPECT_EQ(host_.Contents("/node/mail/1.msg"), "NEWHEADERtext");
  EXPECT_FALSE(host_.Exists("/node/mail/2.msg"));
  EXPECT_EQ(host_.Contents("/node/mail/3.msg"), "NEWHEADERtext");
  EXPECT_EQ(host_.Contents("/node/mail/4.msg"), "another message");
  EXPECT_EQ(host_.Contents("/node/mail/5.msg"), "OLDHEADERtext");
  EXPECT_EQ(host_.Contents("/node/kelvarin.que"), "waiting\r\n");
  EXPECT_FALSE(host_.Exists("/node/queue.tmp"));
  EXPECT_FALSE(host_.Exists("/node/kelvarin.jnl"));
}

TEST_F(RecoveryTest, UncommittedChangesAreTakenBack) {
  const std::string end(2, '\0');
  host_.AddFile("/node/out/00ea0007.out",
                "HEADER" + std::string("MSG1") + "MSG2" + end);
  host_.AddFile("/node/out/00ea0008.out", "HEADER" + end);  // already back
  host_.AddFile("/node/out/00ea0009.out", "NEW" + end);
  host_.AddFile("/node/out/00ea0007.flo", "a\r\nb\r\n");
  host_.AddFile("/node/out/00ea0010.out", "SENT");  // the mailer's new one
  host_.AddFile("/node/mail/9.msg", "RELAYED");     // half written
  host_.AddFile("/node/mail/10.msg", "SOMEONE ELSE'S");

  auto change = [](const char* path, std::uint64_t keep, std::string tail) {
    JournalRecord r = Record(JournalRecordType::kChange, path);
    r.offset = keep;
    r.bytes = std::move(tail);
    return r;
  };
  JournalRecord created = change("/node/out/00ea0009.out", 0, "");
  created.created = true;
  JournalRecord relayed =
      Record(JournalRecordType::kCreate, "/node/mail/9.msg");
  relayed.bytes = "RELAYED MESSAGE";
  JournalRecord other = Record(JournalRecordType::kCreate, "/node/mail/10.msg");
  other.bytes = "RELAYED MESSAGE";
  StoppedRun({}, {change("/node/out/00ea0007.out", 10, end),
                  change("/node/out/00ea0008.out", 6, end), created,
                  change("/node/out/00ea0007.flo", 3, ""),
                  change("/node/out/00ea0010.out", 10, end), relayed, other});

  RecoveryReport report = Recover();
  EXPECT_EQ(report.takenBack, 4);
  EXPECT_EQ(report.completed, 0);
  EXPECT_EQ(host_.Contents("/node/out/00ea0007.out"), "HEADERMSG1" + end);
  EXPECT_EQ(host_.Contents("/node/out/00ea0008.out"), "HEADER" + end);
  EXPECT_FALSE(host_.Exists("/node/out/00ea0009.out"));
  EXPECT_EQ(host_.Contents("/node/out/00ea0007.flo"), "a\r\n");
  EXPECT_EQ(host_.Contents("/node/out/00ea0010.out"), "SENT");
  EXPECT_FALSE(host_.Exists("/node/mail/9.msg"));
  EXPECT_EQ(host_.Contents("/node/mail/10.msg"), "SOMEONE ELSE'S");
}

TEST_F(RecoveryTest, BusyFlagsGoOnlyWhenTheirProcessIsGone) {
  host_.AddFile("/node/out/00ea0007.bsy", "101\n");  // its run was killed
  host_.AddFile("/node/out/00ea0008.bsy", "102\n");  // still running
  host_.AddFile("/node/out/00ea0009.bsy", "555\n");  // the mailer's since
  process_.SetRunning(102, true);
  auto flag = [](const char* path, std::uint32_t pid) {
    JournalRecord r = Record(JournalRecordType::kBusyFlag, path);
    r.pid = pid;
    return r;
  };
  StoppedRun({}, {flag("/node/out/00ea0007.bsy", 101),
                  flag("/node/out/00ea0008.bsy", 102),
                  flag("/node/out/00ea0009.bsy", 103),
                  flag("/node/out/00ea0010.bsy", 104)});

  RecoveryReport report = Recover();
  EXPECT_EQ(report.flagsRemoved,
            std::vector<std::string>{"/node/out/00ea0007.bsy"});
  EXPECT_TRUE(host_.Exists("/node/out/00ea0008.bsy"));
  EXPECT_TRUE(host_.Exists("/node/out/00ea0009.bsy"));
}

TEST_F(RecoveryTest, NoJournalNothingDone) {
  RecoveryReport report = Recover();
  EXPECT_FALSE(report.found);
  EXPECT_EQ(host_.syncCalls(), 0);
}

// A run that ended normally leaves its journal ended, with the boot and
// mounts it ran on. The next run on the same ones only makes it durable and
// removes it; after a restart (a power cut may have taken the marks) it is
// replayed; where the instance cannot be told the run syncs and removes it
// itself.
TEST_F(RecoveryTest, EndedJournalIsReplayedOnlyAfterARestart) {
  host_.AddFile("/node/mail/1.msg", "OLDHEADERtext");
  JournalRecord write = Record(JournalRecordType::kWrite, "/node/mail/1.msg");
  write.size = 13;
  write.checkLength = 9;
  write.crc = Crc32("OLDHEADER");
  write.bytes = "NEWHEADER";
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "same boot and mounts");
    DosFileSystem files(host_, DriveMap());
    JournalRecord done;
    done.type = JournalRecordType::kDone;
    done.bytes = StorageInstance(files, process_, {"."});
    ASSERT_NE(done.bytes, "");
    StoppedRun({write}, {done});
    if (restart) host_.Remount();

    RecoveryReport report = Recover();
    EXPECT_EQ(report.found, restart);
    EXPECT_EQ(report.completed, restart ? 1 : 0);
    EXPECT_EQ(host_.Contents("/node/mail/1.msg"),
              restart ? "NEWHEADERtext" : "OLDHEADERtext");
    EXPECT_FALSE(host_.Exists("/node/kelvarin.jnl"));
  }

  process_.SetBootId("");
  DosFileSystem files(host_, DriveMap());
  EXPECT_EQ(StorageInstance(files, process_, {"."}), "");
  FileJournal journal(files, "KELVARIN.JNL");
  journal.BusyFlag("/node/out/00ea0007.bsy", 4242);
  int syncs = host_.syncCalls();
  journal.Finish("", {"."});
  EXPECT_FALSE(host_.Exists("/node/kelvarin.jnl"));
  EXPECT_GT(host_.syncCalls(), syncs);
}

}  // namespace kelvarin

namespace kelvarin {

// An undo record takes back only the file it was written for, as the
// stopped run left it: another file under the name is left alone, bytes
// behind the run's own that are not what it wrote are set aside first.
TEST_F(RecoveryTest, UndoTouchesOnlyTheFileTheRunChanged) {
  const std::string end(2, '\0');
  const std::string before = "HEADER" + std::string("MSG1");
  auto change = [&](const char* path, const std::string& expect) {
    JournalRecord r = Record(JournalRecordType::kChange, path);
    r.offset = before.size();
    r.bytes = end;
    r.checkLength = before.size();
    r.crc = Crc32(before);
    r.expect = expect;
    return r;
  };
  // Ours: what the run wrote stands behind the offset.
  host_.AddFile("/node/out/00ea0007.out", before + "MSG2" + end);
  // Another program's packet under the name: other bytes before the offset.
  host_.AddFile("/node/out/00ea0008.out",
                "OTHERSHEADER" + std::string(20, 'x'));
  // Ours up to the offset, then bytes the run did not write.
  host_.AddFile("/node/out/00ea0009.out", before + "SOMEONE ELSE" + end);
  // Created by the run, then replaced by another program's file.
  host_.AddFile("/node/out/00ea0010.out", "THEIRS");
  JournalRecord created = change("/node/out/00ea0010.out", "OURHEADER");
  created.created = true;
  created.offset = 0;
  created.checkLength = 0;
  StoppedRun({}, {change("/node/out/00ea0007.out", "MSG2"),
                  change("/node/out/00ea0008.out", "MSG2"),
                  change("/node/out/00ea0009.out", "MSG2"), created});

  RecoveryReport report = Recover();
  EXPECT_EQ(host_.Contents("/node/out/00ea0007.out"), before + end);
  EXPECT_EQ(host_.Contents("/node/out/00ea0008.out"),
            "OTHERSHEADER" + std::string(20, 'x'));
  EXPECT_EQ(host_.Contents("/node/out/00ea0009.out"), before + end);
  EXPECT_EQ(host_.Contents("/node/out/00ea0009.bad"), "SOMEONE ELSE" + end);
  EXPECT_EQ(host_.Contents("/node/out/00ea0010.out"), "THEIRS");
  EXPECT_EQ(report.leftAlone,
            (std::vector<std::string>{"/node/out/00ea0010.out",
                                      "/node/out/00ea0008.out"}));
  ASSERT_EQ(report.setAside.size(), 1u);
  EXPECT_EQ(report.setAside[0].aside, "/node/out/00ea0009.bad");
}

// The journal belongs to its node directory: moved as a whole, it is
// replayed there; found in a copy of a directory that still exists, or
// damaged, it stops the run before anything is changed.
TEST_F(RecoveryTest, JournalOfAnotherOrMovedNodeOrDamaged) {
  const std::string end(2, '\0');
  auto journalFor = [&](const std::string& node) {
    JournalRecord owner = Record(JournalRecordType::kNode, node);
    owner.device = host_.Stat(node).device;
    owner.inode = host_.Stat(node).inode;
    JournalRecord change = Record(JournalRecordType::kChange, "out/a.out");
    change.offset = 6;
    change.bytes = end;
    return "KELVJNL2" + EncodeJournalRecord(owner) +
           EncodeJournalRecord(change);
  };
  // A copy: the original is still there.
  host_.AddDirectory("/orig/out");
  host_.AddFile("/node/out/a.out", "HEADERMSG" + end);
  host_.AddFile("/node/kelvarin.jnl", journalFor("/orig"));
  try {
    Recover();
    ADD_FAILURE() << "a copy's journal was replayed";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.code(), kExitJournalOfAnotherNode);
    EXPECT_NE(std::string(stop.what()).find("/orig"), std::string::npos);
  }
  EXPECT_EQ(host_.Contents("/node/out/a.out"), "HEADERMSG" + end);
  EXPECT_TRUE(host_.Exists("/node/kelvarin.jnl"));

  // Moved: the directory it names is gone; its journal is found in /orig.
  const std::string journalOfNode = journalFor("/node");
  for (const std::string& path : host_.Files()) {
    if (path.starts_with("/node/")) host_.Remove(path);
  }
  for (const char* directory : {"/node/out", "/node/mail", "/node"})
    host_.RemoveDirectory(directory);
  host_.SetCurrentDirectory("/orig");
  host_.AddFile("/orig/out/a.out", "HEADERMSG" + end);
  host_.AddFile("/orig/kelvarin.jnl", journalOfNode);
  RecoveryReport moved;
  {
    DosFileSystem files(host_, DriveMap());
    moved = RecoverJournal("KELVARIN.JNL", files, process_, {"."});
  }
  EXPECT_EQ(moved.takenBack, 1);
  EXPECT_EQ(moved.movedFrom, "/node");
  EXPECT_EQ(host_.Contents("/orig/out/a.out"), "HEADER" + end);

  // Damaged: a bad record with a good one behind it.
  std::string damaged = journalFor("/orig") + journalFor("/orig").substr(8);
  damaged[20] ^= 4;
  host_.AddFile("/orig/kelvarin.jnl", damaged);
  try {
    DosFileSystem files(host_, DriveMap());
    RecoverJournal("KELVARIN.JNL", files, process_, {"."});
    ADD_FAILURE() << "a damaged journal was replayed";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.code(), kExitJournalDamaged);
  }
  EXPECT_TRUE(host_.Exists("/orig/kelvarin.jnl"));
}

}  // namespace kelvarin
