// Searching a folder of exports, on the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "case.h"
#include "expected_text.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

// An export holding one message of user 7 that says `text`.
std::string Export(const std::string& text) { return "7,a,d," + text + ",\n8,b,d,no,\n"; }

class FolderSearch : public testing::TestWithParam<Case> {
 protected:
  Sandbox box_;
};

TEST_P(FolderSearch, Run) { Check(box_, GetParam()); }

// Entries come in the byte order of their names; subfolders are skipped,
// with or without the folder's trailing slash.
void MakeNamedEntries(const Sandbox& box) {
  box.MakeDir("ex");
  for (const char* name : {"a2", "\xc3\xa9", "a10", "B.csv", "a.csv", "note.txt"})
    box.Write(std::string("ex/") + name, Export(name));
  box.MakeDir("ex/sub");
  box.Write("ex/sub/deep.csv", Export("deep"));
}

const std::string kNamedEntriesLines =
    "7,a,d,B.csv,,B.csv\n7,a,d,a.csv,,a.csv\n7,a,d,a10,,a10\n7,a,d,a2,,a2\n7,a,d,note.txt,,note.txt\n7,a,d,\xc3\xa9,,"
    "\xc3\xa9\n";

INSTANTIATE_TEST_SUITE_P(ByteOrderNoSubfolders, FolderSearch,
                         testing::Values(Case{.name = "folder",
                                              .arrange = MakeNamedEntries,
                                              .args = {"-id", "7", "-i", "ex"},
                                              .err = kNamedEntriesLines},
                                         Case{.name = "folder_with_slash",
                                              .arrange = MakeNamedEntries,
                                              .args = {"-id", "7", "-i", "ex/"},
                                              .err = kNamedEntriesLines}),
                         CaseName());

// The folder cannot be listed, or its entries cannot be examined: the run
// ends with the fatal log before any search.
INSTANTIATE_TEST_SUITE_P(ListingFailures, FolderSearch,
                         testing::Values(Case{.name = "unreadable",
                                              .arrange =
                                                  [](const Sandbox& box) {
                                                    box.MakeDir("locked");
                                                    box.Write("locked/a.csv", Export("a"));
                                                    chmod((box.dir() + "/locked").c_str(),
                                                          0311);  // no read: cannot be listed
                                                  },
                                              .args = {"-id", "7", "-i", "locked"},
                                              .settings = {.unprivileged = true},
                                              .status = 1,
                                              .err = "<time> open locked: permission denied\n"},
                                         Case{.name = "unsearchable",
                                              .arrange =
                                                  [](const Sandbox& box) {
                                                    box.MakeDir("blind");
                                                    box.Write("blind/a.csv", Export("a"));
                                                    chmod((box.dir() + "/blind").c_str(),
                                                          0644);  // no search: entries cannot be examined
                                                  },
                                              .args = {"-id", "7", "-i", "blind/"},
                                              .settings = {.unprivileged = true},
                                              .status = 1,
                                              .err = "<time> lstat blind//a.csv: permission denied\n"}),
                         CaseName());

TEST(FolderSearch, EmptyFolderOrOnlySubfolders) {
  Sandbox box;
  box.MakeDir("ex");
  box.MakeDir("ex/sub");
  Check(box, {.args = {"-id", "7", "-i", "ex"}});
}

// A link to a folder is searched as a file: its read fails and the run
// aborts, keeping what the entries before it wrote.
TEST(FolderSearch, AbortOnThirdEntryKeepsTheFirstTwo) {
  Sandbox box;
  box.MakeDir("ex");
  box.MakeDir("elsewhere");
  box.Write("ex/1.csv", Export("one"));
  box.Write("ex/2.csv", Export("two"));
  ASSERT_EQ(symlink("../elsewhere", (box.dir() + "/ex/3-link").c_str()), 0);
  box.Write("ex/4.csv", Export("four"));
  Check(box, {.args = {"-id", "7", "-i", "ex/", "-o", "found.csv"},
              .status = 2,
              .err = "7,a,d,one,,1.csv\n7,a,d,two,,2.csv\n" +
                     AbortReport("read ex/3-link: is a directory",
                                 {"process(\"ex/3-link\")", "SearchFolder(\"ex/\")", "SearchRun(\"ex/\")", "main()"}),
              .file = "found.csv",
              .file_bytes = kResultHeader + "7,a,d,one,,1.csv\n7,a,d,two,,2.csv\n"});
}

// The result file lies in the searched folder: it is not searched, so the
// run's own rows are not echoed back into it.
TEST(FolderSearch, ResultFileInsideTheFolderIsNotSearched) {
  Sandbox box;
  box.MakeDir("ex");
  box.Write("ex/a.csv", Export("a"));
  box.Write("ex/found.csv", kResultHeader + "7,a,d,old,,x.csv\n");
  ASSERT_EQ(symlink("found.csv", (box.dir() + "/ex/link-to-found").c_str()), 0);
  Check(box, {.args = {"-id", "7", "-i", "ex", "-o", "ex/found.csv"},
              .err = "7,a,d,a,,a.csv\n",
              .file = "ex/found.csv",
              .file_bytes = kResultHeader + "7,a,d,old,,x.csv\n" + kResultHeader + "7,a,d,a,,a.csv\n"});
}

TEST(FolderSearch, ManyEntries) {
  Sandbox box;
  box.MakeDir("ex");
  for (int i = 0; i < 3000; ++i) {
    std::string name = "e" + std::to_string(i);
    box.Write("ex/" + name, i % 1000 == 0 ? Export("hit") : "8,b,d,no,\n");
  }
  Check(box, {.args = {"-id", "7", "-i", "ex"}, .err = "7,a,d,hit,,e0\n7,a,d,hit,,e1000\n7,a,d,hit,,e2000\n"});
}

}  // namespace
}  // namespace msgfind::e2e
