/*
 * Writes the start-of-run banner and the settings report to the console, each as a fixed sequence
 * of lines framed by empty lines; the banner also sets the colours that later output keeps.
 */
#include "run/banner.h"

#include <string>

namespace kelvarin {

namespace {

constexpr int kLightGrey = 7;
constexpr int kBlack = 0;

}  // namespace

void ShowBanner(std::string_view title, Console& console) {
  console.SetColours(kLightGrey, kBlack);
  console.WriteLine("");
  console.WriteLine(std::string(title) +
                    " - point netmail router by the Kelvarin authors");
  console.WriteLine(
      "Free software under the MIT licence; see the LICENSE file.");
  console.WriteLine("");
}

void ShowSettingsReport(const NetAddress& ourAddress,
                        const ControlConfig& settings, Console& console) {
  console.WriteLine("Report for " + FormatAddress(ourAddress));
  // MODE is printed directly before "Mode" with no blank between, and ZONEGATE, a flag, appears as
  // On or Off.
  console.WriteLine("Bundling: " + settings.MODE +
                    "Mode  Notification: " + settings.NOTIFY +
                    "  ZoneGate: " + (settings.ZONEGATE ? "On" : "Off"));
  console.WriteLine("Msg Forward: " + settings.FORWARD +
                    "  File Forward: " + settings.FILEFWD);
  console.WriteLine("");
}

}  // namespace kelvarin
