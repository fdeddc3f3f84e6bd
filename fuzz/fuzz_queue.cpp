// Fuzz target: the request queue KELVARIN.QUE, relayed on an in-memory node
// where a few requested files have arrived in INBOUND. Each arrived file
// queued for a requester becomes a file-attach message in MAIL, which must
// load back as a message; the rewritten queue keeps only whole lines free of
// control characters. A stop on a file error (IoStop) is not a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "msgbase/message_numbers.h"
#include "msgbase/stored_message.h"
#include "platform/dos/dos_fs.h"
#include "platform/dos/io_stop.h"
#include "platform/platform.h"
#include "relay/request_queue.h"
#include "testutil/fake_host_fs.h"
#include "testutil/fake_process.h"
#include "testutil/string_console.h"

namespace kelvarin {
namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_queue: %s\n", what);
  std::abort();
}

void Relay(const std::string& queue) {
  FakeHostFileSystem host;
  host.AddDirectory("/node/mail");
  host.AddFile("/node/mail/1.msg", std::string(190, '\0'));
  host.AddFile("/node/in/NODEDIFF.A42", "diff");
  host.AddFile("/node/in/NODELIST.342", "list");
  host.AddFile("/node/in/longfilename.zip", "zip");
  host.AddFile("/node/kelvarin.que", queue);
  host.SetCurrentDirectory("/node");
  DosFileSystem files(host, DriveMap());
  StringConsole console;
  FixedClock clock(LocalTime{2026, 12, 13, 2, 45, 0});
  FakeProcess process;
  Platform platform{files, console, clock, process};

  ControlConfig settings;
  settings.MAIL = "C:\\node\\mail\\";
  settings.INBOUND = "C:\\node\\in\\";
  settings.OUTBOUND = "C:\\node\\out\\";
  const NetAddress ourAddress{2, 250, 10, 0};
  MessageNumberSet numbers;
  ScanMessageDirectory(settings.MAIL, numbers, files);
  StoredMessage message;
  FileJournal journal(files, "KELVARIN.JNL");
  RelayRequestQueue(numbers, settings, ourAddress, message, journal, platform);

  // Every message written loads back whole.
  for (const std::string& path : host.Files()) {
    if (path.rfind("/node/mail/", 0) != 0 || path == "/node/mail/1.msg")
      continue;
    StoredMessage written;
    if (LoadMessage(files.ExpandPath("mail\\" + path.substr(11)), written,
                    files))
      Fail("a relayed message does not load");
    if (!IsFileAttached(written)) Fail("a relayed message attaches nothing");
  }
  // The queue left behind holds whole CR LF lines without control
  // characters.
  if (!host.Exists("/node/kelvarin.que")) return;
  std::string left = host.Contents("/node/kelvarin.que");
  for (std::size_t i = 0; i < left.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(left[i]);
    if (c == '\r') {
      if (i + 1 >= left.size() || left[i + 1] != '\n')
        Fail("a queue line is not ended by CR LF");
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      Fail("a queue line holds a control character");
    }
  }
  if (!left.empty() && left.back() != '\n') Fail("the queue ends mid-line");
}

}  // namespace
}  // namespace kelvarin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  try {
    kelvarin::Relay(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const kelvarin::IoStop&) {
    // A stop ends a run on a file error; it is not a crash.
  }
  return 0;
}
