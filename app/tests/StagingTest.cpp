// The staging copy: names of the copy, and the cases in which nothing may be attached.
#include <gtest/gtest.h>


#include "AttachmentStaging.h"
#include "PsCodePage.h"
#include "FakeMailerView.h"
#include "HomeFolder.h"
#include "MailerText.h"
#include "PsPlatformFiles.h"

namespace {

class StagingTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Files().CreateFolder(Home.Staging())); }
  // The platform's files with the staging folder under the test's home folder.
  static TPlatformFiles& Files() {
    static TTestFiles files;
    return files;
  }

  TStagingResult Stage(const std::string& attachment, const std::string& newName) {
    return StageAttachment(Files(), attachment, newName, Source, Staged);
  }

  TTestHome Home;
  std::string Source;
  std::string Staged;
};

struct TNameCase {
  std::string SourceName;  // created in the work folder
  std::string AttachmentField;  // "{}" stands for the work folder
  std::string NewName;
  std::string StagedName;
};

void PrintTo(const TNameCase& c, std::ostream* os) { *os << testing::PrintToString(c.AttachmentField + " as " + c.NewName); }

class StagingNameTest : public StagingTest, public testing::WithParamInterface<TNameCase> {};

TEST_P(StagingNameTest, CopyCarriesTheNewOrItsOwnName) {
  const TNameCase& c = GetParam();
  Files().WriteFileAtomically(Home.Work.Str() + Files().PathSeparator() + c.SourceName, "content of " + c.SourceName);
  std::string field = c.AttachmentField;
  field.replace(field.find("{}/"), 3, Home.Work.Str() + Files().PathSeparator());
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

TEST_F(StagingTest, ReplacesAnOlderCopyOfTheSameName) {
  WriteTextFile(Home.Staged("r.txt"), "older copy");
  WriteTextFile(Home.Work / "r.txt", "new");
  ASSERT_EQ(Stage(Home.Work / "r.txt", ""), TStagingResult::srStaged);
  EXPECT_EQ(ReadTextFile(Home.Staged("r.txt")), "new");
}

TEST_F(StagingTest, FileFromTheStagingFolderItselfStaysWhole) {
  WriteTextFile(Home.Staged("here.txt"), "itself");
  ASSERT_EQ(Stage(Home.Staged("here.txt"), ""), TStagingResult::srStaged);
  EXPECT_EQ(Staged, Home.Staged("here.txt"));
  EXPECT_EQ(ReadTextFile(Staged), "itself");
}

TEST_F(StagingTest, BareFileNameInTheCurrentFolderKeepsItsName) {
  WriteTextFile(Home.Work / "bare.txt", "bare");
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(Home.Work.Path);
  const TStagingResult result = Stage("bare.txt", "");
  const TStagingResult renamed = Stage("bare.txt", "other.txt");
  std::filesystem::current_path(before);
  EXPECT_EQ(result, TStagingResult::srStaged);
  EXPECT_EQ(renamed, TStagingResult::srStaged);
  EXPECT_EQ(ReadTextFile(Home.Staged("bare.txt")), "bare");
  EXPECT_EQ(ReadTextFile(Home.Staged("other.txt")), "bare");
}

TEST_F(StagingTest, EmptyFieldNamesNothing) {
  Staged = "kept";
  EXPECT_EQ(Stage("  \t ", "x"), TStagingResult::srNothingNamed);
  EXPECT_EQ(Source, "");
  EXPECT_EQ(Staged, "kept");
}

TEST_F(StagingTest, MissingSourceKeepsTheEarlierStagedPathButSaysSo) {
  WriteTextFile(Home.Work / "first.txt", "1");
  ASSERT_EQ(Stage(Home.Work / "first.txt", ""), TStagingResult::srStaged);
  const std::string earlier = Staged;
  EXPECT_EQ(Stage(Home.Work / "second.txt", ""), TStagingResult::srSourceMissing);
  EXPECT_EQ(Stage(Home.Work.Str(), ""), TStagingResult::srSourceMissing);  // a folder is no file
  EXPECT_EQ(Staged, earlier);
}

TEST_F(StagingTest, NewNameWithAFolderIsRefused) {
  WriteTextFile(Home.Work / "r.txt", "r");
  for (const std::string name : {"../r.txt", "sub/r.txt", "a\\b", ".", " .. ", "/", "C:r.txt", "r.txt:stream"}) {
    Staged = "kept";
    EXPECT_EQ(Stage(Home.Work / "r.txt", name), TStagingResult::srNewNameInvalid) << name;
    EXPECT_EQ(Staged, "kept") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(Home.Home / "r.txt"));
}

TEST_F(StagingTest, CopyIntoAMissingStagingFolderFails) {
  std::filesystem::remove(Home.Staging());
  WriteTextFile(Home.Staging(), "a file where the folder should be");
  WriteTextFile(Home.Work / "r.txt", "r");
  EXPECT_EQ(Stage(Home.Work / "r.txt", ""), TStagingResult::srCopyFailed);
  EXPECT_EQ(ReadTextFile(Home.Staging()), "a file where the folder should be");
}

}  // namespace
