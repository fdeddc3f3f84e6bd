#include "testutil/scratch_ext4.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include "testutil/binary_runner.h"

namespace kelvarin {

namespace {

// The shutdown ioctl of ext4 (and of xfs and f2fs, which share it), and its
// flag that drops what the journal has not committed yet. The C library
// headers do not carry them.
constexpr unsigned long kShutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutdownNoLogFlush = 2;

// A small file system is enough, and the image is sparse; 4 KB blocks, as
// on the disks sysops use, since how an append within a block behaves
// after a cut depends on the block size.
constexpr const char* kImageSize = "64M";

std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string MkfsProgram() {
  for (const char* path : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// Moves the process into a mount namespace of its own, once, with every
// mount private, so that nothing it mounts is seen or kept outside it.
std::string EnterOwnMountNamespace() {
  static const std::string problem = [] {
    if (::unshare(CLONE_NEWNS) != 0)
      return Reason("cannot enter a mount namespace of its own");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return Reason("cannot make the mounts private");
    return std::string();
  }();
  return problem;
}

// Attaches `image` to a free loop device that detaches itself when its
// last user goes. The device's descriptor, or -1 with `problem` set.
int AttachLoopDevice(const std::string& image, std::string& device,
                     std::string& problem) {
  int imageFd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (imageFd < 0) {
    problem = Reason("cannot open " + image);
    return -1;
  }
  int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    problem = Reason("no loop devices (/dev/loop-control)");
    ::close(imageFd);
    return -1;
  }
  int loopFd = -1;
  // Another process may take the free device between the two calls.
  for (int attempt = 0; attempt < 10 && loopFd < 0; ++attempt) {
    int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      problem = Reason("no free loop device");
      break;
    }
    device = "/dev/loop" + std::to_string(number);
    int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      problem = Reason("cannot open " + device);
      break;
    }
    loop_config config{};
    config.fd = static_cast<std::uint32_t>(imageFd);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    std::copy_n(image.begin(),
                std::min(image.size(), sizeof config.info.lo_file_name - 1),
                config.info.lo_file_name);
    if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      loopFd = fd;
    } else {
      bool busy = errno == EBUSY;
      problem = Reason("cannot attach " + image + " to " + device);
      ::close(fd);
      if (!busy) break;
    }
  }
  if (loopFd >= 0) problem.clear();
  ::close(control);
  ::close(imageFd);
  return loopFd;
}

}  // namespace

ScratchExt4::ScratchExt4(const std::string& directory)
    : image_(directory + "/ext4.img"), mountPoint_(directory + "/mnt") {
  if (::geteuid() != 0) {
    problem_ = "needs root to attach a loop device and mount it";
    return;
  }
  std::string mkfs = MkfsProgram();
  if (mkfs.empty()) {
    problem_ = "mkfs.ext4 is not installed (Debian package e2fsprogs)";
    return;
  }
  BinaryResult made =
      RunBinary({.directory = directory,
                 .arguments = {"-q", "-F", "-b", "4096", image_, kImageSize},
                 .program = mkfs});
  if (made.exitCode != 0) {
    problem_ = "mkfs.ext4 failed: " + made.out + made.err;
    return;
  }
  if (problem_ = EnterOwnMountNamespace(); !problem_.empty()) return;
  std::filesystem::create_directory(mountPoint_);
  loopFd_ = AttachLoopDevice(image_, device_, problem_);
  if (loopFd_ < 0) return;
  problem_ = Mount();
}

ScratchExt4::~ScratchExt4() {
  Unmount();
  if (loopFd_ >= 0) {
    // Detached at once when nothing uses it any longer, else by the
    // auto-clear flag when its last user goes.
    ::ioctl(loopFd_, LOOP_CLR_FD);
    ::close(loopFd_);
  }
}

std::string ScratchExt4::Mount() {
  if (::mount(device_.c_str(), mountPoint_.c_str(), "ext4", 0, nullptr) != 0)
    return Reason("cannot mount " + device_ + " as ext4 on " + mountPoint_);
  mounted_ = true;
  return "";
}

std::string ScratchExt4::TryUnmount() {
  // A program that still has a file open there (one just killed) keeps the
  // file system busy for a moment.
  for (int attempt = 0;; ++attempt) {
    if (::umount2(mountPoint_.c_str(), 0) == 0) {
      mounted_ = false;
      return "";
    }
    if (errno != EBUSY || attempt == 50)
      return Reason("cannot unmount " + mountPoint_);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void ScratchExt4::Unmount() {
  if (!mounted_ || TryUnmount().empty()) return;
  // Out of sight now; gone for good once its last user closes it.
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
  mounted_ = false;
}

std::string ScratchExt4::Sync() const {
  int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Reason("cannot open " + mountPoint_);
  std::string error = ::syncfs(fd) == 0 ? "" : Reason("syncfs");
  ::close(fd);
  return error;
}

std::string ScratchExt4::CutPower() const {
  int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Reason("cannot open " + mountPoint_);
  std::uint32_t flags = kShutdownNoLogFlush;
  std::string error =
      ::ioctl(fd, kShutdown, &flags) == 0 ? "" : Reason("shutdown ioctl");
  ::close(fd);
  return error;
}

std::string ScratchExt4::Remount() {
  if (std::string error = TryUnmount(); !error.empty()) return error;
  return Mount();
}

}  // namespace kelvarin
