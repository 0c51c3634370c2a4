// Listing a folder that a file took the place of after it was examined:
// its open succeeds as any file's, and reading its entries fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "run/folder_search.h"

namespace msgfind {
namespace {

TEST(FolderListing, FileInPlaceOfTheFolderFailsAtItsEntries) {
  char path[] = "/tmp/listing-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EXIT(ListFolder(path), ::testing::ExitedWithCode(1),
              "^[0-9/]+ [0-9:]+ readdirent " + std::string(path) + ": not a directory\n$");
  unlink(path);
}

}  // namespace
}  // namespace msgfind
