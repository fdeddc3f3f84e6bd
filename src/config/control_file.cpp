#include "config/control_file.h"

#include <cmath>

#include "config/names_block.h"
#include "platform/dos_path.h"
#include "platform/file_exists.h"
#include "support/text.h"

namespace kelvarin {

void BitMaskFromText(std::string_view value, std::string& text,
                     std::uint16_t& mask) {
  text.clear();
  for (std::size_t i = 1, n = WordCount(value); i <= n; ++i)
    text += ExtractWords(i, 1, value);
  text = PadLeft(text, 16, '0');
  // Each line stands on its own: a second SETBIT line replaces the first
  // instead of adding to it, which would carry a repeated bit into the next.
  mask = 0;
  for (int i = 1; i <= 16; ++i) {
    if (text[i - 1] == '1') {
      mask = static_cast<std::uint16_t>(mask + PowerOf(2, 16 - i));
    }
  }
}

std::uint16_t PowerOf(int base, int exponent) {
  double power = std::exp(exponent * std::log(static_cast<double>(base)));
  return static_cast<std::uint16_t>(std::llround(power) & 0xFFFF);
}

namespace {

std::string FileSetting(std::string_view value, const DosFileSystem& files) {
  // A host path stays as written, so that the settings check applies the
  // host's rules to it and not those of DOS. An empty value names the
  // current directory, which is no file.
  return value.empty() || IsDosForm(value) ? files.ExpandPath(value)
                                           : std::string(value);
}

}  // namespace

void ParseControlFile(const std::vector<std::string>& lines,
                      NetAddress& ourAddress, ControlConfig& settings,
                      NameTable& namesTable, const DosFileSystem& files) {
  bool inNames = false;
  for (const std::string& raw : lines) {
    if (inNames) {
      // The default address is ours as far as the file has set it by now.
      inNames = !ReadNamesLine(raw, ourAddress, namesTable);
      continue;
    }
    std::string line = TrimChar('B', '\b', TrimChar('B', ' ', raw));
    if (line.empty() || line[0] == ';') continue;
    line = line.substr(0, line.find(';'));
    std::string keyword = UpperCase(ExtractWords(1, 1, line));
    std::string value = ExtractWords(2, WordCount(line) - 1, line);

    if (keyword == "ADDRESS") {
      ourAddress = ParseOurAddress(value);
    } else if (keyword == "MAIL") {
      settings.MAIL = value;
    } else if (keyword == "INBOUND") {
      settings.INBOUND = value;
    } else if (keyword == "OUTBOUND") {
      settings.OUTBOUND = value;
    } else if (keyword == "PWFILE") {
      settings.PWFILE = FileSetting(value, files);
    } else if (keyword == "LOG") {
      settings.LOG = FileSetting(value, files);
    } else if (keyword == "MODE") {
      settings.MODE = UpperCase(value);
    } else if (keyword == "FORWARD") {
      settings.FORWARD = UpperCase(value);
    } else if (keyword == "FILEFWD") {
      settings.FILEFWD = UpperCase(value);
    } else if (keyword == "NOTIFY") {
      settings.NOTIFY = UpperCase(value);
    } else if (keyword == "ZONEGATE") {
      settings.ZONEGATE = UpperCase(value) == "ON";
    } else if (keyword == "SETBIT") {
      BitMaskFromText(value, settings.setBitText, settings.setBitMask);
    } else if (keyword == "STRIPBIT") {
      BitMaskFromText(value, settings.stripBitText, settings.stripBitMask);
    } else if (keyword == "NAMES") {
      inNames = true;
    }
  }
}

bool PrepareDirectory(std::string& directory, std::string_view message,
                      DosFileSystem& files, Console& console) {
  std::optional<std::string> path;
  if (IsDosForm(directory)) {
    // DOS keeps the first 8.3 characters of a name.
    PathParts parts = SplitPath(files.ExpandPath(directory));
    path = parts.directory + parts.name;
    if (!FileExists(*path, files)) path.reset();
  } else {
    // A host path is taken as written, whatever its names look like.
    path = files.ResolveAsWritten(directory);
  }
  if (!path) {
    console.WriteLine(message);
    console.WriteErrorLine("Err #3 - no such directory: " +
                           files.HostName(directory));
    return false;
  }
  directory = ProperCase(*path + "\\");
  return true;
}

std::optional<std::uint8_t> LoadControlFile(NetAddress& ourAddress,
                                            ControlConfig& settings,
                                            NameTable& namesTable,
                                            DosFileSystem& files,
                                            Console& console) {
  ClearTable(namesTable);
  if (!FileExists(kControlFileName, files)) {
    console.WriteLine("KELVARIN.CTL not found.");
    return std::uint8_t{1};
  }
  ParseControlFile(files.ReadTextLines(kControlFileName, kMaxText), ourAddress,
                   settings, namesTable, files);

  struct Directory {
    std::string* setting;
    const char* message;
  } directories[] = {
      {&settings.INBOUND, "Err #3 - Inbound directory doesn't exist."},
      {&settings.OUTBOUND, "Err #3 - Outbound directory doesn't exist."},
      {&settings.MAIL, "Err #3 - Mail directory doesn't exist."},
  };
  for (const Directory& d : directories) {
    if (!d.setting->empty() &&
        !PrepareDirectory(*d.setting, d.message, files, console)) {
      return std::uint8_t{3};
    }
  }
  // The log and password files, when given as host paths, are taken as
  // written too. A bare name (the default KELVARIN.LOG) is found in any
  // case and created in lower case, as the names Kelvarin makes are.
  for (const std::string* file : {&settings.LOG, &settings.PWFILE}) {
    if (!IsDosForm(*file) && file->find('/') != std::string::npos)
      files.UseFileNameAsWritten(*file);
  }
  return std::nullopt;
}

void NormaliseSettings(ControlConfig& settings) {
  settings.nodeMode = UpperCase(settings.MODE) == "NODE";
  settings.MODE = settings.nodeMode ? "Node" : "Net";
  settings.forwardKill = UpperCase(settings.FORWARD) == "KILL";
  settings.FORWARD = settings.forwardKill ? "Kill" : "Save";
  settings.fileFwdKill = UpperCase(settings.FILEFWD) == "KILL";
  settings.FILEFWD = settings.fileFwdKill ? "Kill" : "Save";
  std::string notify = UpperCase(settings.NOTIFY);
  settings.NOTIFY = notify == "ALL"      ? "All"
                    : notify == "OURNET" ? "OurNet"
                                         : "None";
}

}  // namespace kelvarin
