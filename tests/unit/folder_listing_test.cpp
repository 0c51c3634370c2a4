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
  std::vector<FolderEntry> entries;
  const std::optional<Ending> ending = ListFolder(path, entries);
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->kind, Ending::Kind::FatalLog);
  EXPECT_EQ(ending->text, "readdirent " + std::string(path) + ": not a directory");
  unlink(path);
}

}  // namespace
}  // namespace msgfind
