/*
 * Checks how DOS names turn into host paths under drive Q, which the DriveQTest fixture maps to a
 * temporary directory, and the look-ups built on that mapping. Existing components are found
 * case-blind and take their on-disk case, while new ones keep the case given. The same rules are
 * checked for wildcard search, existence and size checks, the listing of taken names, and the
 * NameIndex that must resolve names as HostPath does.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_fixture.h"

namespace brax {
namespace {

class DosPathTest : public test::DriveQTest {};

TEST_F(DosPathTest, DriveMappingAndSeparators) {
  dir_.Write("Base/Messages.Dat", "x");
  std::string root = dir_.path();
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"Q:\\BASE\\MESSAGES.DAT", root + "/Base/Messages.Dat"},
      {"q:/base/messages.dat", root + "/Base/Messages.Dat"},
      {"Q:BASE\\MESSAGES.DAT", root + "/Base/Messages.Dat"},
      {"Q:\\BASE\\", root + "/Base/"},
      {"Q:\\BASE\\NEW.DAT", root + "/Base/NEW.DAT"},  // a new name keeps the case given
      {"Q:\\NOPE\\X.DAT", root + "/NOPE/X.DAT"},
      {"Q:", root},
      {"Z:\\ANY.DAT", ""},  // unmapped drive
      {"", ""},
  };
  // Forward slashes and a drive without a backslash both start at the mapped root; below a missing
  // directory every part keeps the case given; an unmapped drive or an empty name gives an empty
  // path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(HostPath(c.dos), c.host);
  }
  // Host paths without a drive are used as they are, with case-blind lookup.
  EXPECT_EQ(HostPath(root + "/BASE/messages.dat"), root + "/Base/Messages.Dat");
  // Backslashes in a host path become slashes, and a trailing one is kept.
  EXPECT_EQ(HostPath(root + "\\base\\"), root + "/Base/");
}

TEST_F(DosPathTest, MappingWithTrailingSlashIsTheSameDrive) {
  // A mapping ending in a slash must not give a doubled slash in the result.
  env_.Set("BRAXMOOR_DRIVE_Q", dir_.path() + "/");
  dir_.Write("a.txt", "x");
  EXPECT_EQ(HostPath("Q:\\A.TXT"), dir_.path() + "/a.txt");
}

// The split falls after the last slash or backslash, or after the drive colon when there is none;
// a name ending in a separator has an empty file part.
TEST(DosPathParts, DirectoryAndFileName) {
  struct Case {
    const char* name;
    const char* dir;
    const char* file;
  } cases[] = {
      {"C:\\QWK\\MAIL.QWK", "C:\\QWK\\", "MAIL.QWK"},
      {"C:MAIL.QWK", "C:", "MAIL.QWK"},
      {"/home/me/in/*.qwk", "/home/me/in/", "*.qwk"},
      {"mixed\\dir/name", "mixed\\dir/", "name"},
      {"a/b/", "a/b/", ""},
      {"NAME", "", "NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DirectoryPart(c.name), c.dir);
    EXPECT_EQ(FileNamePart(c.name), c.file);
  }
}

// Matching is case-blind; a name with no extension still matches ".*" ("MAIL.*" takes "MAIL"), "?"
// needs a character ("A?" refuses "A"), and an empty pattern matches nothing.
TEST(WildcardMatch, DosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "x.y", true},
      {"*.QWK", "mail.qwk", true},
      {"*.QWK", "mail.qwk.bak", false},
      {"*.QWK", "mailqwk", false},
      {"?AIL.QWK", "mail.QWK", true},
      {"?AIL.QWK", "AIL.QWK", false},
      {"MAIL.*", "MAIL", true},
      {"MAIL.*", "MAIL.Q1", true},
      {"M*L.*", "mail", true},
      {"*.Q?K", "x.qxk", true},
      {"X*Y", "XaaYbY", true},
      {"X*Y", "XaaYb", false},
      {"abc", "ABC", true},
      {"abc", "abcd", false},
      {"", "a", false},
      {"A?", "A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match);
  }
}

TEST_F(DosPathTest, SearchSortedAndFilteredByAttributes) {
  dir_.Write("in/b.qwk", "bb");
  dir_.Write("in/A.QWK", "a");
  dir_.Write("in/c.Qwk", "ccc");
  dir_.Write("in/.hidden.qwk", "h");
  dir_.Write("in/e.qwk", "eeee");
  dir_.Write("in/notes.txt", "n");
  dir_.MakeDir("in/d.qwk");
  chmod(dir_.At("in/e.qwk").c_str(), 0444);

  auto names = [](const std::vector<DirEntry>& entries) {
    std::string out;
    for (const auto& e : entries) out += e.name + " ";
    return out;
  };
  // Results are sorted case-blind; with mask 0 the dot-named file and the directory are left out
  // but the read-only e.qwk is kept. kAttrAnyFile adds the dot name and kAttrDirectory adds d.qwk.
  EXPECT_EQ(names(FindFiles("Q:\\IN\\*.QWK", 0)), "A.QWK b.qwk c.Qwk e.qwk ");
  EXPECT_EQ(names(FindFiles("Q:\\IN\\*.QWK", kAttrAnyFile)),
            ".hidden.qwk A.QWK b.qwk c.Qwk e.qwk ");
  EXPECT_EQ(names(FindFiles("Q:\\IN\\*.*", kAttrDirectory)),
            "A.QWK b.qwk c.Qwk d.qwk e.qwk notes.txt ");
  EXPECT_EQ(names(FindFiles("Q:\\in\\C.QWK", 0)), "c.Qwk ");
  EXPECT_EQ(names(FindFiles(dir_.At("IN") + "/?.qwk", 0)), "A.QWK b.qwk c.Qwk e.qwk ");
  EXPECT_TRUE(FindFiles("Z:\\*.*", kAttrAnyFile).empty());
  EXPECT_TRUE(FindFiles("Q:\\MISSING\\*.*", kAttrAnyFile).empty());
  // A pattern ending in a separator finds nothing.
  EXPECT_TRUE(FindFiles("Q:\\IN\\", kAttrAnyFile).empty());

  auto entries = FindFiles("Q:\\IN\\*.*", kAttrAnyFile | kAttrDirectory);
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    // Every regular file carries archive; a leading dot adds hidden, mode 0444 adds read-only, and
    // a directory carries the directory bit alone.
    uint8_t expected = e.name == "d.qwk"         ? kAttrDirectory
                       : e.name == ".hidden.qwk" ? kAttrHidden | kAttrArchive
                       : e.name == "e.qwk"       ? kAttrReadOnly | kAttrArchive
                                                 : kAttrArchive;
    EXPECT_EQ(e.attr, expected);
    if (e.name == "c.Qwk") {
      EXPECT_EQ(e.size, 3);
    }
    if (e.name != "d.qwk") {
      EXPECT_NE(e.date, 0);
    }
  }

  // FileExists takes patterns; its default mask finds the dot-named file that mask 0 misses, and a
  // directory counts only with kAttrDirectory.
  EXPECT_TRUE(FileExists("Q:\\IN\\A.QWK"));
  EXPECT_TRUE(FileExists("Q:\\IN\\*.TXT"));
  EXPECT_FALSE(FileExists("Q:\\IN\\*.ZIP"));
  EXPECT_FALSE(FileExists("Q:\\IN\\.HIDDEN.QWK", 0));
  EXPECT_TRUE(FileExists("Q:\\IN\\.HIDDEN.QWK"));
  EXPECT_FALSE(FileExists("Q:\\IN\\D.QWK"));
  EXPECT_TRUE(FileExists("Q:\\IN\\D.QWK", kAttrDirectory));
  EXPECT_FALSE(FileExists("Z:\\IN\\A.QWK"));
  EXPECT_TRUE(DirectoryExists("Q:\\IN"));
  EXPECT_TRUE(DirectoryExists("q:\\in\\"));
  EXPECT_FALSE(DirectoryExists("Q:\\IN\\A.QWK"));
  EXPECT_FALSE(DirectoryExists("Z:\\"));
  // FileSizeOf takes the first match of a pattern and gives -1 for a missing name or a directory.
  EXPECT_EQ(FileSizeOf("Q:\\IN\\E.QWK"), 4);
  EXPECT_EQ(FileSizeOf("Q:\\IN\\C*.*"), 3);
  EXPECT_EQ(FileSizeOf("Q:\\IN\\NONE.QWK"), -1);
  EXPECT_EQ(FileSizeOf("Q:\\IN"), -1);
  // A pattern is answered by the first entry that passes the mask, whatever comes before it.
  EXPECT_FALSE(FileExists("Q:\\IN\\.H*", 0));
  EXPECT_TRUE(FileExists("Q:\\IN\\.H*", kAttrHidden));
  EXPECT_FALSE(FileExists("Q:\\IN\\D*", 0));
  EXPECT_TRUE(FileExists("Q:\\IN\\D*", kAttrDirectory));
}

// One listing names every entry, of any kind, upper-cased, so that a name taken in another case
// is seen as taken.
TEST_F(DosPathTest, TakenNamesCoverEveryEntryInAnyCase) {
  dir_.Write("base/001.ndx", "user");
  dir_.Write("base/.Hidden", "h");
  dir_.MakeDir("base/Sub");
  // A dangling symlink still holds its name, so it must be listed though nothing stands behind it.
  ASSERT_EQ(symlink("nowhere", dir_.At("base/dangling").c_str()), 0);
  const std::unordered_set<std::string> want = {"001.NDX", ".HIDDEN", "SUB", "DANGLING"};
  EXPECT_EQ(TakenNamesIn("Q:\\BASE\\"), want);
  EXPECT_EQ(TakenNamesIn("q:/base"), want);
  EXPECT_EQ(TakenNamesIn(dir_.At("base") + "/"), want);
  EXPECT_TRUE(TakenNamesIn("Q:\\MISSING\\").empty());
  EXPECT_TRUE(TakenNamesIn("Z:\\BASE\\").empty());
}

// The index takes the same form of a name as a case-blind look-up of the directory would, for
// names listed and names added since.
TEST_F(DosPathTest, NameIndexResolvesAsTheLookUpDoes) {
  dir_.Write("base/abc", "lower");
  // Two names differing only in case stand side by side; whichever HostPath picks, Resolve must
  // pick too.
  dir_.Write("base/ABC", "upper");
  dir_.Write("base/Mixed.Txt", "m");
  dir_.MakeDir("base/Sub");
  NameIndex index;
  index.List("Q:\\BASE\\");
  dir_.Write("base/Later.Txt", "made after the listing");
  // Add puts a name made after List into the index.
  index.Add("Later.Txt");
  const std::string base = dir_.At("base") + "/";
  for (const char* name : {"abc", "ABC", "Abc", "aBC", "MIXED.TXT", "mixed.txt", "Mixed.Txt", "sub",
                           "LATER.TXT", "later.txt"}) {
    SCOPED_TRACE(name);
    const std::string form = index.Resolve(name);
    ASSERT_NE(form, "");
    EXPECT_EQ(base + form, HostPath(std::string("Q:\\BASE\\") + name));
  }
  EXPECT_EQ(index.Resolve("NONE.TXT"), "");
  // A directory that cannot be listed leaves the name to its own look-up.
  NameIndex unlisted;
  unlisted.List("Q:\\MISSING\\");
  // The name comes back as given, left to HostPath's own look-up.
  EXPECT_EQ(unlisted.Resolve("abc"), "abc");
}

}  // namespace
}  // namespace brax
