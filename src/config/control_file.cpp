#include "config/control_file.h"

#include <cmath>
#include <initializer_list>

#include "config/names_block.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/file_exists.h"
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

// The keywords of the control file.
constexpr std::string_view kKeywords[] = {
    "ADDRESS",  "MAIL",   "INBOUND",  "OUTBOUND", "PWFILE",
    "LOG",      "MODE",   "FORWARD",  "FILEFWD",  "NOTIFY",
    "ZONEGATE", "SETBIT", "STRIPBIT", "NAMES",    "PASSWORD",
    "AKA",      "DOMAIN",
};

// The known keyword nearest to `keyword` (in upper case), when one is close
// enough to be a typing mistake: one edit for a keyword of four letters or
// fewer, two for a longer one. Empty when none is.
std::string_view NearestKeyword(std::string_view keyword) {
  std::string_view nearest;
  std::size_t best = 3;
  for (std::string_view known : kKeywords) {
    const std::size_t allowed = known.size() <= 4 ? 1 : 2;
    const std::size_t distance = EditDistance(keyword, known);
    if (distance <= allowed && distance < best) {
      best = distance;
      nearest = known;
    }
  }
  return nearest;
}

// A DOMAIN line: "<network> <directory> <default zone>", or "<name>
// alias-for <network>" for another name of a network, as binkd reads them.
// A line that is neither is left out, and the check says so.
void ReadDomainLine(std::string_view value, std::size_t line,
                    ControlConfig& settings, ControlFindings* findings) {
  const std::size_t words = WordCount(value);
  DomainSetting domain;
  domain.name = ExtractWords(1, 1, value);
  domain.line = line;
  if (words == 3 && LowerCase(ExtractWords(2, 1, value)) == "alias-for") {
    domain.aliasFor = ExtractWords(3, 1, value);
    settings.DOMAIN.push_back(std::move(domain));
    return;
  }
  const std::string zoneText = ExtractWords(words, 1, value);
  const bool zoneIsNumber =
      !zoneText.empty() && zoneText.size() <= 5 &&
      zoneText.find_first_not_of("0123456789") == std::string::npos &&
      std::stoul(zoneText) >= 1 && std::stoul(zoneText) <= 65535;
  if (words < 3 || !zoneIsNumber) {
    if (findings) {
      findings->Add(
          "DOMAIN " + std::string(value) +
          (words < 3 ? " is not \"DOMAIN <network> <directory> <default zone>\""
                     : ": the default zone " + zoneText +
                           " is not a number from 1 to 65535") +
          ": the line is ignored");
    }
    return;
  }
  domain.directory = ExtractWords(2, words - 2, value);
  domain.defaultZone = static_cast<std::uint16_t>(std::stoul(zoneText));
  settings.DOMAIN.push_back(std::move(domain));
}

// AKA lines: each word an address with its network, completed as ADDRESS
// is (zone 1 and point 0 when left out).
void ReadAkaLine(std::string_view value, std::size_t line,
                 ControlConfig& settings, ControlFindings* findings) {
  if (findings && WordCount(value) == 0)
    findings->Add("AKA has no value: the line is ignored");
  for (std::size_t i = 1, n = WordCount(value); i <= n; ++i) {
    const std::string word = ExtractWords(i, 1, value);
    const AddressAndNetwork split = SplitNetwork(word);
    AkaSetting aka{ParseOurAddress(split.address), split.network, line};
    if (findings) {
      std::string full = split.address;
      if (full.find(':') == std::string::npos) full.insert(0, "1:");
      if (full.find('.') == std::string::npos) full += ".0";
      if (!IsAddressText(full))
        findings->Add("AKA " + word + " did not parse: taken as " +
                      FormatAddress(aka.address));
    }
    settings.AKA.push_back(std::move(aka));
  }
}

std::string UnknownKeyword(std::string_view firstWord) {
  std::string text =
      "unknown keyword " + std::string(firstWord) + ": the line is ignored";
  const std::string_view nearest = NearestKeyword(UpperCase(firstWord));
  if (!nearest.empty()) text += "; did you mean " + std::string(nearest) + "?";
  return text;
}

std::string BitsText(std::uint16_t mask) {
  return mask == 0 ? "no bits" : "bits 0x" + PadLeft(HexText(mask), 4, '0');
}

// What a run says of a setting's value that is none of the setting's
// words, and what it takes the value for (as NormaliseSettings will);
// nullopt for a value it reads as written, and for keywords that are no
// such setting.
std::optional<std::string> ValueRemark(const std::string& keyword,
                                       const std::string& value,
                                       const ControlConfig& settings) {
  const std::string upper = UpperCase(value);
  const std::string shown = keyword + (value.empty() ? "" : " " + value);
  auto word = [&](std::initializer_list<std::string_view> known,
                  std::string_view knownText,
                  std::string_view takenAs) -> std::optional<std::string> {
    for (std::string_view k : known)
      if (upper == k) return std::nullopt;
    return shown +
           (value.empty() ? " has no value"
                          : " is not " + std::string(knownText)) +
           ": taken as " + std::string(takenAs);
  };
  ControlConfig normal = settings;
  NormaliseSettings(normal);
  if (keyword == "MODE")
    return word({"NODE", "NET"}, "Node or Net", normal.MODE);
  if (keyword == "FORWARD")
    return word({"KILL", "SAVE"}, "Kill or Save", normal.FORWARD);
  if (keyword == "FILEFWD")
    return word({"KILL", "SAVE"}, "Kill or Save", normal.FILEFWD);
  if (keyword == "NOTIFY")
    return word({"ALL", "OURNET", "NONE"}, "All, OurNet or None",
                normal.NOTIFY);
  if (keyword == "ZONEGATE")
    return word({"ON", "OFF"}, "On or Off", settings.ZONEGATE ? "On" : "Off");
  if (keyword == "SETBIT" || keyword == "STRIPBIT") {
    const bool set = keyword == "SETBIT";
    const std::string& text = set ? settings.setBitText : settings.stripBitText;
    if (text.size() > 16 || text.find_first_not_of("01") != std::string::npos)
      return shown + " is not 16 binary digits: taken as " +
             BitsText(set ? settings.setBitMask : settings.stripBitMask);
  }
  return std::nullopt;
}

// The findings of the control check on one setting line that a run reads:
// a keyword given again, and an address that does not parse.
void NoteSetting(const std::string& keyword, const std::string& value,
                 const NetAddress& ourAddress, ControlFindings& findings) {
  auto [last, first] =
      findings.keywordLines.try_emplace(keyword, findings.line);
  if (!first) {
    findings.Add(keyword + " given again: replaces line " +
                 LongToText(static_cast<std::int32_t>(last->second)));
    last->second = findings.line;
  }
  if (keyword == "ADDRESS") {
    // Completed as ParseOurAddress completes it.
    std::string full = SplitNetwork(value).address;
    if (full.find(':') == std::string::npos) full.insert(0, "1:");
    if (full.find('.') == std::string::npos) full += ".0";
    if (!IsAddressText(full))
      findings.AddError(
          "ADDRESS" +
          (value.empty() ? " has no value" : " " + value + " did not parse") +
          ": taken as " + FormatAddress(ourAddress));
  }
}

}  // namespace

void ParseControlFile(const std::vector<std::string>& lines,
                      NetAddress& ourAddress, ControlConfig& settings,
                      NameTable& namesTable, const DosFileSystem& files,
                      ControlFindings* findings, ControlNotices* notices) {
  // The NAMES block is read once the whole file is: its relative addresses
  // are completed from our address wherever the ADDRESS line stands, as
  // the password lines are.
  struct NamesLine {
    std::size_t number;
    std::string text;
  };
  std::vector<NamesLine> namesBlock;
  bool inNames = false;
  std::size_t namesLine = 0;
  auto remark = [&](std::size_t number, std::string text, bool keyword) {
    if (findings) findings->findings.push_back({number, text, true});
    if (notices) {
      (keyword ? notices->unknownKeywords : notices->values)
          .push_back({number, std::move(text), true});
    }
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Editors on Linux align with tabs and may start the file with a byte
    // order mark: a tab separates words as a space does.
    std::string raw =
        TabsToSpaces(i == 0 ? WithoutByteOrderMark(lines[i]) : lines[i]);
    if (findings) findings->line = i + 1;
    if (inNames) {
      inNames = !EndsNamesBlock(raw);
      // Kept as written too: each of our networks completes them anew.
      settings.namesLines.push_back(raw);
      namesBlock.push_back({i + 1, std::move(raw)});
      continue;
    }
    std::string line = TrimChar('B', '\b', TrimChar('B', ' ', raw));
    if (line.empty() || line[0] == ';') continue;
    line = line.substr(0, line.find(';'));
    std::string keyword = UpperCase(ExtractWords(1, 1, line));
    std::string value = ExtractWords(2, WordCount(line) - 1, line);

    bool known = true;
    if (keyword == "ADDRESS") {
      // binkd writes our address with its network: 2:250/10@fidonet.
      const AddressAndNetwork split = SplitNetwork(value);
      ourAddress = ParseOurAddress(split.address);
      settings.addressNetwork = split.network;
    } else if (keyword == "AKA") {
      ReadAkaLine(value, i + 1, settings, findings);
      if (findings) findings->severalNetworks = true;
    } else if (keyword == "DOMAIN") {
      ReadDomainLine(value, i + 1, settings, findings);
      if (findings) findings->severalNetworks = true;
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
      namesLine = i + 1;
    } else if (keyword != "PASSWORD") {
      // PASSWORD lines belong to the password file reader; any other
      // keyword is ignored, and named.
      known = false;
    }
    if (!known) {
      remark(i + 1, UnknownKeyword(ExtractWords(1, 1, line)), true);
    } else if (std::optional<std::string> taken =
                   ValueRemark(keyword, value, settings)) {
      remark(i + 1, std::move(*taken), false);
    }
    if (findings && known) {
      if (keyword == "PASSWORD") {
        findings->passwordLines.push_back(findings->line);
      } else if (keyword != "NAMES" && keyword != "AKA" &&
                 keyword != "DOMAIN") {
        NoteSetting(keyword, value, ourAddress, *findings);
      }
    }
  }
  for (const NamesLine& entry : namesBlock) {
    if (findings) findings->line = entry.number;
    ReadNamesLine(entry.text, ourAddress, namesTable, findings);
  }
  if (findings && inNames) {
    findings->line = namesLine;
    findings->Add(
        "NAMES block has no END line: the rest of the file is read as NAMES "
        "entries");
  }
}

namespace {

// The full DOS path of an existing directory setting; nullopt when there is
// no such directory.
std::optional<std::string> FindDirectory(const std::string& directory,
                                         DosFileSystem& files) {
  if (IsDosForm(directory)) {
    // DOS keeps the first 8.3 characters of a name.
    PathParts parts = SplitPath(files.ExpandPath(directory));
    std::string path = parts.directory + parts.name;
    if (!FileExists(path, files)) return std::nullopt;
    return path;
  }
  // A host path is taken as written, whatever its names look like.
  return files.ResolveAsWritten(directory);
}

// A DOMAIN directory is prepared as OUTBOUND is. One that does not exist
// yet is no start-up failure, as binkd makes a network's outbound when it
// first needs it: it keeps the full DOS path the run creates it by (a host
// path's last name as written), and the check says it is missing.
void PrepareDomainDirectory(DomainSetting& domain, DosFileSystem& files) {
  if (std::optional<std::string> path =
          FindDirectory(domain.directory, files)) {
    domain.directory = ProperCase(*path + "\\");
    domain.exists = true;
    return;
  }
  std::string path;
  if (IsDosForm(domain.directory)) {
    PathParts parts = SplitPath(files.ExpandPath(domain.directory));
    path = parts.directory + parts.name;
  } else {
    const std::string written = TrimChar('R', '/', domain.directory);
    path = TrimChar('R', '\\', files.ExpandPath(written));
    files.UseFileNameAsWritten(written);
  }
  domain.directory = ProperCase(path + "\\");
}

}  // namespace

bool PrepareDirectory(std::string& directory, std::string_view message,
                      DosFileSystem& files, Console& console) {
  std::optional<std::string> path = FindDirectory(directory, files);
  if (!path) {
    console.WriteLine(message);
    console.WriteErrorLine("Err #3 - no such directory: " +
                           files.HostName(directory));
    return false;
  }
  directory = ProperCase(*path + "\\");
  return true;
}

std::string ControlLineText(const LineFinding& remark, DosFileSystem& files) {
  return files.HostName(kControlFileName) + ":" +
         LongToText(static_cast<std::int32_t>(remark.line)) + ": " +
         remark.text;
}

std::optional<std::uint8_t> LoadControlFile(
    NetAddress& ourAddress, ControlConfig& settings, NameTable& namesTable,
    DosFileSystem& files, Console& console, ControlFindings* findings,
    ControlNotices* notices) {
  ClearTable(namesTable);
  if (!FileExists(kControlFileName, files)) {
    console.WriteLine("KELVARIN.CTL not found.");
    // Where it was looked for, for a run started by cron or a script in a
    // directory nobody expected.
    console.WriteErrorLine("KELVARIN.CTL not found in " +
                           files.HostName(files.CurrentDirectory()));
    return std::uint8_t{1};
  }
  ParseControlFile(files.ReadTextLines(kControlFileName, kMaxText), ourAddress,
                   settings, namesTable, files, findings, notices);
  if (findings) findings->asWritten = settings;
  // A mistyped keyword leaves its setting unset, which may stop the run
  // below with a line that names the setting and not the line: standard
  // error, which cron mails, names the line first.
  if (notices) {
    for (const LineFinding& keyword : notices->unknownKeywords)
      console.WriteErrorLine(Printable(ControlLineText(keyword, files)));
  }

  struct Directory {
    std::string* setting;
    const char* message;
  } directories[] = {
      {&settings.INBOUND, "Err #3 - Inbound directory doesn't exist."},
      {&settings.OUTBOUND, "Err #3 - Outbound directory doesn't exist."},
      {&settings.MAIL, "Err #3 - Mail directory doesn't exist."},
  };
  // A run stops at the first missing directory; the check shows them all
  // and looks at the log and password files as a run would next.
  bool missing = false;
  for (const Directory& d : directories) {
    if (!d.setting->empty() &&
        !PrepareDirectory(*d.setting, d.message, files, console)) {
      if (!findings) return std::uint8_t{3};
      missing = true;
    }
  }
  for (DomainSetting& domain : settings.DOMAIN) {
    if (!domain.directory.empty()) PrepareDomainDirectory(domain, files);
  }
  // The log and password files, when given as host paths, are taken as
  // written too. A bare name (the default KELVARIN.LOG) is found in any
  // case and created in lower case, as the names Kelvarin makes are.
  for (const std::string* file : {&settings.LOG, &settings.PWFILE}) {
    if (!IsDosForm(*file) && file->find('/') != std::string::npos)
      files.UseFileNameAsWritten(*file);
  }
  if (missing) return std::uint8_t{3};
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
