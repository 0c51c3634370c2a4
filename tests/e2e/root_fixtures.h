// What a test borrows from the kernel as root: a block device over a file
// of its own, and a file system mounted in a scratch folder. Each is given
// back when dropped. Where the machine cannot give one (no root, no loop
// devices, a container that may not mount), `failure` tells why, for the
// test's skip.
#pragma once

#include <string>

namespace msgfind::e2e {

// A loop device over `backing`, a file whose size is a multiple of 512
// bytes. It goes away when dropped (and when the test process ends).
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& backing);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& failure() const { return failure_; }  // empty once attached
  const std::string& path() const { return path_; }        // /dev/loopN

  // The device's first `size` bytes, as a reader of the device sees them
  // (what was written to it and not yet to the backing file included).
  std::string Read(size_t size) const;

 private:
  std::string failure_;
  std::string path_;
  int fd_ = -1;  // the device, open while it lives
};

// A file system of type `type` mounted on a fresh folder of its own,
// outside any sandbox (whose removal must never reach into it), read-only
// unless `writable`, without set-user-id, devices or programs. Unmounted
// and its folder removed when dropped.
class ScratchMount {
 public:
  ScratchMount(const std::string& type, bool writable);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  const std::string& failure() const { return failure_; }  // empty once mounted
  const std::string& dir() const { return dir_; }

 private:
  std::string failure_;
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace msgfind::e2e
