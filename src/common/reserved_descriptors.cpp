#include "common/reserved_descriptors.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>

#include "common/sys.h"

namespace msgfind::sys {

namespace {

// The seals of a reserved descriptor's file: it stays empty, takes no
// write, and its seals stay as they are. A file that some other program
// sealed so and left on a standard descriptor is no file to read or write.
constexpr int kReservedSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Each call returns the lowest free number, which is fd itself.
    const int own = ::memfd_create("msgfind: a closed standard descriptor", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (own >= 0 && ::fcntl(own, F_ADD_SEALS, kReservedSeals) == 0) continue;
    if (own >= 0) (void)Close(own);
    (void)Open("/dev/null", O_RDONLY);
  }
}

int ReservedAsMissing(const struct stat& info) { return IsReservedStandardDescriptor(info) ? ENOENT : 0; }

bool IsReservedStandardDescriptor(const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_size != 0) return false;
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat standard {};
    if (Fstat(fd, standard) == 0 && SameFile(standard, info) && ::fcntl(fd, F_GET_SEALS) == kReservedSeals) {
      return true;
    }
  }
  return false;
}

}  // namespace msgfind::sys
