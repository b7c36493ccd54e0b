// The staging copy: names of the copy, and the cases in which nothing may be attached.
#include <gtest/gtest.h>


#include "AttachmentStaging.h"
#include "PsCodePage.h"
#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerText.h"
#include "PsPlatformFiles.h"
#include "PsStreams.h"

namespace {

class StagingTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Files().CreateFolder(Home.Staging())); }
  // The platform's files with the staging folder under the test's home folder.
  static TPlatformFiles& Files() {
    static TTestFiles files;
    return files;
  }

  // The checks, then the copy when they pass, as a send makes them.
  TStagingResult Stage(const std::string& attachment, const std::string& newName) {
    StagedCopy = TStagedFile{};
    const TStagingResult checked = CheckAttachment(Files(), attachment, newName, Source, Staged);
    if (checked != TStagingResult::srCopyPending) return checked;
    return StageAttachment(Files(), Source, Staged, StagedCopy, {});
  }

  TTestHome Home;
  std::string Source;
  std::string Staged;
  TStagedFile StagedCopy;
};

struct TNameCase {
  std::string SourceName;  // created in the work folder
  std::string AttachmentField;  // "{}" stands for the work folder
  std::string NewName;
  std::string StagedName;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a case. PrintToString
// escapes the text, so blanks, tabs and code page bytes can be read in the report.
void PrintTo(const TNameCase& c, std::ostream* os) { *os << testing::PrintToString(c.AttachmentField + " as " + c.NewName); }

class StagingNameTest : public StagingTest, public testing::WithParamInterface<TNameCase> {};

TEST_P(StagingNameTest, CopyCarriesTheNewOrItsOwnName) {
  const TNameCase& c = GetParam();
  // The source is written through the same platform files that the staging uses, so a name in code
  // page bytes such as "\xf6zet.txt" is understood alike on both sides.
  Files().WriteFileAtomically(Home.Work.Path() + Files().PathSeparator() + c.SourceName, "content of " + c.SourceName);
  std::string field = c.AttachmentField;
  // The three characters "{}/" give way to the work folder and the platform's separator, while
  // blanks around them stay for the trimming cases. A field without "{}/" would make find return
  // npos and replace throw.
  field.replace(field.find("{}/"), 3, Home.Work.Path() + Files().PathSeparator());
  ASSERT_EQ(Stage(field, c.NewName), TStagingResult::srStaged);
  EXPECT_EQ(Source, TrimText(field));
  EXPECT_EQ(Staged, Home.Staged(c.StagedName));
  std::string content;
  ASSERT_TRUE(Files().ReadSmallFile(Staged, content));
  EXPECT_EQ(content, "content of " + c.SourceName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StagingNameTest,
    testing::Values(TNameCase{"report.txt", "{}/report.txt", "", "report.txt"},
                    TNameCase{"report.txt", "  {}/report.txt \t", "", "report.txt"},      // field trimmed
                    TNameCase{"report.txt", "{}/report.txt", "  yeni ad.csv  ", "yeni ad.csv"},  // new name trimmed
                    TNameCase{"report.txt", "{}/report.txt", "noextension", "noextension"},  // nothing added
                    TNameCase{"a.b.c", "{}/a.b.c", "", "a.b.c"},
                    TNameCase{"\xf6zet.txt", "{}/\xf6zet.txt", "", "\xf6zet.txt"}));      // code page 1254 name

// The older copy is longer than the new one on purpose: overwriting without shortening the file
// would leave "newer copy" instead of "new".
TEST_F(StagingTest, ReplacesAnOlderCopyOfTheSameName) {
  pstest::WriteTextFile(Home.Staged("r.txt"), "older copy");
  pstest::WriteTextFile(Home.Work / "r.txt", "new");
  ASSERT_EQ(Stage(Home.Work / "r.txt", ""), TStagingResult::srStaged);
  EXPECT_EQ(pstest::ReadTextFile(Home.Staged("r.txt")), "new");
}

// Source and target are the same path here. A copy that emptied its target before reading the
// source would lose the content.
TEST_F(StagingTest, FileFromTheStagingFolderItselfStaysWhole) {
  pstest::WriteTextFile(Home.Staged("here.txt"), "itself");
  ASSERT_EQ(Stage(Home.Staged("here.txt"), ""), TStagingResult::srStaged);
  EXPECT_EQ(Staged, Home.Staged("here.txt"));
  EXPECT_EQ(pstest::ReadTextFile(Staged), "itself");
}

TEST_F(StagingTest, BareFileNameInTheCurrentFolderKeepsItsName) {
  pstest::WriteTextFile(Home.Work / "bare.txt", "bare");
  TStagingResult result{};
  TStagingResult renamed{};
  {
    // The current folder is changed for these two calls only. The results are kept in variables
    // outside the block and checked after it ends.
    const pstest::TScopedWorkingFolder inWork(Home.Work.Path());
    result = Stage("bare.txt", "");
    renamed = Stage("bare.txt", "other.txt");
  }
  EXPECT_EQ(result, TStagingResult::srStaged);
  EXPECT_EQ(renamed, TStagingResult::srStaged);
  EXPECT_EQ(pstest::ReadTextFile(Home.Staged("bare.txt")), "bare");
  EXPECT_EQ(pstest::ReadTextFile(Home.Staged("other.txt")), "bare");
}

// A field of blanks counts as empty even when a new name is given, and the staged path of an
// earlier call is left alone.
TEST_F(StagingTest, EmptyFieldNamesNothing) {
  Staged = "kept";
  EXPECT_EQ(Stage("  \t ", "x"), TStagingResult::srNothingNamed);
  EXPECT_EQ(Source, "");
  EXPECT_EQ(Staged, "kept");
}

// Staged still names the first file after a failure, so a caller has to go by the result and not
// by whether the path is empty.
TEST_F(StagingTest, MissingSourceKeepsTheEarlierStagedPathButSaysSo) {
  pstest::WriteTextFile(Home.Work / "first.txt", "1");
  ASSERT_EQ(Stage(Home.Work / "first.txt", ""), TStagingResult::srStaged);
  const std::string earlier = Staged;
  EXPECT_EQ(Stage(Home.Work / "second.txt", ""), TStagingResult::srSourceMissing);
  EXPECT_EQ(Stage(Home.Work.Path(), ""), TStagingResult::srSourceMissing);  // a folder is no file
  EXPECT_EQ(Staged, earlier);
}

TEST_F(StagingTest, NewNameWithAFolderIsRefused) {
  pstest::WriteTextFile(Home.Work / "r.txt", "r");
  // Both kinds of slash and the colon are refused on every platform the test runs on, as are the
  // names "." and "..". The blanks in " .. " show that the name is judged after trimming.
  for (const std::string name : {"../r.txt", "sub/r.txt", "a\\b", ".", " .. ", "/", "C:r.txt", "r.txt:stream"}) {
    Staged = "kept";
    EXPECT_EQ(Stage(Home.Work / "r.txt", name), TStagingResult::srNewNameInvalid) << name;
    EXPECT_EQ(Staged, "kept") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(Home.Home / "r.txt"));
}

TEST_F(StagingTest, CopyIntoAMissingStagingFolderFails) {
  // A plain file takes the folder's place, so no copy can be made inside it. It must also come
  // through unchanged, which the last check confirms.
  std::filesystem::remove(Home.Staging());
  pstest::WriteTextFile(Home.Staging(), "a file where the folder should be");
  pstest::WriteTextFile(Home.Work / "r.txt", "r");
  EXPECT_EQ(Stage(Home.Work / "r.txt", ""), TStagingResult::srCopyFailed);
  EXPECT_EQ(pstest::ReadTextFile(Home.Staging()), "a file where the folder should be");
}

TEST_F(StagingTest, NewNameWithAControlCharacterIsRefused) {
  pstest::WriteTextFile(Home.Work / "r.txt", "r");
  // A line break in a file name could begin a header line of its own in the message, as
  // "a\r\nSubject: x" shows. Tab, escape and code 127 are refused as well.
  for (const std::string name : {"a\rb.txt", "a\nb.txt", "a\r\nSubject: x", "a\tb", "x\x1b]0;t\x07", "a\x7f"}) {
    Staged = "kept";
    EXPECT_EQ(Stage(Home.Work / "r.txt", name), TStagingResult::srNewNameInvalid) << testing::PrintToString(name);
    EXPECT_EQ(Staged, "kept");
    EXPECT_FALSE(StagedCopy.File);
  }
  // The staging folder has to be empty after all the refusals, so neither a copy nor a temporary
  // file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Home.Staging()), {}), 0);
}

class StagingLongNameTest : public StagingTest, public testing::WithParamInterface<size_t> {};

// Names up to the file-name limit are legal; the temporary name must not push them over it.
TEST_P(StagingLongNameTest, LegalNameIsStagedAndHeldOpen) {
  pstest::WriteTextFile(Home.Work / "r.txt", "long-named content");
  // The parameter is the length of the whole name, extension included: 250 gives 246 letters and
  // the four characters of ".pdf".
  const std::string name = std::string(GetParam() - 4, 'u') + ".pdf";
  ASSERT_EQ(Stage(Home.Work / "r.txt", name), TStagingResult::srStaged);
  EXPECT_EQ(pstest::ReadTextFile(Home.Staged(name)), "long-named content");
  ASSERT_TRUE(StagedCopy.File);
  // "long-named content" is 18 bytes long.
  EXPECT_EQ(StagedCopy.Size, 18);
}

INSTANTIATE_TEST_SUITE_P(Lengths, StagingLongNameTest, testing::Values(size_t{249}, size_t{250}, size_t{255}));

}  // namespace
