/*
 * Builds the per-message lines for the screen and the activity log. MainText gives both the shared
 * "to NAME @ address" core with its ZoneGated mark. ShowMessageLine puts the message number in
 * front of it on the console. LogMessageLines adds marks in front of it and, for mail passing
 * through, writes a second line naming the sender. Each log line goes through WriteLogLine, which
 * dates it and names the program.
 */
#include "report/activity_log.h"

#include <string>

#include "routing/routing_rules.h"
#include "support/date_time.h"
#include "support/program_name.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// A 36-byte name field as shown: its bytes up to the first NUL (what follows
// is padding), control characters as "?", proper case.
std::string ShownName(const std::array<char, 36>& field) {
  std::string_view name(field.data(), field.size());
  return ProperCase(Printable(name.substr(0, name.find('\0'))));
}

std::string MainText(const StoredMessage& message, const NetAddress& ourAddress,
                     const NetAddress& destination,
                     const ControlConfig& settings, const Networks* networks) {
  std::string text = "to " + ShownName(message.header.toUserName) + " @ " +
                     FormatAddress(destination);
  // With `networks`, the zone-gate test takes the node's several networks into account; without
  // it, only `ourAddress` and the settings decide.
  if (networks
          ? IsZoneGated(message, ourAddress, destination, settings, *networks)
          : IsZoneGated(message, ourAddress, destination, settings))
    text += " (ZoneGated)";
  return text;
}

}  // namespace

void WriteLogLine(std::string_view text, const ControlConfig& settings,
                  Platform& platform) {
  std::string line = DateTimeText(platform.clock.Now(), false, 0);
  line += ProgramName;
  line += ' ';
  line += Printable(text);
  // The log stays open for the run; each line is one write.
  platform.files.AppendLineKeptOpen(settings.LOG, line);
}

void ShowMessageLine(const StoredMessage& message, std::uint16_t number,
                     const NetAddress& ourAddress,
                     const NetAddress& destination,
                     const ControlConfig& settings, Console& console,
                     const Networks* networks) {
  if (IsEmptyAddress(destination)) return;
  // The number is padded with zeros to three digits, so number 7 shows as "#007".
  std::string line =
      "Message #" + PadLeft(LongToText(number), 3, '0') + " " +
      MainText(message, ourAddress, destination, settings, networks);
  // The line starts at column one, so it overwrites whatever progress mark is on the console line.
  console.ToColumnOne();
  console.WriteLine(line);
}

void LogMessageLines(const StoredMessage& message, const NetAddress& ourAddress,
                     const NetAddress& destination,
                     const ControlConfig& settings, bool passingThrough,
                     Platform& platform, const Networks* networks) {
  if (IsEmptyAddress(destination)) return;
  std::string text =
      MainText(message, ourAddress, destination, settings, networks);
  // Each mark is put in front of the text built so far, so the marks read in the reverse of the
  // order they are tested. A passing-through message with both a file and a request becomes "
  // PassThru Msg w/file w/freq to ...".
  if (IsFileRequest(message)) text = "w/freq " + text;
  if (IsFileAttached(message)) text = "w/file " + text;
  text = " Msg " + text;
  if (passingThrough) text = " PassThru" + text;
  WriteLogLine(text, settings, platform);
  // Only mail passing through gets the second line.
  if (!passingThrough) return;
  // The second line names the sender from its header and its origAddress, and says " File" for a
  // file-attach message.
  std::string from = (IsFileAttached(message) ? " File " : " Msg ") +
                     std::string("from ") +
                     ShownName(message.header.fromUserName) + " @ " +
                     FormatAddress(message.origAddress);
  WriteLogLine(from, settings, platform);
}

}  // namespace kelvarin
