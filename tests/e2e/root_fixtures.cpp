#include "root_fixtures.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace msgfind::e2e {
namespace {

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file descriptor closed when dropped.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

LoopDevice::LoopDevice(const std::string& backing) {
  if (geteuid() != 0) {
    failure_ = "a loop device needs root";
    return;
  }
  const Descriptor file{::open(backing.c_str(), O_RDWR | O_CLOEXEC)};
  if (file.fd < 0) {
    failure_ = Why("open " + backing);
    return;
  }
  const Descriptor control{::open("/dev/loop-control", O_RDWR | O_CLOEXEC)};
  if (control.fd < 0) {
    failure_ = Why("open /dev/loop-control");
    return;
  }
  // Another program may take the free device first: then ask again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = ::ioctl(control.fd, LOOP_CTL_GET_FREE);
    if (number < 0) {
      failure_ = Why("no free loop device");
      return;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      failure_ = Why("open " + path);
      return;
    }
    if (::ioctl(fd, LOOP_SET_FD, file.fd) != 0) {
      const bool taken = errno == EBUSY;
      failure_ = Why("attach " + path);
      ::close(fd);
      if (taken) continue;
      return;
    }
    // Detached by the kernel once its last descriptor is closed, so a test
    // that dies leaves no device behind.
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    (void)::ioctl(fd, LOOP_SET_STATUS64, &info);
    failure_.clear();
    path_ = path;
    fd_ = fd;
    return;
  }
}

LoopDevice::~LoopDevice() {
  if (fd_ < 0) return;
  (void)::ioctl(fd_, LOOP_CLR_FD);
  ::close(fd_);
}

std::string LoopDevice::Read(size_t size) const {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

ScratchMount::ScratchMount(const std::string& type, bool writable) {
  if (geteuid() != 0) {
    failure_ = "mounting " + type + " needs root";
    return;
  }
  std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/msgfind-mount-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    failure_ = Why("mkdtemp " + tmpl);
    return;
  }
  dir_ = tmpl;
  const unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC | (writable ? 0 : MS_RDONLY);
  if (::mount("none", dir_.c_str(), type.c_str(), flags, nullptr) != 0) {
    failure_ = Why("mount -t " + type);
    return;
  }
  mounted_ = true;
}

ScratchMount::~ScratchMount() {
  // Detached even while a file in it is still open; the folder is removed
  // only once it is empty again, never recursively.
  if (mounted_) (void)::umount2(dir_.c_str(), MNT_DETACH);
  if (!dir_.empty()) (void)::rmdir(dir_.c_str());
}

}  // namespace msgfind::e2e
