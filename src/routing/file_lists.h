// The attach and request lists the mailer reads beside a packet:
// 00EA0005.OUT has 00EA0005.FLO and 00EA0005.REQ (CUT: CLO, HUT: HLO).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/stored_message.h"
#include "platform/dos/dos_fs.h"
#include "platform/dos/dos_path.h"

namespace kelvarin {

// A file specification from a subject word: the directory up to the last
// "\", "/" or ":", the name (at most 8 characters) and the extension with its
// dot (at most 4 characters).
using FileSpec = PathParts;
FileSpec SplitFileName(std::string_view word);

// The characters that separate file names in the subject of an attach or a
// request.
inline constexpr std::string_view kSubjectSeparators = " ,|{}()";

// The Local attribute bit: the message was written on this system. Mail
// tossed in from the network does not carry it.
inline constexpr std::uint16_t kLocalAttribute = 0x0100;

// The subject as the lists and the request queue read it: its bytes up to
// the first NUL (what follows is padding, arbitrary bytes with some tossers),
// blanks trimmed at both ends.
std::string SubjectText(const StoredMessage& message);

// True when `word` holds a control character (below 0x20, or 0x7F). Such a
// word is never written into a list or the request queue: a CR or LF would
// start a line of its own there, a NUL or Ctrl-Z end the file early for a
// reader.
bool HasControlCharacter(std::string_view word);

// Turns each of the separators in the 72 subject bytes into a blank.
void ReplaceSubjectSeparators(StoredMessage& message);

// The lists beside the packet `packetPath` (00EA0005.OUT): the attach list
// (OUT, CUT, HUT give FLO, CLO, HLO) and the request list (REQ).
std::string AttachListPath(std::string_view packetPath);
std::string RequestListPath(std::string_view packetPath);

// Appends a line for each file the subject names to the attach list: the
// absolute host path of the file, with "^" in front for a file passing
// through that the mailer deletes once sent (FILEFWD Kill). Files of mail
// passing through are taken literally from the INBOUND directory. Only a
// local attach keeps its directories and wildcards: one that does not pass
// through and has the Local attribute, since an origin address claiming our
// own is easily forged. Words holding a control character name no file.
void WriteAttachList(std::string_view packetPath, std::string_view inbound,
                     bool passingThrough, bool fileFwdKill,
                     const StoredMessage& message, DosFileSystem& files);

// Appends a line "name password" for each file the subject requests. Words
// holding a control character are left out; such a password word counts as
// none.
// The lines WriteAttachList and WriteRequestList append.
std::vector<std::string> AttachListLines(std::string_view inbound,
                                         bool passingThrough, bool fileFwdKill,
                                         const StoredMessage& message,
                                         DosFileSystem& files);
std::vector<std::string> RequestListLines(const StoredMessage& message);

void WriteRequestList(std::string_view packetPath, const StoredMessage& message,
                      DosFileSystem& files);

}  // namespace kelvarin
