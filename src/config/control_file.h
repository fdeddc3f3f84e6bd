// The control file KELVARIN.CTL: settings, our address and the NAMES block.
//
// Lines hold at most 255 characters; a tab separates words as a space does
// and a UTF-8 byte order mark at the start of the file is ignored; a line is
// trimmed of spaces and then of backspaces; ";" starts a comment; the keyword
// is the first word in any case and the value runs from the second word to the
// last, spacing and case kept. The last line of a keyword wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/control_config.h"
#include "config/control_findings.h"
#include "config/name_table.h"
#include "config/net_address.h"
#include "platform/dos/dos_fs.h"
#include "platform/host/console.h"

namespace kelvarin {

inline constexpr std::string_view kControlFileName = "KELVARIN.CTL";

// Fills the settings, our address and the names table from the lines of a
// control file, one element per physical line. PWFILE and LOG are expanded
// to full paths with `files`; the directory settings are stored as written.
// The NAMES block is read after the rest of the file, so that its relative
// addresses are completed from the ADDRESS line wherever it stands. With
// `notices`, the keywords a run does not know and the values that are none
// of their setting's words are noted there; with `findings`, those and what
// else the lines give that a run takes silently (repeated keywords, NAMES
// lines) are noted there by line number. The result is the same either way.
void ParseControlFile(const std::vector<std::string>& lines,
                      NetAddress& ourAddress, ControlConfig& settings,
                      NameTable& namesTable, const DosFileSystem& files,
                      ControlFindings* findings = nullptr,
                      ControlNotices* notices = nullptr);

// Empties the names table, reads KELVARIN.CTL from the current directory and
// prepares INBOUND, OUTBOUND and MAIL. On failure the message is on the
// screen and the exit code is returned: 1 when the file is missing, 3 when a
// directory is. A file that cannot be read stops the run (IoStop). With
// `findings`, the parse notes its findings there, the settings as written
// are kept in them, and every missing directory is shown (a run stops at
// the first), the others prepared. With `notices`, the parse notes a run's
// notices there, and each keyword it does not know is named at once on
// standard error ("/node/KELVARIN.CTL:5: unknown keyword OUTBOUD: ..."),
// before any line a failure shows.
std::optional<std::uint8_t> LoadControlFile(
    NetAddress& ourAddress, ControlConfig& settings, NameTable& namesTable,
    DosFileSystem& files, Console& console, ControlFindings* findings = nullptr,
    ControlNotices* notices = nullptr);

// "/node/KELVARIN.CTL:5: <text>": a remark on a line of the control file
// as a run shows and logs it.
std::string ControlLineText(const LineFinding& remark, DosFileSystem& files);

// Expands a directory setting, drops an extension of its last component and
// checks that it exists. Then it is stored as the full path in proper case
// ending in "\" ("C:\fido\in\") and true comes back; otherwise `message` is
// shown and the result is false.
bool PrepareDirectory(std::string& directory, std::string_view message,
                      DosFileSystem& files, Console& console);

// The SETBIT/STRIPBIT value: the words joined, padded on the left with "0" to
// 16 digits; each "1" among the first 16 sets its bit, the first digit being
// 0x8000. Replaces both the text and the mask.
void BitMaskFromText(std::string_view value, std::string& text,
                     std::uint16_t& mask);

// base ** exponent, rounded and kept to 16 bits.
std::uint16_t PowerOf(int base, int exponent);

// Turns MODE, FORWARD, FILEFWD and NOTIFY into their flags and display texts.
void NormaliseSettings(ControlConfig& settings);

}  // namespace kelvarin
