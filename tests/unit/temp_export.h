// A fresh folder of /tmp holding one export file, e.csv, both removed when
// the test is done: for the tests that read a real file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace msgfind {

class TempExport {
 public:
  TempExport() {
    char dir[] = "/tmp/msgfind-unit-XXXXXX";
    if (mkdtemp(dir) == nullptr) ADD_FAILURE() << "no temporary folder";
    dir_ = dir;
    path_ = dir_ + "/e.csv";
  }
  ~TempExport() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  TempExport(const TempExport&) = delete;
  TempExport& operator=(const TempExport&) = delete;

  const std::string& path() const { return path_; }

  // Writes `bytes` into the export through an open with `flags` (O_TRUNC:
  // over it; O_APPEND: after it).
  void Write(const std::string& bytes, int flags = O_TRUNC) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

 private:
  std::string dir_, path_;
};

}  // namespace msgfind
