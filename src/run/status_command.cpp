/*
 * Shows the outbound status without holding the run lock. It reads and checks the control file as
 * a run's start does, then gathers each route's status from the networks built from those settings
 * and writes it as text or as JSON. With JSON, the start-up lines go through a console that
 * gathers written text into one line and sends it to standard error, so standard output holds only
 * the status.
 */
#include "run/status_command.h"

#include <optional>
#include <string>

#include "config/control_file.h"
#include "config/settings_check.h"
#include "report/outbound_status.h"
#include "report/status_json.h"
#include "run/run_state.h"

namespace kelvarin {

namespace {

// Sends every screen line to standard error instead: the start-up lines of
// a JSON status.
class ErrorLines : public Console {
 public:
  explicit ErrorLines(Console& console) : console_(console) {}
  // Text piles up until EndLine sends it as one error line; the column, colour and mode calls have
  // no effect here.
  void Write(std::string_view text) override { line_ += text; }
  void EndLine() override {
    console_.WriteErrorLine(line_);
    line_.clear();
  }
  void ToColumnOne() override {}
  void SetColours(int, int) override {}
  void RestoreColours() override {}
  void Flush() override {}
  void SetCharacterMode(bool) override {}
  void WriteErrorLine(std::string_view text) override {
    console_.WriteErrorLine(text);
  }

 private:
  Console& console_;
  std::string line_;
};

}  // namespace

int ShowOutboundStatus(Platform& platform, bool json) {
  ErrorLines errorLines(platform.console);
  Console& startup = json ? errorLines : platform.console;
  NetAddress ourAddress{1, 0, 0, 0};
  ControlConfig settings;
  NameTable namesTable;
  std::optional<std::uint8_t> failure = LoadControlFile(
      ourAddress, settings, namesTable, platform.files, startup);
  if (!failure && !CheckSettings(ourAddress, settings, platform.files, startup))
    failure = kExitBadSettings;
  // The load's own exit code, or kExitBadSettings when the check failed.
  if (failure) {
    platform.console.Flush();
    return *failure;
  }

  OutboundStatus status = GatherOutboundStatus(
      Networks::FromSettings(ourAddress, settings), settings, platform);
  platform.console.Write(json ? OutboundStatusJson(status)
                              : OutboundStatusText(status));
  platform.console.Flush();
  return 0;
}

}  // namespace kelvarin
