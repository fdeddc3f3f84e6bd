/*
 * Checks the settings and the LOG and PWFILE names before anything is written. CheckFileName
 * checks names in DOS form by DOS rules: the drive, the characters and existence of the directory,
 * and the 8.3 name. Other names go to CheckHostFileName, which checks them by host rules, and both
 * return a FileNameCheck code. CheckSettings runs every check in turn and reports each failing
 * one, using IllegalNameDetail to say what is wrong with a name.
 */
#include "config/settings_check.h"

#include <string>

#include "config/control_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/file_exists.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::string_view kIllegalNameChars = " +=/[]\":;,?*<>|.";

// Codes 1 to 7 mark unusable names; 0 (exists) and 255 (new) are usable.
bool IsIllegal(int code) { return code >= 1 && code <= 7; }

int CheckHostFileName(std::string_view name, DosFileSystem& files) {
  constexpr std::size_t kHostNameMax = 255;
  std::size_t slash = name.rfind('/');
  std::string_view base =
      slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (slash != std::string_view::npos) {
    std::string_view directory = name.substr(0, slash);
    // A name such as "/x.log" has an empty directory part, which is looked up as the root. A
    // missing directory is reported before the base name is looked at.
    if (!files.DirectoryExists(directory.empty() ? "/" : directory))
      return kFileNameNoDirectory;
  }
  // "." and ".." name directories, so they count as no file name.
  if (base.empty() || base == "." || base == "..") return kFileNameEmpty;
  if (base.find('\0') != std::string_view::npos) return kFileNameBadCharacter;
  if (base.size() > kHostNameMax) return kFileNameTooLong;
  return FileExists(name, files) ? kFileNameExists : kFileNameNew;
}

// What is wrong with an illegal LOG or PWFILE name, for standard error:
// "LOG C:\FIDO.V2\X.LOG (/srv/fido.v2/x.log): illegal character in the
// directory part".
std::string IllegalNameDetail(std::string_view keyword, const std::string& name,
                              int code, DosFileSystem& files) {
  if (!IsIllegal(code)) return {};
  // The array is indexed by the code, so entry 0 is never read and the order must follow
  // FileNameCheck.
  static constexpr std::string_view kReasons[] = {
      "",
      "no drive letter before the colon",
      "illegal character in the directory part",
      "no such directory",
      "no file name",
      "illegal character in the file name",
      "file name too long",
      "extension longer than 3 characters",
  };
  return std::string(keyword) + " " + name + " (" + files.HostName(name) +
         "): " + std::string(kReasons[code]);
}

}  // namespace

bool HasNoIllegalChars(std::string_view text, bool backslashAllowed) {
  // The backslash is not one of the 16 characters and is judged on its own.
  if (text.find_first_of(kIllegalNameChars) != std::string_view::npos)
    return false;
  return backslashAllowed || text.find('\\') == std::string_view::npos;
}

int CheckFileName(std::string_view name, DosFileSystem& files) {
  if (!IsDosForm(name)) return CheckHostFileName(name, files);
  std::string drive;
  std::string_view rest = name;
  std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    drive = UpperCase(name.substr(0, colon + 1));
    rest = name.substr(colon + 1);
    // The colon must be the second character and the drive a letter after upper-casing: "c:"
    // passes, while "CD:" and "1:" give kFileNameBadDrive.
    if (colon != 1 || drive[0] < 'A' || drive[0] > 'Z')
      return kFileNameBadDrive;
  }

  std::string directory;
  std::string base(rest);
  // The base is the text after the last backslash; without one, the whole rest is the base and the
  // directory is empty.
  if (std::size_t b = LastCharPos('\\', rest); b != 0) {
    base = std::string(rest.substr(b));
    directory = std::string(rest.substr(0, b - 1));
  }
  std::string extension;
  // The split is at the first dot, so in "X.TAR.GZ" the extension "TAR.GZ" keeps a dot and gives
  // kFileNameBadCharacter below.
  if (std::size_t dot = base.find('.'); dot != std::string::npos) {
    extension = base.substr(dot + 1);
    base.resize(dot);
  }

  // The code stays kFileNameExists only when every check passes; only then is the file looked up,
  // to tell an existing file (0) from a new one (255).
  int code = kFileNameExists;
  if (!HasNoIllegalChars(directory, true)) {
    code = kFileNameBadDirectory;
  } else {
    // Where DOS would make the directory current and back, looking it up is
    // enough, and leaves the process's directory alone.
    std::string where = drive + directory;
    // A missing directory returns at once, whereas the other problems are kept in the code and
    // fall through.
    if (!where.empty() && !files.DirectoryExists(where))
      return kFileNameNoDirectory;
    if (base.empty() && extension.empty()) {
      code = kFileNameEmpty;
    } else if (!HasNoIllegalChars(base + extension, false)) {
      code = kFileNameBadCharacter;
    } else if (base.size() > 8) {
      code = kFileNameTooLong;
    } else if (extension.size() > 3) {
      code = kFileNameExtensionTooLong;
    }
  }
  if (code == kFileNameExists && !FileExists(name, files)) code = kFileNameNew;
  return code;
}

bool CheckSettings(const NetAddress& ourAddress, const ControlConfig& settings,
                   DosFileSystem& files, Console& console) {
  // report sets this for each problem; every check still runs, so all problems are shown, not only
  // the first.
  bool failed = false;
  // The screen line as it always was; standard error names the keyword and
  // the file it is missing from, or the name and what is wrong with it.
  auto report = [&](bool problem, std::string_view message,
                    const std::string& detail) {
    if (!problem) return;
    console.WriteLine(message);
    console.WriteErrorLine("Err #2 - " + detail);
    failed = true;
  };
  const std::string controlFile = files.HostName(kControlFileName);
  auto missing = [&](std::string_view keyword) {
    return std::string(keyword) + " missing in " + controlFile;
  };
  report(ourAddress.net == 0, "Err #2 - Network not specified.",
         "ADDRESS missing, or without a net, in " + controlFile +
             " (taken as " + FormatAddress(ourAddress) + ")");
  report(settings.MAIL.empty(), "Err #2 - Mail Directory not specified.",
         missing("MAIL"));
  report(settings.INBOUND.empty(), "Err #2 - Inbound Directory not specified.",
         missing("INBOUND"));
  report(settings.OUTBOUND.empty(),
         "Err #2 - Outbound Directory not specified.", missing("OUTBOUND"));
  const int log = CheckFileName(settings.LOG, files);
  report(IsIllegal(log), "Err #2 - Illegal Log file filename.",
         IllegalNameDetail("LOG", settings.LOG, log, files));
  // PWFILE is optional, so an empty one counts as usable and is not reported; LOG is always
  // checked.
  const int passwords = settings.PWFILE.empty()
                            ? kFileNameExists
                            : CheckFileName(settings.PWFILE, files);
  report(IsIllegal(passwords), "Err #2 - Illegal Password file filename.",
         IllegalNameDetail("PWFILE", settings.PWFILE, passwords, files));
  return !failed;
}

}  // namespace kelvarin
