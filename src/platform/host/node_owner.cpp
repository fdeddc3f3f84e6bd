/*
 * Drops a root process to the owner of a directory. It returns kUnchanged unless the effective
 * user is root and the directory can be stat'ed and belongs to another user; it then sets groups,
 * group and user in that order, and any failing step returns kRefused naming that step.
 */
#include "platform/host/node_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kelvarin {

namespace {

// Keeps the user already filled in and records the step followed by the strerror text of `err`,
// for example "setgid: " and its message.
OwnerSwitch Refused(OwnerSwitch result, const std::string& step, int err) {
  result.outcome = OwnerSwitch::Outcome::kRefused;
  result.problem = step + ": " + std::strerror(err);
  return result;
}

}  // namespace

OwnerSwitch BecomeOwnerOf(const std::string& directory) {
  OwnerSwitch result;
  struct stat status {};
  if (::geteuid() != 0 || ::stat(directory.c_str(), &status) != 0 ||
      status.st_uid == 0) {
    return result;
  }
  const uid_t uid = status.st_uid;
  gid_t gid = status.st_gid;
  result.user = std::to_string(uid);

  // sysconf may give -1 when there is no fixed limit, so 16384 bytes are used then; each ERANGE
  // from getpwuid_r doubles the buffer until the entry fits.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // The order matters: the groups and the group can only be changed while
  // the process is still root.
  if (found) {
    result.user = found->pw_name;
    gid = found->pw_gid;
    if (::initgroups(found->pw_name, gid) != 0)
      return Refused(result, "initgroups", errno);
  } else if (::setgroups(1, &gid) != 0) {
    return Refused(result, "setgroups", errno);
  }
  if (::setgid(gid) != 0) return Refused(result, "setgid", errno);
  if (::setuid(uid) != 0) return Refused(result, "setuid", errno);
  if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid ||
      ::getegid() != gid) {
    return Refused(result, "the user or group did not change", EPERM);
  }
  // A process that could become root again would still write as root.
  if (::setuid(0) == 0)
    return Refused(result, "root could be taken back", EPERM);
  result.outcome = OwnerSwitch::Outcome::kSwitched;
  return result;
}

}  // namespace kelvarin
