// crashmail, a real tosser, as a peer for interop tests: a crashmail system
// of its own in a temporary directory tosses packets into *.msg areas, and
// what it stored is read back and compared with the packed messages.
//
// crashmail exits 0 even when it refuses a packet; a refusal shows only as
// a log line beginning with "!" and the packet renamed to *.pkt.bad.
#pragma once

#include <string>
#include <vector>

#include "msgbase/stored_message.h"
#include "testutil/message_files.h"
#include "testutil/temp_dir.h"

namespace kelvarin {

using Problems = std::vector<std::string>;

// True when /usr/bin/crashmail is installed; tests that need it skip
// otherwise.
bool HaveCrashmail();

// A message crashmail stored in one of its *.msg areas.
struct TossedMessage {
  // "NETMAIL", "BAD", or the tag of the echo area crashmail added for it.
  std::string area;
  std::string path;  // the .msg file
  // The header as crashmail wrote it: the name fields carry arbitrary bytes
  // after their NUL, so compare them with FieldText.
  MessageHeader header;
  std::string text;  // all after the header, the final NUL included
};

// What one run of crashmail did.
struct TossResult {
  int exitCode = -1;   // 0 also when a packet was refused; -1 when killed
  std::string output;  // standard output, then standard error
  // The lines this run added to the log, each "<level> <date> <time> text";
  // the level "!" marks an error such as a refused packet.
  std::vector<std::string> log;
  std::vector<std::string> errors;    // the lines of `log` beginning with "!"
  std::vector<std::string> badFiles;  // names of the *.bad files in inbound()
  // The messages this run stored, each list in the order crashmail wrote
  // them: netmail, echomail (area by area, by tag), and the BAD area.
  std::vector<TossedMessage> netmail;
  std::vector<TossedMessage> echomail;
  std::vector<TossedMessage> bad;
};

// A crashmail system with one address, in a temporary directory of its own
// that is kept when the test fails. Netmail goes to one MSG area whatever
// its address (NOROUTE: nothing is routed on), empty netmail too; echomail
// from a node of AddNode goes to an area crashmail adds on first sight;
// messages crashmail finds bad go to the BAD area. Duplicates are not
// looked for, so a packet may carry the same message twice. A packet not
// addressed to `aka` (zone, net, node and point) is refused.
class CrashmailSystem {
 public:
  // `aka` is the system's address in full, "1:234/5.6".
  explicit CrashmailSystem(const std::string& aka);

  // A node whose packets are tossed only when they carry `packetPassword`
  // (compared without regard to case); the empty password lets any packet
  // of the node in. Packets from addresses never added are tossed without
  // a password check, but their echomail is bad.
  void AddNode(const std::string& address, const std::string& packetPassword);

  const std::string& aka() const { return aka_; }
  const std::string& directory() const { return dir_.path(); }
  // Where packets wait to be tossed: only files named with 8 characters
  // and ".pkt" are taken as packets. Toss removes what it tossed.
  std::string inbound() const;

  // Runs crashmail on the inbound, killed after `timeoutSeconds`.
  TossResult Toss(int timeoutSeconds = 30);
  // Copies the packet file into the inbound under the next free name
  // 00000001.pkt, 00000002.pkt, ..., then tosses.
  TossResult TossPacket(const std::string& packetFile, int timeoutSeconds = 30);

 private:
  void WritePrefs() const;

  ScopedTempDir dir_;
  std::string aka_;
  std::vector<std::string> nodeLines_;
  bool prefsWritten_ = false;
  std::size_t prefsNodes_ = 0;  // nodes in the prefs last written
  std::size_t logSize_ = 0;     // bytes of the log before the current run
  unsigned nextPacket_ = 1;
};

// How crashmail's copy differs from the packed message, one line per field
// ("subject: packed \"a\", tossed \"b\""); empty when it is the same message.
// `packet` is the header of the packet that carried it, and the system that
// tossed it is the packet's destination. What crashmail does on import, and
// so what is expected:
//  - names, subject and date as packed (compared up to the NUL); the cost
//    as packed; timesRead, replyTo and nextReply 0;
//  - the attribute as packed with Sent set and Local cleared;
//  - netmail addresses: zones from INTL (which must agree with the packed
//    net/node), else from the packet header; net/node as packed; points
//    from FMPT and TOPT, else 0. Echomail keeps no address in the header;
//  - the text byte for byte, with a CR after an unfinished last line and a
//    final NUL (a text of over 10000 bytes may miss that CR). Echomail
//    loses its AREA line and SEEN-BY lines; its PATH lines move to the end,
//    where a node (not a point) adds its own net/node.
Problems TossedDifferences(const PacketHeaderFields& packet,
                           const PackedMessage& packed,
                           const TossedMessage& tossed);

// The whole check of one packet file, empty when it passes: our strict
// reader takes it; a crashmail set up as the packet's destination (its
// header zone:net/node.point), with the packet's origin as a node with the
// packet's password, tosses it without an error line, a bad packet or a
// bad message; and it stores as many netmail and echomail messages as the
// packet holds, each matching its packed message.
Problems CrashmailTossProblems(const std::string& packetFile);

// The packet files (*.out, *.cut, *.hut in any case) anywhere below
// `directory`, in name order. Links and directories with such names are not
// packets: tests put them where a packet would go to make writes fail.
std::vector<std::string> PacketFiles(const std::string& directory);

// Adds a test failure for each packet below `directory` with problems
// (CrashmailTossProblems). Nothing is checked without crashmail.
void ExpectCrashmailTossesPackets(const std::string& directory);

}  // namespace kelvarin
