// Which exports are read again by place: a regular file whose size tells its
// bytes, and no file the kernel makes up as it is read (procfs, sysfs),
// which is read to its end as a pipe is, with no rule on its size.
#include "search/export/export_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace msgfind {
namespace {

// Reads `file` to its end; the bytes read.
std::string ReadAll(ExportFile& file) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const sys::ReadResult got = file.Read(buffer, sizeof buffer);
    EXPECT_EQ(got.err, 0) << file.path();
    if (got.count == 0 || got.err != 0) return bytes;
    bytes.append(buffer, got.count);
  }
}

TEST(ExportFile, RegularFileIsReadAgainByPlace) {
  char path[] = "/tmp/export-file-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "7,a,b,c,d\n", 10), 10);
  close(fd);
  ExportFile file;
  EXPECT_EQ(file.Open(path), std::nullopt);
  EXPECT_TRUE(file.rereadable());
  EXPECT_EQ(ReadAll(file), "7,a,b,c,d\n");
  EXPECT_EQ(file.CheckFirstReading(true), std::nullopt);
  unlink(path);
}

// (Not /proc/self/cmdline: a user-mode emulator hands its program a
// regular file of its own in its place. The end-to-end tests search it.)
TEST(ExportFile, FilesMadeUpAsReadAreStreams) {
  for (const char* path : {"/proc/self/status", "/proc/version", "/sys/devices/system/cpu/online"}) {
    if (access(path, R_OK) != 0) continue;  // no sysfs in this container
    ExportFile file;
    ASSERT_EQ(file.Open(path), std::nullopt) << path;
    EXPECT_FALSE(file.rereadable()) << path;
    // Their size (0 or a page) is not the bytes read, which is no change.
    EXPECT_FALSE(ReadAll(file).empty()) << path;
    EXPECT_EQ(file.CheckFirstReading(true), std::nullopt) << path;
    EXPECT_EQ(file.CheckUnchanged(), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace msgfind
