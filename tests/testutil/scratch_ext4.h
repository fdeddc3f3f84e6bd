// A small ext4 file system in an image file, on a loop device, mounted with
// the default options (data=ordered, delayed allocation), whose power a test
// can cut: what was not yet on disk is dropped, as after a real power cut.
#pragma once

#include <string>

namespace kelvarin {

class ScratchExt4 {
 public:
  // Makes the file system in `directory`/ext4.img and mounts it on
  // `directory`/mnt. Needs root, mkfs.ext4, a free loop device and ext4 in
  // the kernel; where one is missing, `problem()` says which and nothing is
  // left mounted or attached.
  //
  // The process first moves into a mount namespace of its own, so that a
  // test killed while the file system is mounted (a timeout) leaves no
  // mount behind: the mount goes with the namespace, and the loop device,
  // set to clear itself, detaches once it is no longer used.
  explicit ScratchExt4(const std::string& directory);
  // Unmounts and detaches, whatever state the file system is in.
  ~ScratchExt4();
  ScratchExt4(const ScratchExt4&) = delete;
  ScratchExt4& operator=(const ScratchExt4&) = delete;

  // Empty when the file system is mounted; otherwise why it is not.
  const std::string& problem() const { return problem_; }
  const std::string& mountPoint() const { return mountPoint_; }

  // Each returns an empty text on success, else what failed and why.
  // Writes everything to the disk (syncfs).
  std::string Sync() const;
  // Cuts the power: the shutdown ioctl that drops the journal not yet
  // committed and every page not yet written back. Until `Remount`, every
  // access to the file system fails.
  std::string CutPower() const;
  // Unmounts and mounts again, which replays the journal, as the boot after
  // a power cut does.
  std::string Remount();

 private:
  std::string Mount();
  std::string TryUnmount();
  // Unmounts, lazily when the file system stays busy.
  void Unmount();

  std::string image_;
  std::string mountPoint_;
  std::string device_;
  int loopFd_ = -1;
  bool mounted_ = false;
  std::string problem_;
};

}  // namespace kelvarin
