#include "run/control_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/control_file.h"
#include "config/settings_check.h"
#include "platform/dos/io_stop.h"
#include "routing/password_file.h"
#include "run/network_check.h"
#include "run/run_state.h"
#include "run/write_check.h"
#include "support/text.h"

// The check takes the steps of a run's start, with the readers noting what
// they take silently, and goes on where a run would stop:
// 1. LoadControlFile: the control file with its NAMES block, then the
//    directories; a missing file gives the run's line and code, every
//    missing directory its line.
// 2. CheckSettings, whatever the directories gave.
// 3. Duplicate NAMES names, looked up as a message's addressee is; the
//    networks of the AKA and DOMAIN lines.
// 4. The password file, when its name is one a run would read.
// 5. What a run writes, as the running user may write it.
// 6. The report: what was understood, the findings by file and line, the
//    directories and files with the host paths they map to, what cannot be
//    written, the lines a run would stop with, and a count.

namespace kelvarin {

namespace {

// Keeps what the run's own steps show on the screen (their "Err #" lines),
// to be shown after the findings. What they write on standard error names
// a missing directory, which the directory lines show anyway.
class ScreenLines : public Console {
 public:
  void Write(std::string_view text) override { current_ += text; }
  void EndLine() override {
    lines.push_back(current_);
    current_.clear();
  }
  void ToColumnOne() override {}
  void SetColours(int, int) override {}
  void RestoreColours() override {}
  void Flush() override {}
  void SetCharacterMode(bool) override {}
  void WriteErrorLine(std::string_view) override {}

  std::vector<std::string> lines;

 private:
  std::string current_;
};

std::string Number(std::size_t value) {
  return LongToText(static_cast<std::int32_t>(value));
}

// A name given on several lines: a message's addressee finds the entry
// nearest the root of the table, which the lookup itself tells.
void NoteDuplicateNames(const NameTable& namesTable,
                        ControlFindings& findings) {
  std::map<std::string, std::vector<const NamesEntryLine*>> byName;
  for (const NamesEntryLine& entry : findings.namesEntries)
    if (!entry.name.empty()) byName[entry.name].push_back(&entry);
  std::vector<LineFinding> duplicates;
  for (const auto& [name, entries] : byName) {
    const std::size_t firstLine = entries.front()->line;
    const std::string found = FindEntry(name + " @", namesTable);
    auto used = std::find_if(
        entries.begin(), entries.end(),
        [&](const NamesEntryLine* e) { return e->entry == found; });
    std::size_t lastLine = firstLine;
    for (const NamesEntryLine* entry : entries) {
      if (entry->line == lastLine) continue;
      lastLine = entry->line;
      std::string text =
          "NAMES " + entry->typedName + " also on line " + Number(firstLine);
      if (used != entries.end())
        text +=
            ": a run uses line " + Number((*used)->line) + " (" + found + ")";
      duplicates.push_back({entry->line, std::move(text)});
    }
  }
  findings.findings.insert(findings.findings.end(), duplicates.begin(),
                           duplicates.end());
}

void AddLines(const std::string& fileName, std::vector<LineFinding> findings,
              std::vector<std::string>& report) {
  std::stable_sort(findings.begin(), findings.end(),
                   [](const LineFinding& a, const LineFinding& b) {
                     return a.line < b.line;
                   });
  for (const LineFinding& finding : findings)
    report.push_back(fileName + ":" + Number(finding.line) +
                     (finding.error ? ": error: " : ": note: ") + finding.text);
}

// "MAIL mail -> /srv/fido/mail (exists)": the host path a run looks for,
// existing as the run judges it.
std::string DirectoryLine(std::string_view keyword, const std::string& value,
                          DosFileSystem& files) {
  if (value.empty()) return std::string(keyword) + " not set";
  std::string prepared = value;
  ScreenLines quiet;
  const bool exists = PrepareDirectory(prepared, "", files, quiet);
  return std::string(keyword) + " " + value + " -> " +
         files.HostName(exists ? prepared : value) +
         (exists ? " (exists)" : " (missing)");
}

// "LOG logs/x.log -> /node/logs/x.log (exists)": the host path of a file
// setting and whether a run finds it, can make it, or stops on its name.
std::string FileLine(std::string_view keyword, const std::string& value,
                     std::string_view missing, DosFileSystem& files) {
  std::string state;
  switch (CheckFileName(value, files)) {
    case kFileNameExists:
      state = "exists";
      break;
    case kFileNameNew:
      state = std::string(missing);
      break;
    case kFileNameNoDirectory:
      state =
          "its directory " + HostParent(files.HostName(value)) + " is missing";
      break;
    default:
      state = "not a usable file name";
      break;
  }
  return std::string(keyword) + " " + value + " -> " + files.HostName(value) +
         " (" + state + ")";
}

std::string Counted(std::size_t count, std::string_view one,
                    std::string_view many) {
  return Number(count) + " " + std::string(count == 1 ? one : many);
}

std::size_t ErrorsAmong(const std::vector<LineFinding>& findings) {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(),
                    [](const LineFinding& f) { return f.error; }));
}

// What the run takes from the control and password files, as NormaliseSettings
// leaves it; never a password.
std::vector<std::string> Understood(const NetAddress& ourAddress,
                                    const ControlConfig& settings,
                                    const ControlFindings& control,
                                    std::size_t passwordLines,
                                    const std::string& passwordName) {
  ControlConfig normal = settings;
  NormaliseSettings(normal);
  auto mask = [](std::uint16_t bits) {
    return "0x" + PadLeft(HexText(bits), 4, '0');
  };
  const std::string address = control.keywordLines.contains("ADDRESS")
                                  ? FormatAddress(ourAddress)
                                  : std::string("not set");
  return {
      "Understood: ADDRESS " + address + "  MODE " + normal.MODE +
          "  FORWARD " + normal.FORWARD + "  FILEFWD " + normal.FILEFWD,
      "Understood: NOTIFY " + normal.NOTIFY + "  ZONEGATE " +
          (normal.ZONEGATE ? "On" : "Off") + "  SETBIT " +
          mask(normal.setBitMask) + "  STRIPBIT " + mask(normal.stripBitMask),
      "Understood: " +
          Counted(control.namesEntries.size(), "NAMES entry", "NAMES entries") +
          ", " + Counted(passwordLines, "PASSWORD line", "PASSWORD lines") +
          " read from " + passwordName,
  };
}

// "cannot write /node/out.003, a zone directory of the outbound, as user
// ftn: Permission denied; ...": what stops a run once it writes there.
std::string WriteProblemLine(const WriteProblem& problem,
                             std::string_view user) {
  const int code = DosErrorFor(
      problem.error, problem.listing ? IoAction::kRead : IoAction::kCreate);
  return std::string(problem.listing ? "cannot list " : "cannot write ") +
         problem.path + ", " + problem.role + ", as user " + std::string(user) +
         ": " + HostErrorText(problem.error) + "; a run that " +
         (problem.listing ? "reads" : "writes") +
         " there stops with runtime error " + LongToText(code);
}

}  // namespace

int CheckControl(Platform& platform) {
  DosFileSystem& files = platform.files;
  ScreenLines screen;
  NetAddress ourAddress{1, 0, 0, 0};
  ControlConfig settings;
  NameTable namesTable;
  ControlFindings control;
  std::optional<std::uint8_t> stop = LoadControlFile(
      ourAddress, settings, namesTable, files, screen, &control);

  std::vector<std::string> report;
  std::size_t errors = 0;
  std::size_t notes = 0;
  bool unwritable = false;
  if (stop != kExitNoControlFile) {
    // A run stops at its first missing directory; its settings are checked
    // all the same, so that one check shows all that stops a run.
    const bool settingsSound =
        CheckSettings(ourAddress, settings, files, screen);
    if (!stop && !settingsSound) stop = kExitBadSettings;
    NoteDuplicateNames(namesTable, control);

    const ControlConfig& written = control.asWritten;
    const std::string controlName = files.HostName(kControlFileName);
    const std::string passwordName = files.HostName(settings.PWFILE);
    const bool passwordsHere = passwordName == controlName;
    ControlFindings passwords;
    passwords.severalNetworks = control.severalNetworks;
    const int passwordFile = CheckFileName(settings.PWFILE, files);
    if (passwordFile == kFileNameExists) {
      NameTable passwordTable;
      LoadPasswordFile(settings.PWFILE, ourAddress, passwordTable, files,
                       passwordsHere ? &control : &passwords);
    } else if (passwordFile == kFileNameNew) {
      // A name a run takes, for a file that is not there: every packet
      // goes without a password.
      control.findings.push_back(
          {control.keywordLines["PWFILE"],
           "PWFILE " + written.PWFILE + ": " + passwordName +
               " is missing: packets go without passwords",
           false});
    }
    if (!passwordsHere) {
      for (std::size_t line : control.passwordLines)
        control.findings.push_back(
            {line,
             "PASSWORD line is not read: the passwords come from " +
                 passwordName,
             false});
    }
    const Networks networks = Networks::FromSettings(ourAddress, settings);
    for (std::vector<LineFinding> more :
         {NetworkFindings(settings, written, networks, files),
          FullAddressFindings(control.fullAddresses, networks, files)}) {
      control.findings.insert(control.findings.end(), more.begin(), more.end());
    }
    if (!passwordsHere) {
      std::vector<LineFinding> more =
          FullAddressFindings(passwords.fullAddresses, networks, files);
      passwords.findings.insert(passwords.findings.end(), more.begin(),
                                more.end());
    }
    report = Understood(ourAddress, settings, control,
                        (passwordsHere ? control : passwords).passwordsRead,
                        passwordName);
    for (std::string& line : UnderstoodNetworks(networks, files))
      report.push_back(std::move(line));
    errors = ErrorsAmong(control.findings) + ErrorsAmong(passwords.findings);
    notes = control.findings.size() + passwords.findings.size() - errors;
    AddLines(controlName, std::move(control.findings), report);
    AddLines(passwordName, std::move(passwords.findings), report);

    report.push_back(DirectoryLine("MAIL", written.MAIL, files));
    report.push_back(DirectoryLine("INBOUND", written.INBOUND, files));
    report.push_back(DirectoryLine("OUTBOUND", written.OUTBOUND, files));
    for (std::string& line : DomainDirectoryLines(settings, written, networks, files))
      report.push_back(std::move(line));
    report.push_back(FileLine("LOG", written.LOG, "not there yet", files));
    report.push_back(FileLine("PWFILE", written.PWFILE,
                              "missing: no passwords are read", files));

    const std::string user = platform.process.UserName();
    const std::vector<WriteProblem> problems =
        FindWriteProblems(settings, files);
    for (const WriteProblem& problem : problems)
      report.push_back(WriteProblemLine(problem, user));
    if (problems.empty())
      report.push_back("Write access as user " + user +
                       ": all that a run writes is writable");
    errors += problems.size();
    unwritable = !problems.empty();
  }
  report.insert(report.end(), screen.lines.begin(), screen.lines.end());
  errors += screen.lines.size();

  for (const std::string& line : report)
    platform.console.WriteLine(Printable(line));
  // A run that would start goes on to what it would find once it writes,
  // then to what it would read other than as written.
  int code = stop.value_or(0);
  std::string outcome;
  if (stop) {
    outcome = "a run would stop with exit code " + Number(*stop);
  } else if (unwritable) {
    code = kCheckUnwritable;
    outcome = "a run would start, and stop where it cannot write";
  } else if (errors > 0) {
    code = kCheckErrors;
    outcome = "a run would start, and read the lines in error as shown";
  } else {
    outcome = "a run would start";
  }
  platform.console.WriteLine(Counted(errors, "error", "errors") + ", " +
                             Counted(notes, "note", "notes") + "; " + outcome);
  platform.console.Flush();
  return code;
}

}  // namespace kelvarin
