#include "config/settings_check.h"

#include <string>

#include "platform/dos_path.h"
#include "platform/file_exists.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::string_view kIllegalNameChars = " +=/[]\":;,?*<>|.";

bool IsIllegal(int code) { return code >= 1 && code <= 7; }

int CheckHostFileName(std::string_view name, DosFileSystem& files) {
  constexpr std::size_t kHostNameMax = 255;
  std::size_t slash = name.rfind('/');
  std::string_view base =
      slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (slash != std::string_view::npos) {
    std::string_view directory = name.substr(0, slash);
    if (!files.DirectoryExists(directory.empty() ? "/" : directory))
      return kFileNameNoDirectory;
  }
  if (base.empty() || base == "." || base == "..") return kFileNameEmpty;
  if (base.find('\0') != std::string_view::npos) return kFileNameBadCharacter;
  if (base.size() > kHostNameMax) return kFileNameTooLong;
  return FileExists(name, files) ? kFileNameExists : kFileNameNew;
}

}  // namespace

bool HasNoIllegalChars(std::string_view text, bool backslashAllowed) {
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
    if (colon != 1 || drive[0] < 'A' || drive[0] > 'Z')
      return kFileNameBadDrive;
  }

  std::string directory;
  std::string base(rest);
  if (std::size_t b = LastCharPos('\\', rest); b != 0) {
    base = std::string(rest.substr(b));
    directory = std::string(rest.substr(0, b - 1));
  }
  std::string extension;
  if (std::size_t dot = base.find('.'); dot != std::string::npos) {
    extension = base.substr(dot + 1);
    base.resize(dot);
  }

  int code = kFileNameExists;
  if (!HasNoIllegalChars(directory, true)) {
    code = kFileNameBadDirectory;
  } else {
    // Where DOS would make the directory current and back, looking it up is
    // enough, and leaves the process's directory alone.
    std::string where = drive + directory;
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
  bool failed = false;
  auto report = [&](bool problem, std::string_view message) {
    if (!problem) return;
    console.WriteLine(message);
    failed = true;
  };
  report(ourAddress.net == 0, "Err #2 - Network not specified.");
  report(settings.MAIL.empty(), "Err #2 - Mail Directory not specified.");
  report(settings.INBOUND.empty(), "Err #2 - Inbound Directory not specified.");
  report(settings.OUTBOUND.empty(),
         "Err #2 - Outbound Directory not specified.");
  report(IsIllegal(CheckFileName(settings.LOG, files)),
         "Err #2 - Illegal Log file filename.");
  report(!settings.PWFILE.empty() &&
             IsIllegal(CheckFileName(settings.PWFILE, files)),
         "Err #2 - Illegal Password file filename.");
  return !failed;
}

}  // namespace kelvarin
