// Fuzz target: a stored message file, loaded from an in-memory node and
// taken through everything the run does to it up to its packed bytes in an
// outbound packet. The first input byte picks the settings (MODE, ZONEGATE,
// FILEFWD, whether it passes through as composed mail); the rest is the
// message file. A stop on a file error (IoStop) is a legitimate end of a
// run, not a fault; anything else the sanitizers or the packet check find is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/name_table.h"
#include "config/net_address.h"
#include "msgbase/stored_message.h"
#include "platform/dos/dos_fs.h"
#include "platform/dos/io_stop.h"
#include "routing/packet_writer.h"
#include "routing/routing_rules.h"
#include "testutil/fake_host_fs.h"
#include "testutil/message_files.h"

namespace kelvarin {
namespace {

// The example node 2:250/10 with a few points, a held name and passwords.
NameTable ExampleNames() {
  NameTable names;
  InsertEntry("ROSE MILLER @ 2:250/10.1", names);
  InsertEntry("TOM BAKER @ 2:250/10.2 ^ Tom B.", names);
  InsertEntry("NIGHT OWL @ HOLD", names);
  InsertEntry("JOANN SMITH @ 2:250/10.3", names);
  InsertEntry("SYSOP @ 1:1/1.0", names);
  return names;
}

NameTable ExamplePasswords() {
  NameTable passwords;
  InsertEntry("2:250/1.0 HUBPASS", passwords);
  InsertEntry("2:250/10.1 ROSE", passwords);
  InsertEntry("2:250/10.32767 LONGPASSWORD", passwords);
  return passwords;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_message: %s\n", what);
  std::abort();
}

void PackOne(std::uint8_t flags, const std::string& fileBytes) {
  static const NameTable names = ExampleNames();
  static const NameTable passwords = ExamplePasswords();
  const NetAddress ourAddress{2, 250, 10, 0};

  FakeHostFileSystem host;
  host.AddDirectory("/node/mail");
  host.AddDirectory("/node/out");
  host.AddFile("/node/in/NODEDIFF.A42", "diff");
  host.AddFile("/node/in/NODELIST.342", "list");
  host.AddFile("/node/mail/1.msg", fileBytes);
  host.SetCurrentDirectory("/node");
  DosFileSystem files(host, DriveMap());

  ControlConfig settings;
  settings.MAIL = "C:\\node\\mail\\";
  settings.INBOUND = "C:\\node\\in\\";
  settings.OUTBOUND = "C:\\node\\out\\";
  settings.nodeMode = (flags & 1) == 0;
  settings.ZONEGATE = (flags & 2) != 0;
  settings.fileFwdKill = (flags & 4) != 0;

  StoredMessage message;
  message.defaultZone = ourAddress.zone;
  if (LoadMessage("C:\\node\\mail\\1.msg", message, files)) return;
  Check(message.text.size() + kMessageHeaderSize == fileBytes.size(),
        "the loaded text is not the rest of the file");

  if (!ShouldProcess(message, ourAddress, names, message.isNetmail)) return;
  NetAddress destination =
      ResolveDestination(message, ourAddress, names, message.isNetmail);
  Route route = ComputeRoute(message, ourAddress, destination, settings);
  if (IsEmptyAddress(destination)) return;  // held
  bool passingThrough = IsPassingThrough(message, ourAddress);
  SetViaLine((flags & 8) != 0 ? "\x01Via Kelvarin 2:250/10, Sun 13 Dec 26" : "",
             message);
  SetPacketPassword(message, passwords, destination);

  OpenPackets packets;
  std::string path = PackMessage(
      destination, route, ourAddress, settings.OUTBOUND, settings.INBOUND,
      passingThrough, settings.fileFwdKill, message, packets, files);
  FinishMessage(packets);
  ClosePackets(packets);
  ReleaseRoutes(packets);

  // Whatever the message held, its packet is a valid type-2 packet holding
  // exactly this one message.
  std::optional<std::string> hostPath = files.HostPath(path);
  Check(hostPath.has_value(), "the packet was not written");
  Packet packet = ParsePacket(host.Contents(*hostPath));
  if (!packet.error.empty()) {
    std::fprintf(stderr, "fuzz_message: broken packet: %s\n",
                 packet.error.c_str());
    std::abort();
  }
  Check(packet.messages.size() == 1, "the packet does not hold one message");
}

}  // namespace
}  // namespace kelvarin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  std::string fileBytes(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    kelvarin::PackOne(data[0], fileBytes);
  } catch (const kelvarin::IoStop&) {
    // A run stops on a file error; the in-memory node has none to give,
    // but a stop is never a crash.
  }
  return 0;
}
